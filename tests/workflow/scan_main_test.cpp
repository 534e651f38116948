// The scanning workspace window: opening on a batch, scanning into the first
// entry, the split and the commit through the toolbar, the toolbar's enabling
// rule and the busy guard.
#include "scan_main_fixture.h"

#include <QAccessible>

#include "foundation/core/log.h"
#include "imageview/image_view.h"
#include "platform/scanner/device_settings.h"
#include "scanning/frm_input.h"
#include "support/sane_test_backend.h"
#include "support/modal_answers.h"
#include "support/real_boxes.h"
#include "workflow/frm_goto_page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

namespace kavo::test {
namespace {

TEST_F(ScanMainTest, OpensOnTheFirstEntryScansSplitsAndCommits)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("2"));
    QDir(app().RootPath).removeRecursively();  // a missing batch folder is made on opening
    auto w = open(3);
    EXPECT_TRUE(QFileInfo(app().RootPath).isDir());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("档案扫描【B-1】"));
    // The window fits the screen.
    const QSize room = w->screen()->availableGeometry().size();
    EXPECT_LE(w->width(), room.width());
    EXPECT_LE(w->height(), room.height());
    ASSERT_EQ(w->lstView->topLevelItemCount(), 2);
    EXPECT_EQ(w->lstView->topLevelItem(1)->text(1), QStringLiteral("2"));
    EXPECT_EQ(w->lstView->currentItem()->text(0), QStringLiteral("E1"));
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("E1"));
    EXPECT_TRUE(w->ScanView1->ShowScan_面板());
    EXPECT_TRUE(w->button(QStringLiteral("ScanDocument"))->isChecked());
    EXPECT_FALSE(on(*w, "DeleteBatch"));
    EXPECT_TRUE(on(*w, "CommitBatch"));
    EXPECT_EQ(pageButtons(*w), std::vector<bool>(5, false));  // E1 holds no page yet
    EXPECT_EQ(w->lblPageCount->text(), QStringLiteral("档案页数：3"));
    // Entries not scanned yet count no pages without a log line at every status refresh.
    const QString logBefore = readText(dailyLogPath());
    for (int i = 0; i < 3; ++i) w->ShowStatus(QStringLiteral("x"));
    EXPECT_EQ(readText(dailyLogPath()), logBefore);

    // The whole stack is scanned into the first entry.
    for (int i = 0; i < 3; ++i) feeder->pages.push_back(fakePage(60 + i, 40, 8, 300));
    QTest::mouseClick(w->ScanView1->btnScanNewDoc, Qt::LeftButton);
    EXPECT_EQ(w->ScanView1->PageCount(), 3);
    EXPECT_EQ(w->lblScanedPageCount->text(), QStringLiteral("3"));
    EXPECT_EQ(pageButtons(*w), std::vector<bool>(5, true));
    EXPECT_EQ(w->panels[9]->text(), QStringLiteral("1/3"));

    // Page Down pages through the document even while the entry list has the focus.
    w->show();
    w->lstView->setFocus();
    QTest::keyClick(w->lstView, Qt::Key_PageDown);
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 2);
    EXPECT_EQ(w->lstView->currentItem()->text(0), QStringLiteral("E1"));
    QTest::keyClick(w->lstView, Qt::Key_PageUp);
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 1);

    // Split: the view shows the first entry's own range afterwards.
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then "拆件成功！"
    w->tlMain_ButtonClick(QStringLiteral("SplitDocument"));
    EXPECT_EQ(w->ScanView1->PageCount(), 1);
    EXPECT_EQ(filesIn(QStringLiteral("E2")).size(), 2);
    EXPECT_EQ(w->lblScanedPageCount->text(), QStringLiteral("3"));

    // Entry selection by keyboard loads that entry.
    w->lstView->setFocus();
    QTest::keyClick(w->lstView, Qt::Key_Down);
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("E2"));
    EXPECT_EQ(w->ScanView1->PageCount(), 2);

    // A declined commit keeps the window; an accepted one stores the state and closes it.
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::No};
    w->tlMain_ButtonClick(QStringLiteral("CommitBatch"));
    EXPECT_EQ(batchValue(batch, QStringLiteral("BatchState")).toString(), kStateCreated);
    EXPECT_TRUE(w->tlMain->isEnabled());
    EXPECT_FALSE(app().RootPath.isEmpty());
    // The status says the commit runs only once the operator has said yes.
    QStringList statusAtBox;
    boxes->onShow = [&](const Message&) { statusAtBox << w->panels[13]->text(); };
    boxes->answers = {MsgAnswer::Yes};
    w->tlMain_ButtonClick(QStringLiteral("CommitBatch"));
    boxes->onShow = nullptr;
    EXPECT_EQ(statusAtBox, QStringList{QString()});
    EXPECT_EQ(batchValue(batch, QStringLiteral("BatchState")).toString(), kStateScanned);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_TRUE(app().RootPath.isEmpty());
}

// After a split an entry may hold an empty page list: it counts 0 pages, and
// the status refreshes write no log line about it.
TEST_F(ScanMainTest, AnEntryWithAnEmptyPageListCountsNoPages)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("2"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("0"));
    makeDocument(QStringLiteral("E1"), 2);
    makeDocument(QStringLiteral("E2"), 0);
    ASSERT_TRUE(QFileInfo::exists(docFolder(QStringLiteral("E2")) + QStringLiteral("/Doc.dat")));
    auto w = open(2);
    const QString logBefore = readText(dailyLogPath());
    for (int i = 0; i < 3; ++i) w->ShowStatus(QStringLiteral("x"));
    EXPECT_EQ(w->lblScanedPageCount->text(), QStringLiteral("2"));
    EXPECT_EQ(readText(dailyLogPath()), logBefore);
}

// A run whose page list cannot be written (a folder stands where Doc.dat
// goes) adds none of its pages to the batch: the scanned-page count beside
// the entries shows the pages the entries' lists hold, after an append run
// and after a new document, not the pages the run stored meanwhile.
TEST_F(ScanMainTest, ScannedPageCountLeavesOutTheRunWhosePageListCannotBeSaved)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("5"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("3"));
    makeDocument(QStringLiteral("E1"), 2);
    makeDocument(QStringLiteral("E2"), 1, 10);
    auto w = open(8);
    w->resize(1024, 740);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_EQ(w->lblScanedPageCount->text(), QStringLiteral("3"));
    ScanView& scan = *w->ScanView1;
    const auto listed = [] {
        int n = 0;
        for (const QString& entry : {QStringLiteral("E1"), QStringLiteral("E2")})
            if (Document d; d.LoadDocument(entry, false)) n += d.PageCount();
        return QString::number(n);
    };
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "append" : "new document");
        // The append run fills E1; the new document goes into E2, emptied first.
        const QString entry = append ? QStringLiteral("E1") : QStringLiteral("E2");
        if (!append) {
            w->lstView->setCurrentItem(w->lstView->topLevelItem(1));
            QFile::remove(docFolder(entry) + QStringLiteral("/Doc.dat"));
            scan.LoadImage(entry, 1);
        }
        ASSERT_EQ(scan.DocumentID(), entry);
        QFile::remove(docFolder(entry) + QStringLiteral("/Doc.dat"));
        ASSERT_TRUE(QDir().mkpath(docFolder(entry) + QStringLiteral("/Doc.dat/x")));
        feeder->pages = {fakePage(300, 400, 8, 300), fakePage(301, 400, 8, 300), fakePage(302, 400, 8, 300)};
        feeder->read = 0;
        RealBoxes realBoxes;
        realBoxes.press(QMessageBox::Ok);
        QTest::mouseClick(append ? scan.btnScanAppendPage : scan.btnScanNewDoc, Qt::LeftButton);
        ASSERT_EQ(realBoxes.shown.size(), 1);
        EXPECT_TRUE(realBoxes.shown[0].text.contains(QStringLiteral("Doc.dat")));
        EXPECT_EQ(w->lblScanedPageCount->text(), listed());
    }
}

// The two panel toggles answer an accessibility tool's toggle action as they
// answer a click: the panel follows the button's state.
TEST_F(ScanMainTest, PanelTogglesAnswerTheAccessibleToggleAction)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    auto w = open(1);
    w->show();
    const auto toggle = [&](const char* key) {
        QWidget* b = w->tlMain->widgetForAction(w->button(QString::fromLatin1(key)));
        ASSERT_TRUE(b) << key;
        QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(ai && ai->actionInterface()) << key;
        ASSERT_TRUE(ai->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction())) << key;
        ai->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    ASSERT_TRUE(w->ScanView1->ShowScan_面板());
    toggle("ScanDocument");
    EXPECT_FALSE(w->button(QStringLiteral("ScanDocument"))->isChecked());
    EXPECT_FALSE(w->ScanView1->ShowScan_面板());
    EXPECT_TRUE(w->button(QStringLiteral("DeleteBatch"))->isEnabled());
    toggle("ScanDocument");
    EXPECT_TRUE(w->ScanView1->ShowScan_面板());

    ASSERT_FALSE(w->ScanView1->Show面板_IO());
    toggle("IO");
    EXPECT_TRUE(w->button(QStringLiteral("IO"))->isChecked());
    EXPECT_TRUE(w->ScanView1->Show面板_IO());
    toggle("IO");
    EXPECT_FALSE(w->ScanView1->Show面板_IO());
}

TEST_F(ScanMainTest, ToolbarRuleAndBusyGuard)
{
    auto w = open(0);  // no catalogue rows
    EXPECT_EQ(w->lstView->topLevelItemCount(), 0);
    EXPECT_FALSE(on(*w, "CommitBatch"));
    EXPECT_FALSE(on(*w, "DeleteDocument"));
    EXPECT_TRUE(on(*w, "SplitCheck"));
    EXPECT_TRUE(on(*w, "Exit"));
    // The split of a workspace without entries says why it cannot run, as the preview does.
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    w->tlMain_ButtonClick(QStringLiteral("SplitDocument"));
    EXPECT_EQ(lastBox(), QStringLiteral("加载档案数据失败，分件失败"));
    w->tlMain_ButtonClick(QStringLiteral("SplitCheck"));
    EXPECT_EQ(boxes->shown.size(), 2);
    for (QAction* a : w->tlMain->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
    }

    // Releasing the scan panel allows the deletion of the batch folder.
    w->button(QStringLiteral("ScanDocument"))->trigger();
    EXPECT_FALSE(w->ScanView1->ShowScan_面板());
    EXPECT_TRUE(on(*w, "DeleteBatch"));
    w->button(QStringLiteral("ScanDocument"))->trigger();
    EXPECT_TRUE(w->ScanView1->ShowScan_面板());
    EXPECT_FALSE(on(*w, "DeleteBatch"));

    // While the remark dialog is up nothing else starts and the window stays.
    bool checked = false;
    onModal = [&](QDialog&) {
        checked = true;
        EXPECT_TRUE(w->isBusy());
        EXPECT_FALSE(w->tlMain->isEnabled());
        EXPECT_FALSE(w->lstView->isEnabled());
        w->tlMain_ButtonClick(QStringLiteral("Exit"));
        EXPECT_FALSE(w->close());
    };
    w->tlMain_ButtonClick(QStringLiteral("Remark"));
    EXPECT_TRUE(checked);
    EXPECT_FALSE(w->isBusy());
    EXPECT_TRUE(w->tlMain->isEnabled());
    EXPECT_FALSE(app().RootPath.isEmpty());

    // Exit closes the workspace and lets go of the batch.
    onModal = nullptr;
    w->tlMain_ButtonClick(QStringLiteral("Exit"));
    EXPECT_TRUE(app().RootPath.isEmpty());
}

TEST_F(ScanMainTest, DeletesTheBatchFolderAfterTheQuestion)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("2"));
    makeDocument(QStringLiteral("E1"), 2);
    auto w = open(2);
    const QString folder = app().RootPath;
    w->button(QStringLiteral("ScanDocument"))->trigger();
    boxes->answers = {MsgAnswer::No};
    w->tlMain_ButtonClick(QStringLiteral("DeleteBatch"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/E1/Doc.dat")));
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("E1"));
    boxes->answers = {MsgAnswer::Yes};
    w->tlMain_ButtonClick(QStringLiteral("DeleteBatch"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(app().RootPath.isEmpty());
}

TEST_F(ScanMainTest, RefusesABatchIdThatIsNoSingleFolderName)
{
    FrmScanMain w(nullptr, backend);
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(w.OpenBatchEx(QStringLiteral("../B-1")));
    EXPECT_TRUE(lastBox().contains(QStringLiteral("不能作为文件夹名称")));
    EXPECT_TRUE(app().RootPath.isEmpty());
    EXPECT_EQ(w.lstView->topLevelItemCount(), 0);
    EXPECT_FALSE(w.button(QStringLiteral("CommitBatch"))->isEnabled());
}

TEST_F(ScanMainTest, MovesAPageToAnotherEntryAndClearsAnEntry)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    auto w = open(2);
    for (int i = 0; i < 2; ++i) feeder->pages.push_back(fakePage(60 + i, 40, 8, 300));
    QTest::mouseClick(w->ScanView1->btnScanNewDoc, Qt::LeftButton);
    ASSERT_EQ(w->ScanView1->PageCount(), 2);

    onModal = [](QDialog& d) {
        auto& move = dynamic_cast<frmGotoPage&>(d);
        move.cboML->setCurrentIndex(1);
        move.cboML_Click();
        move.cmdOk_Click();
    };
    w->tlMain_ButtonClick(QStringLiteral("MoveMLPage"));
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("E1"));
    EXPECT_EQ(w->ScanView1->PageCount(), 1);
    EXPECT_EQ(filesIn(QStringLiteral("E1")).size(), 1);
    EXPECT_EQ(filesIn(QStringLiteral("E2")).size(), 1);
    EXPECT_EQ(w->lblScanedPageCount->text(), QStringLiteral("2"));

    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Yes};
    w->tlMain_ButtonClick(QStringLiteral("DeleteDocument"));
    EXPECT_EQ(boxes->shown.first().text, QStringLiteral("确认删除目录[E1]下所有页图像?"));
    EXPECT_FALSE(QFileInfo::exists(docFolder(QStringLiteral("E1"))));
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("E1"));  // ready to be scanned again
    EXPECT_EQ(w->ScanView1->PageCount(), 0);
    EXPECT_FALSE(on(*w, "DeletePage"));
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    w->tlMain_ButtonClick(QStringLiteral("DeleteDocument"));  // nothing left to clear
    EXPECT_EQ(lastBox(), QStringLiteral("删除目录下所有页失败!\n原因：目录【E1】没有文件夹，没有可删除的页"));
}

TEST_F(ScanMainTest, MovePageAsksForThePageToMoveTheCurrentOneBefore)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    auto w = open(3);
    for (int i = 0; i < 3; ++i) feeder->pages.push_back(fakePage(60 + i, 40, 8, 300));
    QTest::mouseClick(w->ScanView1->btnScanNewDoc, Qt::LeftButton);
    const QStringList before = listOf(QStringLiteral("E1")).split(u'$', Qt::SkipEmptyParts);
    ASSERT_EQ(before.size(), 3);
    ASSERT_TRUE(w->button(QStringLiteral("MovePage"))->isEnabled());
    ModalAnswers dialogs;
    dialogs.then([](QWidget* d) {
        auto* input = qobject_cast<frmInput*>(d);
        ASSERT_NE(input, nullptr);
        input->txtInput->setText(QStringLiteral("3"));
        input->cmdOK_Click();
    });
    w->button(QStringLiteral("MovePage"))->trigger();
    EXPECT_EQ(dialogs.seen, QStringList{QStringLiteral("frmInput")});
    EXPECT_EQ(listOf(QStringLiteral("E1")).split(u'$', Qt::SkipEmptyParts), (QStringList{before[1], before[0], before[2]}));
    EXPECT_TRUE(w->tlMain->isEnabled());
}

TEST_F(ScanMainTest, ScanScreenSettingsOutliveTheWindowAndKeysReachItsShortcuts)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    auto w = open(2);
    EXPECT_FALSE(w->ScanView1->chkAutoDeskew->isChecked());
    w->ScanView1->chkAutoDeskew->setChecked(true);
    w->tlMain_ButtonClick(QStringLiteral("Exit"));
    w = open(2);
    EXPECT_TRUE(w->ScanView1->chkAutoDeskew->isChecked());

    // A shortcut letter pressed in the entry list reaches the scan screen,
    // once, as does one pressed inside it; the arrows still move in the list.
    w->show();
    QSignalSpy pressed(w->ScanView1, &ScanView::operationPressed);
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};  // E1 holds no page to rotate
    QTest::keyClick(w->lstView, Qt::Key_Q);
    QTest::keyClick(w->ScanView1->ImageView1, Qt::Key_Q);
    ASSERT_EQ(pressed.count(), 2);
    EXPECT_EQ(pressed[0].at(0).toString(), QStringLiteral("btnLeft90"));
    QTest::keyClick(w->lstView, Qt::Key_Down);
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("E2"));

    // Esc is no way out of the workspace: the window and its batch stay.
    QTest::keyClick(w->lstView, Qt::Key_Escape);
    QTest::keyClick(w->ScanView1->ImageView1, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(app().RootPath.isEmpty());
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("E2"));
}

TEST_F(ScanMainTest, DuringASaneFeederRunNothingStartsAndTheEntryStays)
{
    useSaneTestBackend();
    scanner::forgetAllSettings();
    QVariantMap feederRun = saneTestDefaults();
    feederRun[QStringLiteral("source")] = QStringLiteral("Automatic Document Feeder");
    feederRun[QStringLiteral("resolution")] = 100.0;
    scanner::keepSettings(QStringLiteral("test:0"), feederRun);
    addEntry(1, QStringLiteral("E1"), QStringLiteral("10"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("0"));
    FrmScanMain w(nullptr, scanner::saneBackend());
    w.showModal = [](QDialog&) { ADD_FAILURE() << "a window was opened during the run"; };
    ASSERT_TRUE(w.OpenBatchEx(batch));
    w.ScanView1->lblCurrentScannerName[0]->setText(QStringLiteral("test:0"));
    w.ScanView1->chkShowScanDlg->setChecked(false);
    w.show();

    int tried = 0;
    QObject::connect(w.ScanView1, &ScanView::AddScanPageScanedEvent, &w, [&] {
        if (tried++ != 2) return;
        EXPECT_TRUE(w.isBusy());
        const QRect e2 = w.lstView->visualItemRect(w.lstView->topLevelItem(1));
        QTest::mouseClick(w.lstView->viewport(), Qt::LeftButton, {}, e2.center());
        w.lstView->setCurrentItem(w.lstView->topLevelItem(1));
        QTest::keyClick(w.lstView, Qt::Key_Down);
        EXPECT_EQ(w.GetDocName(-1), QStringLiteral("E1"));
        for (const char* key : {"DeleteDocument", "ImportFolder", "Remark", "Exit"})
            w.button(QString::fromLatin1(key))->trigger();
        EXPECT_FALSE(w.close());
        EXPECT_FALSE(app().RootPath.isEmpty());
    });
    QTest::mouseClick(w.ScanView1->btnScanNewDoc, Qt::LeftButton);
    EXPECT_GT(tried, 2);
    EXPECT_EQ(w.GetDocName(-1), QStringLiteral("E1"));
    EXPECT_EQ(w.ScanView1->DocumentID(), QStringLiteral("E1"));
    EXPECT_EQ(w.ScanView1->PageCount(), 10);
    EXPECT_EQ(listOf(QStringLiteral("E1")).count(u'$'), 10);
    EXPECT_FALSE(QFileInfo::exists(docFolder(QStringLiteral("E2"))));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isBusy());
    EXPECT_TRUE(boxes->shown.isEmpty());
    scanner::forgetAllSettings();
}

TEST_F(ScanMainTest, TheBatchListOpensItOnTheBatchWithItsPageTotal)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("7"));
    ASSERT_TRUE(UpdateBatchInfoEx(batch, 1, 7, kStateCatalogued));
    int shown = 0;
    RunScanWorkspace(nullptr, batch, [&](QDialog& d) {
        auto& w = dynamic_cast<FrmScanMain&>(d);
        ++shown;
        EXPECT_EQ(w.DNPageNums, 7);
        EXPECT_EQ(w.batchId(), batch);
        EXPECT_EQ(w.ScanView1->DocumentID(), QStringLiteral("E1"));
    });
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(app().RootPath.isEmpty());
    boxes->answers = {MsgAnswer::Ok};
    RunScanWorkspace(nullptr, QStringLiteral("a/b"), [&](QDialog&) { ++shown; });
    EXPECT_EQ(shown, 1);
}

// At the screen sizes operators have (a maximised window less title bar and
// task bar), with the scan panel, the image-operation panel or both shown,
// every button of the page toolbar sits on a bar (none in an overflow menu),
// the window keeps the size it was given and the panels lie inside it. The
// workspace's toolbar keeps every button as well, each with its caption.
TEST_F(ScanMainTest, FitsTheOperatorsScreensWithEveryPageButtonOnTheBar)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    auto w = open(1);
    // A long source name wraps in the scan panel instead of widening it.
    w->ScanView1->lblCurrentScannerName[1]->setText(
        QStringLiteral("PFU fi-7160 Document Scanner (fujitsu:fi-7160:1234567)"));
    w->show();
    ImageView* view = w->ScanView1->ImageView1;
    auto* tlPage = view->findChild<QToolBar*>(QStringLiteral("tlPage"));
    auto* tlPageTools = view->findChild<QToolBar*>(QStringLiteral("tlPageTools"));
    ASSERT_TRUE(tlPage && tlPageTools);
    QList<QAction*> pageButtons;
    for (QAction* a : tlPage->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (!a->objectName().isEmpty()) pageButtons << a;
    ASSERT_EQ(pageButtons.size(), 18);
    const auto onABar = [](QAction* a, std::initializer_list<QToolBar*> bars) {
        for (QToolBar* bar : bars)
            if (QWidget* b = bar->widgetForAction(a); b && b->isVisible()) return true;
        return false;
    };
    for (const QSize screen : {QSize(1024, 768), QSize(1366, 768), QSize(1600, 900), QSize(1920, 1080)}) {
        for (const int panels : {1, 2, 3}) {  // 1 scan panel, 2 image-operation panel, 3 both
            SCOPED_TRACE(QStringLiteral("%1x%2 panels %3").arg(screen.width()).arg(screen.height()).arg(panels)
                             .toStdString());
            w->ScanView1->setShowScan_面板(panels & 1);
            w->ScanView1->setShow面板_IO(panels & 2);
            const QSize room(screen.width(), screen.height() - 70);
            w->resize(room);
            QApplication::processEvents();
            EXPECT_EQ(w->size(), room);
            for (QAction* a : pageButtons) EXPECT_TRUE(onABar(a, {tlPage, tlPageTools})) << a->objectName().toStdString();
            // The workspace's buttons keep their captions: in one row from
            // 1366 wide on, else in two.
            for (QAction* a : w->tlMain->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (a->objectName().isEmpty()) continue;
                EXPECT_TRUE(onABar(a, {w->tlMain, w->tlMainRow2})) << a->objectName().toStdString();
            }
            for (QToolBar* bar : {w->tlMain, w->tlMainRow2})
                if (bar->isVisible()) { EXPECT_NE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly); }
            EXPECT_EQ(w->tlMainRow2->isVisible(), screen.width() < 1366);
            for (QWidget* panel : {static_cast<QWidget*>(w->ScanView1->Frame面板_Scan),
                                   static_cast<QWidget*>(w->ScanView1->Frame面板_IO)}) {
                if (!panel->isVisible()) continue;
                const QRect inWindow(panel->mapTo(w.get(), QPoint(0, 0)), panel->size());
                EXPECT_TRUE(w->rect().contains(inWindow)) << panel->objectName().toStdString();
            }
            EXPECT_TRUE(w->lstView->isVisible());
            EXPECT_GE(w->lstView->width(), 160);
        }
    }
}

}  // namespace
}  // namespace kavo::test
