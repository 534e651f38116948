// The scan screen's shortcut table, driven by key events: every letter, its
// Ctrl variant, the keypad and function keys that alias letters, Space,
// Ctrl+S, the scan keys, and the keys that go on to the page view.
#include "scan_screen_fixture.h"

#include "platform/keys/key_translation.h"
#include "scanning/frm_input.h"
#include "support/list_picks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class ScanKeys : public ScanScreenFixture {
protected:
    void SetUp() override
    {
        ScanScreenFixture::SetUp();
        view->LoadSetting();
    }
    // Presses the key as the keyboard does and returns the buttons it pressed.
    QStringList press(int code, int shift)
    {
        QSignalSpy pressed(view.get(), &ScanView::operationPressed);
        const keys::QtKey k = keys::toQtKey(code, shift);
        EXPECT_NE(k.key, 0) << code;
        QTest::keyClick(view->ImageView1, Qt::Key(k.key), k.modifiers);
        QStringList names;
        for (const QList<QVariant>& args : pressed) names << args.at(0).toString();
        return names;
    }
    // Whether the dispatcher consumes the key.
    bool consumed(int code, int shift)
    {
        int16_t c = int16_t(code), s = int16_t(shift);
        view->UserControl_KeyDown(c, s);
        return c == 0;
    }
    ModalAnswers dialogs;
};

}  // namespace

TEST_F(ScanKeys, LettersRunTheirButtonsAndCtrlTheBatchTwins)
{
    // Refused by the outside-editor rule: each key presses its button, nothing runs.
    view->IsExternalEditing = true;
    const int ctrl = keys::kCtrlMask, shift = keys::kShiftMask;
    const struct {
        int code, shift;
        const char* button;
    } rows[] = {
        {'Q', 0, "btnLeft90"},           {'Q', ctrl, "btnB_Left90"},       {'Q', ctrl | shift, "btnLeft90"},
        {'Q', shift, "btnLeft90"},       {'W', 0, "btnRight90"},          {'W', ctrl, "btnB_Right90"},
        {'E', 0, "btnRotate180"},        {'E', ctrl, "btnB_Rotate180"},   {'R', 0, "btn1Rotate"},
        {'R', ctrl, "btnB_1Rotate"},     {'T', 0, "btnRotate1"},          {'T', ctrl, "btnB_Rotate1"},
        {'Z', 0, "btnBackClear"},        {'Z', ctrl, "btnB_BackClear"},   {'X', 0, "btnDespeckle"},
        {'X', ctrl, "btnB_Despeckle"},   {'C', 0, "btnAutoDeskew"},       {'C', ctrl, "btnB_AutoDeskew"},
        {'V', 0, "btnBlobRemoval"},      {'V', ctrl, "btnB_BlobRemoval"}, {'B', 0, "btnAddBrightness"},
        {'B', ctrl, "btnB_AddBrightness"}, {'A', 0, "btnBackground"},     {'A', ctrl, "btnB_Background"},
        {'D', 0, "btnBackground2"},      {'D', ctrl, "btnBackground2"},   {'F', 0, "btnFont"},
        {'F', ctrl, "btnB_Font"},        {'J', 0, "btnResize"},           {'J', ctrl, "btnResize"},
        {'K', 0, "btnResizeA4"},         {'K', ctrl, "btnB_ResizeA4"},    {'Y', 0, "btnResizeA3"},
        {'Y', ctrl, "btnB_ResizeA3"},    {'N', 0, "btnConverToBW"},       {'N', ctrl, "btnConverToBW"},
        {'H', 0, "btnCancle"},           {'H', ctrl, "btnCancle"},        {' ', 0, "btnSaveGotoNextPage"},
        {'S', ctrl, "SaveCurrentPageCommand"}, {115, ctrl, "SaveCurrentPageCommand"},
        // Keypad and function keys whose codes are those of lower-case letters.
        {101, 0, "btnRotate180"},        {122, 0, "btnBackClear"},        {120, 0, "btnDespeckle"},
        {104, 0, "btnCancle"},           {113 + 0, ctrl, ""},  // F2 never rotates
        {'S', 0, ""},                    {115, 0, ""},                    {'P', 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QStringLiteral("code %1 shift %2").arg(row.code).arg(row.shift).toStdString());
        // A pressed button refuses with a box, once for the key and once for the dispatcher call.
        boxes->answers.assign(*row.button ? 2 : 0, MsgAnswer::Ok);
        const QStringList pressed = press(row.code, row.shift);
        if (*row.button) EXPECT_EQ(pressed, QStringList{QString::fromUtf8(row.button)});
        else EXPECT_TRUE(pressed.isEmpty()) << pressed.join(u',').toStdString();
        EXPECT_EQ(consumed(row.code, row.shift), row.code != 'P');
        EXPECT_TRUE(boxes->answers.empty());
    }
    // Every refused press said why, and nothing else was shown.
    for (const Message& m : boxes->shown)
        EXPECT_EQ(m.text, QStringLiteral("目前正在使用PhotoShop编辑图像，请等退出PhotoShop后再操作！"));
    EXPECT_FALSE(boxes->shown.isEmpty());
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), names);
}

TEST_F(ScanKeys, KeysTheTableDoesNotTakeReachThePageView)
{
    view->ImageView1->SelectPage(2);
    press(188, 0);  // ","
    EXPECT_EQ(view->SelectedPageNum(), 1);
    press(190, 0);  // "."
    press(190, 0);
    EXPECT_EQ(view->SelectedPageNum(), 3);
    boxes->answers.push_back(MsgAnswer::No);
    press(46, 0);  // Delete asks, and the answer keeps the page
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("确认删除第【3】页?"));
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), names);
    EXPECT_FALSE(consumed(27, 0));  // Esc goes on, though a caption names it
    boxes->answers.push_back(MsgAnswer::No);
    EXPECT_TRUE(consumed(46, 0) || boxes->shown.size() == 2);
}

// On the scan screen alone, as in the workspace: after a page is picked in
// the page box, the keys typed with the focus still in the box are the
// screen's commands (the box is a list, nothing is typed into it).
TEST_F(ScanKeys, AfterAPickInThePageBoxTheKeysAreCommands)
{
    view->show();
    QApplication::setActiveWindow(view.get());
    auto* pageBox = view->findChild<QComboBox*>(QStringLiteral("cboPage"));
    ASSERT_NE(pageBox, nullptr);
    for (const ListPick& p : listPicks()) {
        SCOPED_TRACE(p.name);
        view->ImageView1->SelectPage(1);
        pageBox->setFocus();
        p.pick(*pageBox, 1);
        ASSERT_FALSE(pageBox->view()->isVisible());
        ASSERT_EQ(view->SelectedPageNum(), 2);
        ASSERT_EQ(QApplication::focusWidget(), pageBox);
        QSignalSpy pressed(view.get(), &ScanView::operationPressed);
        for (Qt::Key key : {Qt::Key_W, Qt::Key_Q}) QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_EQ(pressed.count(), 2);
        // The box, grey while the page turned, has the focus again.
        EXPECT_EQ(QApplication::focusWidget(), pageBox);
        EXPECT_EQ(pressed[0].at(0).toString(), QStringLiteral("btnRight90"));
        EXPECT_EQ(pressed[1].at(0).toString(), QStringLiteral("btnLeft90"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Period);
        EXPECT_EQ(view->SelectedPageNum(), 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma);
        EXPECT_EQ(view->SelectedPageNum(), 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_FALSE(pageBox->view()->isVisible());
        ASSERT_EQ(pressed.count(), 3);
        EXPECT_EQ(pressed[2].at(0).toString(), QStringLiteral("btnSaveGotoNextPage"));
        EXPECT_EQ(view->SelectedPageNum(), 3);
    }
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), names);
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();
}

TEST_F(ScanKeys, ALetterStoredInLowerCaseAnswersOnlyToItsLowerCaseCode)
{
    view->IsExternalEditing = true;
    WriteINI(app().IniPath, QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Left90"), QStringLiteral("g"));
    view->LoadSetting_KJJ();
    EXPECT_TRUE(press('G', 0).isEmpty());
    boxes->answers = {MsgAnswer::Ok};  // the pressed button refuses
    EXPECT_EQ(press(103, 0), QStringList{QStringLiteral("btnLeft90")});  // keypad 7
}

TEST_F(ScanKeys, TheMoveLetterAndTheKeypadMinusAskForThePage)
{
    dialogs.then([](QWidget* w) {
        auto* d = qobject_cast<frmInput*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("移动页"));
        EXPECT_EQ(d->Label1->text(), QStringLiteral("请输入要插入到的页码"));
        d->txtInput->setText(QStringLiteral("3"));
        d->cmdOK_Click();
    });
    press('M', keys::kCtrlMask);  // the modifiers do not matter
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), (QStringList{names[1], names[0], names[2]}));
    press(109, 0);  // keypad minus: cancelled
    EXPECT_EQ(dialogs.seen, (QStringList{QStringLiteral("frmInput"), QStringLiteral("frmInput")}));
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), 3);
}

TEST_F(ScanKeys, FunctionKeysScanOnlyWithTheScanPanelShown)
{
    source->pages = {fakePage(60, 40, 8, 300)};
    view->lblCurrentScannerName[0]->setText(QStringLiteral("flat"));
    view->lblCurrentScannerName[1]->setText(QStringLiteral("flat"));
    view->chkShowScanDlg->setChecked(false);
    view->LoadImage(QStringLiteral("new"));  // bound, empty: a new-document run may start
    QSignalSpy newDoc(view.get(), &ScanView::ScanedNewDocumentEvent);
    EXPECT_TRUE(consumed(113, 0));  // F2 with the panel hidden: swallowed
    EXPECT_EQ(newDoc.count(), 0);
    view->setShowScan_面板(true);
    press(113, keys::kShiftMask);
    EXPECT_EQ(newDoc.count(), 1);
    EXPECT_EQ(view->PageCount(), 1);
    // F2 again: its button is disabled now that the document has a page.
    EXPECT_TRUE(consumed(113, 0));
    EXPECT_EQ(newDoc.count(), 1);
}
