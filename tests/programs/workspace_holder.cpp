// Helper of the two-workspace test: the main program's scanning workspace,
// opened on one batch of a program folder as the batch list opens it, and
// held open. Says "held" once the batch is open (or "refused" and ends with
// exit code 1), then waits for lines on its input:
//   "turn"   ticks the page view's save box and presses "向右旋转90度" on the
//            page shown (the first entry's first page), says "turned";
//   "delete" presses "删除档案页" on the page shown (the first entry's first
//            page), its question answered Yes, says "deleted";
//   "commit" presses "扫描完成", says "committed" (the workspace then closes
//            and the program ends with exit code 0);
//   "close"  presses "退出扫描", says "closed" and ends with exit code 0.
// Usage: workspace_holder <program folder> <batch id>
// A message box is not answered by anybody here: its text is printed as
// "box: <text>" and it is answered with its first button.
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "imageview/image_view.h"
#include "platform/scanner/sane_backend.h"
#include "printing_notifier.h"
#include "scanning/scan_view.h"
#include "workflow/frm_scan_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QToolBar>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const char* what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // No scanner is used: the SANE library finds no backend here.
    QTemporaryDir noScanners;
    qputenv("SANE_CONFIG_DIR", noScanners.path().toLocal8Bit());
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 3) return 2;
    kavo::setProgramFolder(args[1]);
    kavo::setNotifier(std::make_unique<kavo::test::PrintingNotifier>());

    kavo::FrmScanMain workspace(nullptr, kavo::scanner::saneBackend());
    workspace.DNPageNums = kavo::GetBatchPageCount(args[2]);
    if (!workspace.OpenBatchEx(args[2])) {
        say("refused");
        return 1;
    }
    workspace.show();
    say("held");

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n > 0 && QByteArray(line).startsWith("turn")) {
            kavo::ImageView* view = workspace.ScanView1->ImageView1;
            QCheckBox* save = view->findChild<QCheckBox*>(QStringLiteral("chkRotateSave"));
            if (!save->isChecked()) save->click();
            view->findChild<QToolBar*>(QStringLiteral("tlPage"))
                ->findChild<QAction*>(QStringLiteral("Right90"), Qt::FindDirectChildrenOnly)
                ->trigger();
            say("turned");
        } else if (n > 0 && QByteArray(line).startsWith("delete")) {
            workspace.button(QStringLiteral("DeletePage"))->trigger();
            say("deleted");
        } else if (n > 0 && QByteArray(line).startsWith("commit")) {
            input.setEnabled(false);
            workspace.button(QStringLiteral("CommitBatch"))->trigger();
            say("committed");
            application.quit();
        } else if (n <= 0 || QByteArray(line).startsWith("close")) {
            input.setEnabled(false);
            workspace.button(QStringLiteral("Exit"))->trigger();
            say("closed");
            application.quit();
        }
    });
    return application.exec();
}
