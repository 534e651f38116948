// Layouts, SelectPage, paging, the page and zoom boxes and the keys.
#include "view_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QToolBar>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace kavo::test {
namespace {

using Display = ViewFixture;

// The pages a layout shows for page p of an n-page document, viewer by
// viewer (0 for an empty viewer), and the viewer of p.
std::vector<int> groupOf(int n, int mode, int p, int& selected)
{
    p = std::clamp(p, 1, n);
    const int size = mode;
    const int start = (p - 1) / size * size + 1;
    std::vector<int> out;
    for (int i = 0; i < size; ++i) out.push_back(start + i <= n ? start + i : 0);
    selected = p - start;
    return out;
}

TEST_F(Display, EveryLayoutShowsTheGroupOfEveryPage)
{
    for (int n : {1, 2, 5, 9}) {
        makeDoc(n, QStringLiteral("D%1").arg(n));
        view->LoadImage(QStringLiteral("D%1").arg(n), 1);
        for (int mode : {1, 2, 4, 8}) {
            view->setViewMode(mode);
            for (int p = 0; p <= n + 1; ++p) {
                const int before = selectedEvents;
                view->SelectPage(int16_t(p));
                int selected = 0;
                const std::vector<int> group = groupOf(n, mode, p, selected);
                const QString where = QStringLiteral("n=%1 mode=%2 p=%3").arg(n).arg(mode).arg(p);
                for (int i = 0; i < mode; ++i) {
                    EXPECT_EQ(shown(i), group[size_t(i)]) << where.toStdString() << " viewer " << i;
                    EXPECT_EQ(view->ImgView(i)->Tag, group[size_t(i)] ? QString::number(group[size_t(i)]) : QString())
                        << where.toStdString();
                    EXPECT_TRUE(view->ImgView(i)->isVisible());
                }
                for (int i = mode; i < 8; ++i) EXPECT_FALSE(view->ImgView(i)->isVisible());
                EXPECT_EQ(view->selectedView(), selected) << where.toStdString();
                EXPECT_EQ(view->SelectedPageNum().toInt(), std::clamp(p, 1, n));
                EXPECT_EQ(view->ImgView(selected)->BackColor, 0xFFC0C0u);
                EXPECT_EQ(view->ImgView(selected == 0 ? 1 : 0)->BackColor, 0xC0C0C0u);
                EXPECT_EQ(view->button("PrePage")->isEnabled(), group[0] != 1) << where.toStdString();
                const int last = group[size_t(mode - 1)];
                EXPECT_EQ(view->button("NextPage")->isEnabled(), last != 0 && last < n) << where.toStdString();
                EXPECT_EQ(selectedEvents, before + 1);
            }
        }
    }
}

TEST_F(Display, PagingStepsByTheGroup)
{
    struct Case {
        int n, mode, from;
        bool next;
        int expected;
    } cases[] = {
        {7, 2, 5, true, 7},  {7, 2, 5, false, 4}, {7, 2, 1, false, 1}, {12, 4, 5, false, 1},
        {12, 4, 9, false, 5}, {6, 4, 1, true, 5},  {6, 4, 5, true, 6},  {5, 1, 2, false, 1},
        {5, 1, 1, false, 1}, {5, 1, 4, true, 5},  {5, 1, 5, true, 5},  {9, 8, 1, true, 9},
        {9, 8, 9, false, 1},
    };
    for (const Case& c : cases) {
        makeDoc(c.n, QStringLiteral("P%1").arg(c.n));
        view->LoadImage(QStringLiteral("P%1").arg(c.n), 1);
        view->setViewMode(c.mode);
        view->SelectPage(int16_t(c.from));
        if (c.next)
            view->NextPage();
        else
            view->PrePage();
        EXPECT_EQ(view->SelectedPageNum().toInt(), c.expected)
            << c.n << " pages, mode " << c.mode << " from " << c.from << (c.next ? " next" : " previous");
    }
}

TEST_F(Display, ViewModeOutsideTheFourLayoutsIsRefused)
{
    open(9, 4, 6);
    for (int bad : {0, 3, -1, 9}) {
        view->setViewMode(bad);
        EXPECT_EQ(view->ViewMode(), 4);
        EXPECT_EQ(shown(0), 5);
        EXPECT_EQ(view->SelectedPageNum().toInt(), 6);
    }
}

TEST_F(Display, PageBoxSelectsOnceAndEnterReselects)
{
    open(5);
    selectedEvents = 0;
    view->cboPage->setFocus();
    QTest::keyClick(view->cboPage, Qt::Key_3);  // picks the item "3" from the list
    EXPECT_EQ(view->SelectedPageNum().toInt(), 3);
    EXPECT_EQ(selectedEvents, 1);
    QTest::keyClick(view->cboPage, Qt::Key_Return);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 3);
    EXPECT_EQ(selectedEvents, 2);
    QTest::keyClick(view->cboPage, Qt::Key_Down);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 4);
    EXPECT_EQ(selectedEvents, 3);
    // An item chosen from the open list with the mouse.
    QTest::keyClick(view->cboPage, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = view->cboPage->view();
    ASSERT_TRUE(list->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
    EXPECT_EQ(selectedEvents, 4);
}

TEST_F(Display, ZoomBoxTakesPercentagesAndRefusesTheRest)
{
    open(2);
    QLineEdit* edit = view->cboZoom->lineEdit();
    const auto typeZoom = [&](const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    typeZoom(QStringLiteral("150%"));
    EXPECT_FLOAT_EQ(view->ZoomFactor(), 1.5f);
    typeZoom(QStringLiteral("50"));
    EXPECT_FLOAT_EQ(view->ZoomFactor(), 0.5f);
    EXPECT_TRUE(boxes->shown.isEmpty());
    for (const QString& bad : {QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("-20%")}) {
        boxes->answers = {MsgAnswer::Ok};
        typeZoom(bad);
        EXPECT_FLOAT_EQ(view->ZoomFactor(), 0.5f) << bad.toStdString();
        ASSERT_FALSE(boxes->shown.isEmpty());
        EXPECT_EQ(boxes->shown.last().text, QStringLiteral("输入的不是有效的数字值!"));
    }
    view->setZoomFactor(0);
    view->setZoomFactor(-1);
    EXPECT_FLOAT_EQ(view->ZoomFactor(), 0.5f);
    // "200%" chosen from the open list.
    QTest::keyClick(view->cboZoom, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = view->cboZoom->view();
    ASSERT_TRUE(list->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(3, 0)).center());
    EXPECT_FLOAT_EQ(view->ZoomFactor(), 2.0f);
}

// A page loaded while the host has not yet given the view its size is fitted
// again when the view grows; the zoom box then shows the zoom of the page as
// it is shown, not the one of the tiny viewer at load time; a click of the
// mouse zoom tool shows in the box as well.
TEST_F(Display, ZoomBoxFollowsTheFitWhenTheViewIsResized)
{
    TestView hidden;
    hidden.resize(300, hidden.findChild<QWidget*>(QStringLiteral("topBar"))->sizeHint().height() + 2);
    makeDocument(QStringLiteral("Big"), {2480});
    hidden.LoadImage(QStringLiteral("Big"), 1);
    hidden.resize(1000, 700);
    hidden.show();
    QApplication::processEvents();
    const double zoom = hidden.ImgView(0)->ViewZoom();
    EXPECT_GT(zoom, 0.2);  // the page now fills the grown viewer
    EXPECT_EQ(hidden.cboZoom->currentText().toStdString(), QString::number(zoom * 100.0, 'f', 2).toStdString() + "%");
    view->resize(500, 400);
    open(1);
    view->resize(1000, 700);
    QApplication::processEvents();
    const auto boxShowsZoom = [&] {
        EXPECT_EQ(view->cboZoom->currentText().toStdString(),
                  QString::number(view->ImgView(0)->ViewZoom() * 100.0, 'f', 2).toStdString() + "%");
    };
    boxShowsZoom();
    // The mouse zoom tool changes the zoom too.
    const double before = view->ImgView(0)->ViewZoom();
    view->tlPage_ButtonClick(view->button("opZoomIn"));
    QTest::mouseClick(view->ImgView(0), Qt::LeftButton, {}, view->ImgView(0)->rect().center());
    EXPECT_NEAR(view->ImgView(0)->ViewZoom(), before * 4 / 3, 1e-9);
    boxShowsZoom();
}

// The view's keys, pressed on the view inside a host window: a key the view
// uses goes no further, any other one goes on to the host.
TEST_F(Display, KeysPageAndSpaceIsSwallowedUnlessAllowed)
{
    struct Host : QWidget {
        QList<int> reached;
        void keyPressEvent(QKeyEvent* e) override { reached << e->key(); }
    } host;
    view->setParent(&host);
    host.show();
    open(5, 1, 2);
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Period);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 3);
    QTest::keyClick(view.get(), Qt::Key_Comma);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
    QTest::keyClick(view.get(), Qt::Key_Space);  // no deleting by Space here: swallowed
    EXPECT_EQ(view->PageCount(), 5);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_TRUE(host.reached.isEmpty());
    QTest::keyClick(view.get(), Qt::Key_A);
    EXPECT_EQ(host.reached, QList<int>{Qt::Key_A});
    view->setParent(nullptr);
}

TEST_F(Display, ClickSelectsAShownPageOnlyAndAResizeKeepsThePages)
{
    open(9, 4, 1);
    selectedEvents = 0;
    view->ImgView_Click(2);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 3);
    EXPECT_EQ(view->selectedView(), 2);
    EXPECT_EQ(view->cboPage->currentText(), QStringLiteral("3"));
    EXPECT_EQ(selectedEvents, 0);
    // A resize shows the same pages, each viewer knowing its page.
    view->resize(900, 600);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view->ImgView(i)->Tag, QString::number(i + 1));
        EXPECT_EQ(shown(i), i + 1);
    }
    EXPECT_EQ(view->selectedView(), 2);
    view->ImgView_Click(1);
    EXPECT_EQ(view->selectedView(), 1);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
    // A released band on a viewer without a page selects nothing.
    view->SelectPage(9);
    view->resize(1000, 700);
    view->ImgView_MouseUp(1, 2, 0, 10, 10);
    EXPECT_EQ(view->selectedView(), 0);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 9);
    // After a resize PrePage in the four-page layout goes to the group before.
    view->SelectPage(6);
    view->resize(900, 600);
    view->PrePage();
    EXPECT_EQ(view->SelectedPageNum().toInt(), 1);
}

// A view too narrow for the whole page toolbar puts the mouse tools and the
// layouts on a second bar: there they keep working and follow the toolbar's
// enabling; a wide view gathers them on one bar again.
TEST_F(Display, ANarrowViewSplitsThePageToolbarAndItsButtonsStillWork)
{
    open(4);
    auto* more = view->findChild<QToolBar*>(QStringLiteral("tlPageTools"));
    ASSERT_TRUE(more);
    EXPECT_FALSE(more->isVisible());
    view->resize(view->tlPage->sizeHint().width() - 20, 500);
    QApplication::processEvents();
    ASSERT_TRUE(more->isVisible());
    QWidget* four = more->widgetForAction(view->button(QStringLiteral("FourPageView")));
    ASSERT_TRUE(four && four->isVisible());
    QTest::mouseClick(four, Qt::LeftButton);
    EXPECT_EQ(shown(3), 4);
    QTest::mouseClick(more->widgetForAction(view->button(QStringLiteral("opHand"))), Qt::LeftButton);
    QTest::mouseClick(more->widgetForAction(view->button(QStringLiteral("opZoomRect"))), Qt::LeftButton);
    EXPECT_FALSE(view->button(QStringLiteral("opHand"))->isChecked());
    EXPECT_TRUE(view->button(QStringLiteral("opZoomRect"))->isChecked());
    view->ClearAll();
    EXPECT_FALSE(more->isEnabled());

    view->resize(1600, 500);
    QApplication::processEvents();
    EXPECT_FALSE(more->isVisible());
    int onBar = 0;
    for (QAction* a : view->tlPage->actions())
        if (!a->isSeparator() && view->tlPage->widgetForAction(a)->isVisible()) ++onBar;
    EXPECT_EQ(onBar, 18);
}

// Every page toolbar button tells the operator what it does in Chinese: its
// tooltip and the name a screen reader says, never its key.
TEST_F(Display, EveryPageToolbarButtonIsNamedInChinese)
{
    open(4);
    const auto latinIn = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); });
    };
    int buttons = 0;
    for (QAction* a : view->tlPage->actions()) {
        if (a->isSeparator()) continue;
        SCOPED_TRACE(a->objectName().toStdString());
        QWidget* b = view->tlPage->widgetForAction(a);
        ASSERT_NE(b, nullptr);
        QAccessibleInterface* said = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(said, nullptr);
        const QString name = said->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(latinIn(name)) << name.toStdString();
        EXPECT_FALSE(latinIn(b->toolTip())) << b->toolTip().toStdString();
        ++buttons;
    }
    EXPECT_EQ(buttons, 18);
    EXPECT_EQ(view->tlPage->widgetForAction(view->button(QStringLiteral("FourPageView")))->toolTip(),
              QStringLiteral("四页显示文档"));
    EXPECT_EQ(view->tlPage->widgetForAction(view->button(QStringLiteral("EightPageView")))->toolTip(),
              QStringLiteral("八页显示文档"));
}

}  // namespace
}  // namespace kavo::test
