// The export tool: one window that exports the committed batches on request.
#include "export/frm_main.h"
#include "foundation/core/app_context.h"
#include "foundation/widgets/message_box_notifier.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    kavo::setProgramFolder(QCoreApplication::applicationDirPath());
    kavo::app().title = kavo::kOrvendTitle;
    kavo::installWidgetServices();
    kavo::orvend::frmMain window;
    window.show();
    return application.exec();
}
