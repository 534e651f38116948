/*
 * Brings up the export tool of a folder. It first asks an instance already listening on the socket
 * name to show itself. Only when none answers is the program started from the folder as a detached
 * process, with an environment variable asking it to start minimised.
 */
#include "platform/ipc/export_tool_link.h"

#include "platform/ipc/single_instance.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace kavo::ipc {

ExportToolResult showOrStartExportTool(const QString& programFolder, const QString& title, qint64* pid)
{
    // requestShow waits with its default timeout; serverName takes the title first, then the
    // folder.
    if (requestShow(serverName(title, programFolder))) return ExportToolResult::Shown;
    QProcess process;
    process.setProgram(programFolder + u'/' + QLatin1String(kExportToolProgram));
    process.setArguments({});
    process.setWorkingDirectory(programFolder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool reads no arguments, so this variable is its only start instruction, added to a copy
    // of this process's environment.
    env.insert(QLatin1String(kStartMinimizedVariable), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    return process.startDetached(pid) ? ExportToolResult::Started : ExportToolResult::NotStarted;
}

}  // namespace kavo::ipc
