// The batch list, the workspace and their dialogs on the operators' screens:
// inside the screen, every button within reach.
#include "batch_list_fixture.h"
#include "scan_main_fixture.h"

#include "foundation/widgets/window_fit.h"
#include "support/operator_screens.h"
#include "workflow/frm_check_split.h"
#include "workflow/frm_goto_page.h"
#include "workflow/frm_new_batch.h"
#include "workflow/frm_remark_msg.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolBar>

namespace kavo::test {
namespace {

using BatchListFit = BatchListTest;
using WorkspaceFit = ScanMainTest;

TEST_F(BatchListFit, BatchListWindow)
{
    if (!onOperatorScreen()) return;
    addBatch(QStringLiteral("2024-WS-0001-长期-办公室"), kStateCatalogued, QStringLiteral("2024-01-02 08:00:00"), 12, 340);
    addBatch(QStringLiteral("2024-WS-0002-永久-档案室"), kStateExported, QStringLiteral("2024-12-28 23:59:59"), 128, 2048,
             QStringLiteral("缺第3页，已补扫"));
    frmMain& w = open();
    w.chkViewFinishState->setChecked(true);  // the exported batch is listed
    QTest::mouseClick(w.cmdSearch, Qt::LeftButton);
    expectInsideScreen(w);
    // Every column reads whole (the numbers, the state, the creation time):
    // as the window opens, made narrower and active again (as when a window
    // opened from it closes), then as wide as the screen allows.
    const QSize opened = w.size();
    {
        SCOPED_TRACE("as opened");
        expectColumnsWhole(*w.lstBatchView);
    }
    for (const QSize size : {QSize(opened.width() * 4 / 5, opened.height()), screenRoom(w)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " wide");
        w.resize(size);
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(&w);
        QApplication::processEvents();
        expectColumnsWhole(*w.lstBatchView);
        w.resize(opened);
        QApplication::processEvents();
        expectColumnsWhole(*w.lstBatchView);
    }
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(WorkspaceFit, WorkspaceAndItsDialogs)
{
    if (!onOperatorScreen()) return;
    addEntry(1, QStringLiteral("E1"), QStringLiteral("2"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    auto w = open(3);
    expectInsideScreen(*w);

    frmNewBatch newBatch(w.get());
    expectInsideScreen(newBatch);
    frmRemarkMsg remark(batch, w.get());
    expectInsideScreen(remark);
    frmGotoPage gotoPage(w.get());
    gotoPage.InitForm(QStringLiteral("E1"), 1);
    expectInsideScreen(gotoPage);
    makeDocument(QStringLiteral("E1"), 3);
    frmCheckSplit preview(w.get());
    preview.showModal = [](QDialog& d) { expectInsideScreen(d); };
    preview.InitForm(QStringLiteral("E1"), entries({QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// Every value in the page view's boxes reads whole: the box is at least as
// wide as its text (the edit box of the zoom box scrolls a text it cannot
// hold, so "31.11%" would read ":1.11%"; the page box would elide).
void expectShownWhole(QComboBox& box)
{
    const QString text = box.currentText();
    const QFontMetrics metrics(box.font());
    if (QLineEdit* edit = box.lineEdit()) {
        // The edit box draws its text inside a margin of 2 on either side, with
        // one pixel for the cursor; wider text is scrolled.
        EXPECT_LE(metrics.horizontalAdvance(text) + 1 + 2 * 2, edit->contentsRect().width())
            << box.objectName().toStdString() << " cuts \"" << text.toStdString() << "\"";
    } else {
        QStyleOptionComboBox option;
        option.initFrom(&box);
        option.editable = false;
        const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
        EXPECT_LE(metrics.horizontalAdvance(text), field.width())
            << box.objectName().toStdString() << " cuts \"" << text.toStdString() << "\"";
    }
}

// Both panels of the workspace shown beside the page view: the page view
// keeps the width its toolbar and boxes need, whatever the zoom.
TEST_F(WorkspaceFit, PageToolbarReadsWholeWithBothPanelsShown)
{
    if (!onOperatorScreen()) return;
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    auto w = open(1);
    feeder->pages.push_back(fakePage(1240, 1754, 8, 150));
    QTest::mouseClick(w->ScanView1->btnScanNewDoc, Qt::LeftButton);
    ASSERT_EQ(w->ScanView1->PageCount(), 1);
    expectInsideScreen(*w);
    QTest::mouseClick(w->tlMain->widgetForAction(w->button(QStringLiteral("IO"))), Qt::LeftButton);
    ASSERT_TRUE(w->ScanView1->Frame面板_Scan->isVisible());
    ASSERT_TRUE(w->ScanView1->Frame面板_IO->isVisible());
    expectInsideScreen(*w);

    ImageView& view = *w->ScanView1->ImageView1;
    auto* zoomBox = view.findChild<QComboBox*>(QStringLiteral("cboZoom"));
    auto* pageBox = view.findChild<QComboBox*>(QStringLiteral("cboPage"));
    ASSERT_TRUE(zoomBox && pageBox);
    // A page toolbar button, on whichever of its two bars it shows.
    const auto click = [&](const char* key) {
        for (QToolBar* b : view.findChildren<QToolBar*>())
            for (QAction* a : b->actions())
                if (a->objectName() == QLatin1String(key) && b->widgetForAction(a) && b->widgetForAction(a)->isVisible())
                    return QTest::mouseClick(b->widgetForAction(a), Qt::LeftButton);
        ADD_FAILURE() << key << " is not on a bar";
    };
    // Zooms the operator reaches with the toolbar: fitted, down to a few
    // percent, up to a thousand and more.
    const struct {
        const char* key;
        int clicks;
    } steps[] = {{"FitToALL", 1}, {"FitToWidth", 1}, {"ZoomOut", 4}, {"ZoomOut", 8}, {"ZoomIn", 20}, {"ZoomIn", 8}};
    for (const auto& step : steps) {
        for (int i = 0; i < step.clicks; ++i) click(step.key);
        SCOPED_TRACE(zoomBox->currentText().toStdString());
        expectShownWhole(*zoomBox);
        expectShownWhole(*pageBox);
    }
    EXPECT_GE(view.ZoomFactor(), 10.0f);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
