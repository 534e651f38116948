#pragma once
// How the main program brings up the export tool: a running tool is asked to
// show its window; otherwise the tool is started from the program folder,
// detached, without arguments, minimised.
#include <QString>

namespace kavo::ipc {

// File name of the export tool in the program folder.
inline const char* const kExportToolProgram = "Orvend";
// Set (to "1") in the environment of a tool started this way: it then shows
// its window minimised. The tool reads no command line.
inline const char* const kStartMinimizedVariable = "ORVEND_START_MINIMIZED";

enum class ExportToolResult { Shown, Started, NotStarted };

// Finds or starts the export tool of programFolder whose title is title; the
// id of a started process goes to pid when given.
ExportToolResult showOrStartExportTool(const QString& programFolder, const QString& title, qint64* pid = nullptr);

}  // namespace kavo::ipc
