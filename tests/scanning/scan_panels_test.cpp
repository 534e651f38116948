// The image-operation panel: each button reaches its page operation (the
// page files written, or the operation's own dialog), the tabs, the mouse
// tools and the strip width, and the outside-editor mode.
#include "scan_screen_fixture.h"

#include "foundation/widgets/file_dialogs.h"
#include "imageview/frm_page_area.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

// Fixture for the panel tests: each test starts with the screen's settings loaded and the window
// shown, so mouse clicks reach laid-out buttons; dialogs records the modal dialogs the screen
// opens and runs the handler a test queues with then.
class ScanPanels : public ScanScreenFixture {
protected:
    void SetUp() override
    {
        ScanScreenFixture::SetUp();
        view->LoadSetting();
        view->show();
    }
    void TearDown() override
    {
        // Removes the file chooser stub so the lambdas
        // OutsideEditorModeRefusesEveryOperationUntilLeft installs, which hold EXPECTs, do not
        // answer a later test's file dialog.
        setFileChooser(nullptr);
        ScanScreenFixture::TearDown();
    }
    // Clicks the button with the mouse, on its own tab.
    void click(const QString& name)
    {
        QPushButton* b = view->operationButton(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        // Only the frame of the current tab is enabled (TabsMouseToolsAndStripWidth checks this),
        // so the tab whose frame holds b is made current first or the click would reach a disabled
        // button.
        for (int i = 0; i < 3; ++i)
            if (view->FrameIO[size_t(i)]->isAncestorOf(b)) view->tabIO->setCurrentIndex(i);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void saveWithCtrlS()
    {
        // Calls the dispatcher directly, skipping key translation; 2 is the shift state read as
        // Ctrl (named ctrl in NothingStartsWhileAnOperationRuns), and Ctrl+S runs
        // SaveCurrentPageCommand, which writes the shown page to its file.
        int16_t code = 'S', shift = 2;
        view->UserControl_KeyDown(code, shift);
    }
    ModalAnswers dialogs;
};

}  // namespace

TEST_F(ScanPanels, SinglePageButtonsChangeTheShownPage)
{
    // Pages are 100 x 50, grey, 300 dpi.
    const struct {
        const char* button;
        // For example btnLeft90 turns the 100 x 50 page to 50 x 100, and btnResizeA4 gives 2480 x
        // 3508, A4 at 300 dpi; the two small-angle turns have no fixed size, so only growth is
        // checked.
        int width, height, depth;  // 0: larger than the page was
    } rows[] = {
        {"btnLeft90", 50, 100, 8},   {"btnRight90", 50, 100, 8}, {"btnRotate180", 100, 50, 8},
        {"btn1Rotate", 0, 0, 8},     {"btnRotate1", 0, 0, 8},    {"btnConverToBW", 100, 50, 1},
        {"btnResizeA4", 2480, 3508, 8}, {"btnResizeA3", 3508, 4961, 8},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        // Each row gets its own document, single0, single1 and so on, so one row's change never
        // becomes the next row's starting page.
        const QString doc = QStringLiteral("single%1").arg(n++);
        makeDocument(doc, 1);
        view->LoadImage(doc);
        click(QString::fromUtf8(row.button));
        // The operation changes only the page in the view; without the save, pageImage would read
        // the unchanged file.
        saveWithCtrlS();
        const imaging::Image page = pageImage(doc, 1);
        if (row.width) {
            EXPECT_EQ(page.width(), row.width);
            EXPECT_EQ(page.height(), row.height);
        } else {
            EXPECT_GT(page.width(), 100);
            EXPECT_GT(page.height(), 50);
        }
        EXPECT_EQ(page.bitsPerPixel(), row.depth);
    }
    // No single-page button may open a dialog or a message box.
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ScanPanels, BatchButtonsLetTheOperatorChoosePagesAndRewriteThem)
{
    const struct {
        const char* button;
        int width, depth;
    } rows[] = {{"btnB_Left90", 50, 8}, {"btnB_Right90", 50, 8}, {"btnB_ConverToBW", 0, 1}, {"btnB_ResizeA4", 2480, 8}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        const QString doc = QStringLiteral("batch%1").arg(n++);
        makeDocument(doc, 2);
        view->LoadImage(doc);
        // Queued before the click because the page picker is modal and click returns only after it
        // closes; btnOK_Click accepts the picker's default of every page.
        dialogs.then([](QWidget* w) {
            auto* d = qobject_cast<frmPageArea*>(w);
            ASSERT_NE(d, nullptr);
            d->btnOK_Click();  // every page
        });
        click(QString::fromUtf8(row.button));
        for (int p : {1, 2}) {
            // Width 0 means the width is kept; the expected 99 + p assumes page p of makeDocument
            // is 99 + p pixels wide, 100 then 101, so a swapped or skipped page would show.
            EXPECT_EQ(pageImage(doc, p).width(), row.width ? row.width : 99 + p) << p;
            EXPECT_EQ(pageImage(doc, p).bitsPerPixel(), row.depth) << p;
        }
    }
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ScanPanels, ButtonsWithADialogOpenTheirOperationsDialog)
{
    const struct {
        const char* button;
        const char* dialog;
    } rows[] = {
        {"btnAddBrightness", "frmAdjustValue"}, {"btnBackground", "frmAdjustValue"}, {"btnFont", "frmAdjustValue"},
        {"btnResize", "frmAdjustValue_边距"},   {"cmdImageEdit", "frmImageEdit"},     {"btnSplitPage", "frmSplitNum"},
        // A batch asks for its values first, then for the pages.
        {"btnB_BackClear", "frmPageArea"},      {"btnB_Despeckle", "frmPageArea"},   {"btnB_AutoDeskew", "frmPageArea"},
        {"btnB_AddBrightness", "frmAdjustValue"}, {"btnB_Background", "frmAdjustValue"}, {"btnB_Font", "frmAdjustValue"},
        {"btnB_Rotate180", "frmPageArea"},      {"btnB_1Rotate", "frmPageArea"},     {"btnB_Rotate1", "frmPageArea"},
        {"btnB_BlobRemoval", "frmBlobRemoval"}, {"btnB_ResizeA3", "frmPageArea"},
    };
    // Snapshot of every page file of doc, taken before any click, so the end can prove that no
    // dialog left behind wrote a page.
    const QMap<QString, QByteArray> before = [&] {
        QMap<QString, QByteArray> m;
        for (const QString& p : names) {
            QFile f(GetPageImagePath(QStringLiteral("doc"), p));
            f.open(QIODevice::ReadOnly);
            m[p] = f.readAll();
        }
        return m;
    }();
    for (const auto& row : rows) {
        // Cleared per row so value(0) is the first dialog this button opened; value returns an
        // empty string when none opened, failing the comparison instead of indexing out of range.
        dialogs.seen.clear();
        click(QString::fromUtf8(row.button));
        EXPECT_EQ(dialogs.seen.value(0).toStdString(), row.dialog) << row.button;
    }
    // The three value dialogs are the three different adjustments.
    click(QStringLiteral("btnAddBrightness"));
    click(QStringLiteral("btnBackground"));
    click(QStringLiteral("btnFont"));
    // The last three titles must all differ, which shows the three buttons open the one
    // frmAdjustValue class set up for three different adjustments.
    const QStringList last = dialogs.titles.mid(dialogs.titles.size() - 3);
    EXPECT_EQ(QSet<QString>(last.begin(), last.end()).size(), 3) << last.join(u',').toStdString();
    // Everything was cancelled: no page file changed.
    for (const QString& p : names) {
        QFile f(GetPageImagePath(QStringLiteral("doc"), p));
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), before[p]);
    }
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), names);
}

TEST_F(ScanPanels, TabsMouseToolsAndStripWidth)
{
    // MouseOpType is the checked option's index plus one: option 4 gives 5 here, option 9 gives 10
    // below.
    EXPECT_EQ(view->ImageView1->MouseOpType(), 5);  // the panel is on: "擦除(白底色)"
    EXPECT_TRUE(view->optMouseSelect[4]->isChecked());
    view->tabIO->setCurrentIndex(2);
    EXPECT_FALSE(view->FrameIO[0]->isEnabled());
    EXPECT_FALSE(view->FrameIO[1]->isEnabled());
    EXPECT_TRUE(view->FrameIO[2]->isEnabled());
    view->tabIO->setCurrentIndex(0);
    // click() checks the radio button and emits its signals, as a user's click would.
    view->optMouseSelect[9]->click();
    EXPECT_EQ(view->optMouseSelect[9]->text(), QStringLiteral("下边"));
    EXPECT_EQ(view->ImageView1->MouseOpType(), 10);
    view->cboReplaceType->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, the signal for a user's pick, so it is emitted by
    // hand; ReplaceType follows the index, 2 here.
    emit view->cboReplaceType->activated(2);
    EXPECT_EQ(view->cboReplaceType->currentText(), QStringLiteral("精细"));
    EXPECT_EQ(view->ImageView1->ReplaceType(), 2);
    view->setShow面板_IO(false);
    // Hiding the operation panel puts the page view back to mouse tool 0.
    EXPECT_EQ(view->ImageView1->MouseOpType(), 0);
}

TEST_F(ScanPanels, OutsideEditorModeRefusesEveryOperationUntilLeft)
{
    const QString refusal = QStringLiteral("目前正在使用PhotoShop编辑图像，请等退出PhotoShop后再操作！");
    // No editor chosen: the page view says so, the mode does not start.
    boxes->answers = {MsgAnswer::Ok};
    // With no editor path stored, the click shows an error box, answered by the single queued Ok,
    // and the mode stays off.
    view->btnModifyPage_Click();
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("错误"));
    EXPECT_EQ(view->btnModifyPage->text(), QStringLiteral("调用第三方软件编辑"));
    EXPECT_FALSE(view->IsExternalEditing);

    // A cancelled choice keeps the setting; a chosen path is stored trimmed.
    setFileChooser([](const FileDialogRequest&) { return QStringList(); });
    view->btnSelectEXE_Click();
    EXPECT_EQ(ini(QStringLiteral("ScanView"), QStringLiteral("ModifyPageExe")), QString());
    setFileChooser([](const FileDialogRequest& r) {
        EXPECT_EQ(r.title, QStringLiteral("图像编辑程序"));
        return QStringList{QStringLiteral("  /bin/true  ")};
    });
    view->btnSelectEXE_Click();
    EXPECT_EQ(ini(QStringLiteral("ScanView"), QStringLiteral("ModifyPageExe")), QStringLiteral("/bin/true"));
    setFileChooser([](const FileDialogRequest&) { return QStringList(); });
    view->btnSelectEXE_Click();
    EXPECT_EQ(ini(QStringLiteral("ScanView"), QStringLiteral("ModifyPageExe")), QStringLiteral("/bin/true"));

    boxes->shown.clear();
    view->tabIO->setCurrentIndex(2);
    // btnModifyPage sits on tab 2, made current just before so the button is enabled.
    QTest::mouseClick(view->btnModifyPage, Qt::LeftButton);
    ASSERT_TRUE(view->IsExternalEditing) << boxTexts().join(u',').toStdString();
    EXPECT_EQ(view->btnModifyPage->text(), QStringLiteral("退出编辑"));
    const QByteArray page = [&] {
        QFile f(GetPageImagePath(QStringLiteral("doc"), names[0]));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // One answer per refusal: two buttons, the split button and Ctrl+S, each showing one box and
    // using one answer.
    boxes->answers.assign(4, MsgAnswer::Ok);  // each refused
    click(QStringLiteral("btnLeft90"));
    click(QStringLiteral("btnB_Left90"));
    click(QStringLiteral("btnSplitPage"));
    saveWithCtrlS();
    ASSERT_EQ(boxes->shown.size(), 4);
    for (const Message& m : boxes->shown) {
        EXPECT_EQ(m.text, refusal);
        EXPECT_EQ(m.title, QStringLiteral("提醒"));
        EXPECT_EQ(m.icon, MsgIcon::Information);
    }
    EXPECT_TRUE(dialogs.seen.isEmpty());
    QFile f(GetPageImagePath(QStringLiteral("doc"), names[0]));
    f.open(QIODevice::ReadOnly);
    // The first page's file is byte for byte as it was when the mode started.
    EXPECT_EQ(f.readAll(), page);

    // Leaving the mode only clears the flag and the caption.
    view->tabIO->setCurrentIndex(2);
    QTest::mouseClick(view->btnModifyPage, Qt::LeftButton);
    EXPECT_FALSE(view->IsExternalEditing);
    EXPECT_EQ(view->btnModifyPage->text(), QStringLiteral("调用第三方软件编辑"));
    boxes->shown.clear();
    click(QStringLiteral("btnLeft90"));
    // With the mode off, btnLeft90 runs without any box.
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ScanPanels, LayoutPlacesThePanelsLeftOfThePageView)
{
    // Left edge of the page view in the window's own coordinates, whatever widgets lie between
    // them.
    const auto viewLeft = [&] { return view->ImageView1->mapTo(view.get(), QPoint(0, 0)).x(); };
    const auto settle = [&] {
        // Refresh and the event loop apply the layout before any geometry is read; settle is
        // called after each panel change.
        view->Refresh();
        QApplication::processEvents();
        // The page being scanned takes the page view's place (the two share
        // one stack, which the page view fills).
        EXPECT_EQ(view->scanImgView->parentWidget(), view->ImageView1->parentWidget());
        EXPECT_EQ(view->ImageView1->geometry(), view->ImageView1->parentWidget()->rect());
        // The page view reaches the right edge.
        EXPECT_EQ(viewLeft() + view->ImageView1->width(), view->width());
    };
    view->setShow面板_IO(false);
    view->setShowScan_面板(false);
    settle();
    EXPECT_EQ(viewLeft(), 0);
    EXPECT_EQ(view->ImageView1->width(), view->width());

    view->setShowScan_面板(true);
    settle();
    EXPECT_TRUE(view->Frame面板_Scan->isVisible());
    EXPECT_FALSE(view->Frame面板_IO->isVisible());
    EXPECT_EQ(view->Frame面板_Scan->x(), 0);
    EXPECT_GT(viewLeft(), view->Frame面板_Scan->width());

    view->setShow面板_IO(true);  // both: side by side, the scan panel first
    settle();
    // x + width is one past a widget's right edge, so greater than that minus one means the next
    // widget starts at or after it: no overlap.
    EXPECT_GT(view->Frame面板_IO->x(), view->Frame面板_Scan->x() + view->Frame面板_Scan->width() - 1);
    EXPECT_GT(viewLeft(), view->Frame面板_IO->x() + view->Frame面板_IO->width() - 1);

    // Only settle's checks run at this size; no panel position is asserted.
    view->resize(120, 40);  // too small for the panels: nothing fails, the view is still placed
    settle();
}

TEST_F(ScanPanels, NothingStartsWhileAnOperationRuns)
{
    QSignalSpy pressed(view.get(), &ScanView::operationPressed);
    // Runs while frmAdjustValue is open and the operation is busy: a button click, Ctrl+S and the
    // move key M must all be ignored before the dialog is rejected.
    dialogs.then([this](QWidget* w) {
        EXPECT_EQ(w->objectName(), QStringLiteral("frmAdjustValue"));
        EXPECT_TRUE(view->busy());
        view->operationButton_Click(QStringLiteral("btnLeft90"));
        int16_t save = 'S', ctrl = 2, move = 'M', none = 0;
        view->UserControl_KeyDown(save, ctrl);
        view->UserControl_KeyDown(move, none);
        static_cast<QDialog*>(w)->reject();
    });
    click(QStringLiteral("btnAddBrightness"));
    // Had M been taken, frmInput would be listed after frmAdjustValue.
    EXPECT_EQ(dialogs.seen, QStringList{QStringLiteral("frmAdjustValue")});  // no frmInput either
    // The one signal is btnAddBrightness's own; the nested btnLeft90 click emitted nothing.
    ASSERT_EQ(pressed.size(), 1);
    // Rejecting the dialog ends the operation, so busy is cleared and the page list is unchanged.
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), names);
}
