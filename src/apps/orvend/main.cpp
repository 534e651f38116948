// The export tool: one window that exports the committed batches on request.
// One instance runs per program folder; a second start ends at once, and the
// main program asks the running one to show itself.
#include "export/frm_main.h"
#include "export/single_start.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/widgets/message_box_notifier.h"
#include "platform/ipc/export_tool_link.h"
#include "platform/ipc/single_instance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    kavo::setProgramFolder(QCoreApplication::applicationDirPath());
    kavo::app().title = kavo::kOrvendTitle;

    kavo::installWidgetServices();
    kavo::ipc::SingleInstance instance(kavo::ipc::serverName(kavo::app().title, kavo::app().programFolder),
                                     kavo::app().programFolder);
    // Ends at once when another instance runs; says so when the program
    // folder cannot be written.
    if (!kavo::orvend::claimExportTool(instance)) return instance.failure().isEmpty() ? 0 : 1;

    // In this window the operator may stop a run or close the window while it
    // works; every other control is disabled during the run, so user input is
    // let through.
    kavo::setEventPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });

    kavo::orvend::frmMain window;
    QObject::connect(&instance, &kavo::ipc::SingleInstance::showRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    if (qEnvironmentVariable(kavo::ipc::kStartMinimizedVariable) == QLatin1String("1"))
        window.showMinimized();
    else
        window.show();
    return application.exec();
}
