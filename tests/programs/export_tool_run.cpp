// Helper of the two-program export tests: the export tool's window on a
// program folder, with the options its data.ini holds, and its "启动" pressed.
// Every line the run adds to the progress list is printed. After the line
// given as the second argument the run stands still, the batch in work half
// delivered, until the process is killed. Ends with exit code 0 when the run
// ended by itself.
// Usage: export_tool_run <program folder> [<line to stand still after>]
#include "export/frm_main.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "printing_notifier.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 2 && args.size() != 3) return 2;
    kavo::setProgramFolder(args[1]);
    kavo::app().title = kavo::kOrvendTitle;
    kavo::setNotifier(std::make_unique<kavo::test::PrintingNotifier>());
    kavo::setEventPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    const QString standAfter = args.size() == 3 ? args[2] : QString();

    kavo::orvend::frmMain window;
    window.show();
    QListWidget* list = window.listProcessLog;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row) {
            const QString line = list->item(row)->text();
            std::printf("%s\n", line.toUtf8().constData());
            std::fflush(stdout);
            if (line == standAfter) {
                std::printf("standing\n");
                std::fflush(stdout);
                for (;;) ::pause();
            }
        }
    });
    window.btnRun->click();
    return 0;
}
