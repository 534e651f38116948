// The scan screen's dialogs and the scanner dialogs on the operators'
// screens: inside the screen, every button within reach.
#include "platform/scanner/scanner_session.h"
#include "platform/scanner_dialogs/scanner_dialogs.h"
#include "scanning/frm_input.h"
#include "scanning/frm_kjj_scan_main.h"
#include "support/operator_screens.h"
#include "support/sane_test_backend.h"
#include "support/temp_program_folder.h"

#include <QTimer>

namespace kavo::test {
namespace {

using ScanDialogsFit = TempProgramFolder;

TEST_F(ScanDialogsFit, InputAndShortcutDialogs)
{
    // Off the operators' screens the test returns at once and counts as passed.
    if (!onOperatorScreen()) return;
    frmInput input;  // opens itself
    // Queued before InitForm, so the check and the reject run only when events are next processed,
    // after InitForm has begun.
    QTimer::singleShot(0, &input, [&input] {
        expectInsideScreen(input);
        input.reject();
    });
    input.InitForm(QStringLiteral("移动页"), QStringLiteral("请输入要插入到的页码"), false, false, true);
    // The shortcut dialog is one shared instance, so it is hidden again rather than destroyed.
    frmKJJ_ScanMain& shortcuts = frmKJJ_ScanMain::instance();
    shortcuts.LoadSetting();
    expectInsideScreen(shortcuts);
    shortcuts.hide();
    // No message box may have come up while the dialogs were shown.
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ScanDialogsFit, ScannerDialogsOfTheSaneTestDevice)
{
    if (!onOperatorScreen()) return;
    useSaneTestBackend();
    scanner::ScannerSession session(scanner::saneBackend());
    // The source dialog is checked before OpenSession, on a session with no device open yet.
    scanner::ScannerSourceDialog sources(session);
    expectInsideScreen(sources);
    session.OpenSession();
    // Stops the test before a null device is dereferenced for the driver dialog.
    ASSERT_NE(session.device(), nullptr);
    scanner::ScannerDriverDialog driver(*session.device());
    expectInsideScreen(driver);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
