// The main program: anchors the batch tree in the program folder and shows the
// batch list window; everything after that runs on window events.
#include "foundation/core/app_context.h"
#include "foundation/widgets/message_box_notifier.h"
#include "workflow/frm_main.h"
#include "workflow/frm_scan_main.h"

#include <QApplication>

namespace kavo {

void Main()
{
    setProgramFolder(QCoreApplication::applicationDirPath());  // IniPath, BatchsPath, CommittedBatchsPath
    app().title = kKavoTitle;
    auto* window = new frmMain;
    window->openScanWorkspace = [window](const QString& batchId) { RunScanWorkspace(window, batchId, window->showModal); };
    window->updateScanAvailability();
    window->show();
}

}  // namespace kavo

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    kavo::installWidgetServices();
    kavo::Main();
    return application.exec();
}
