// Keys typed into the page view's zoom box go to the box; the same keys
// pressed on the page, or in the page box (a list to pick from, in which
// nothing is typed), are the scan screen's commands.
#include "scan_main_fixture.h"

#include "imageview/image_view.h"
#include "support/list_picks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace kavo::test {
namespace {

class TypingInBoxes : public ScanMainTest {
protected:
    // The workspace on one entry of three scanned pages, shown and active.
    void openScanned()
    {
        addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
        w = open(3);
        for (int i = 0; i < 3; ++i) feeder->pages.push_back(fakePage(60 + i, 40, 8, 300));
        QTest::mouseClick(w->ScanView1->btnScanNewDoc, Qt::LeftButton);
        ASSERT_EQ(w->ScanView1->PageCount(), 3);
        w->show();
        QApplication::setActiveWindow(w.get());
        view = w->ScanView1->ImageView1;
        zoomBox = w->findChild<QComboBox*>(QStringLiteral("cboZoom"));
        pageBox = w->findChild<QComboBox*>(QStringLiteral("cboPage"));
        ASSERT_TRUE(zoomBox && pageBox);
        pressed = std::make_unique<QSignalSpy>(w->ScanView1, &ScanView::operationPressed);
        // No key here opens a window: one that opens anyway is noted and closed.
        QObject::connect(&modalGuard, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "a window opened: " << modal->windowTitle().toStdString();
                modal->close();
            }
        });
        modalGuard.start(50);
    }
    QStringList operations() const
    {
        QStringList names;
        for (const QList<QVariant>& call : *pressed) names << call.at(0).toString();
        return names;
    }

    std::unique_ptr<FrmScanMain> w;
    ImageView* view = nullptr;
    QComboBox* zoomBox = nullptr;
    QComboBox* pageBox = nullptr;
    std::unique_ptr<QSignalSpy> pressed;
    QTimer modalGuard;
};

TEST_F(TypingInBoxes, ZoomBoxTakesWhatIsTypedIntoIt)
{
    openScanned();
    zoomBox->setFocus();
    // Ctrl+A selects the box's text, "." is a decimal point, Enter sets the zoom.
    QTest::keyClick(zoomBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(zoomBox, QStringLiteral("37.5"));
    EXPECT_EQ(zoomBox->currentText(), QStringLiteral("37.5"));
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 1);
    QTest::keyClick(zoomBox, Qt::Key_Return);
    EXPECT_FLOAT_EQ(view->ZoomFactor(), 0.375f);

    // Letters that are shortcuts on the page, Space and Delete edit the text only.
    struct Typed {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;  // the box's text afterwards
    } typed[] = {
        {"c", Qt::Key_C, {}, "37.5c"},          {"q", Qt::Key_Q, {}, "37.5cq"},
        {"space", Qt::Key_Space, {}, "37.5cq "}, {"Home", Qt::Key_Home, {}, "37.5cq "},
        {"Delete", Qt::Key_Delete, {}, "7.5cq "}, {"comma", Qt::Key_Comma, {}, ",7.5cq "},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.name);
        QTest::keyClick(zoomBox, t.key, t.modifiers);
        EXPECT_EQ(zoomBox->currentText(), QString::fromLatin1(t.text));
    }
    EXPECT_EQ(operations(), QStringList());
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 1);
    EXPECT_EQ(w->ScanView1->PageCount(), 3);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// The page box is a list to pick from: a digit picks that page, and after a
// pick the page commands act at once, with the focus still in the box.
TEST_F(TypingInBoxes, AfterAPickInThePageBoxTheKeysAreCommands)
{
    openScanned();
    QAbstractItemView* list = pageBox->view();
    for (const ListPick& p : listPicks()) {
        SCOPED_TRACE(p.name);
        view->SelectPage(1);
        pressed->clear();
        pageBox->setFocus();
        p.pick(*pageBox, 1);  // page 2
        ASSERT_FALSE(list->isVisible());
        ASSERT_EQ(w->ScanView1->SelectedPageNum(), 2);
        ASSERT_EQ(QApplication::focusWidget(), pageBox);
        // Typed where the focus is, as the keyboard sends them.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus, Qt::Key_Q);
        QTest::keyClick(focus, Qt::Key_W);
        EXPECT_EQ(operations(), (QStringList{QStringLiteral("btnLeft90"), QStringLiteral("btnRight90")}));
        QTest::keyClick(focus, Qt::Key_Period);
        EXPECT_EQ(w->ScanView1->SelectedPageNum(), 3);
        QTest::keyClick(focus, Qt::Key_Comma);
        EXPECT_EQ(w->ScanView1->SelectedPageNum(), 2);
        // Space saves the page and shows the next one; the list stays shut.
        QTest::keyClick(focus, Qt::Key_Space);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(operations().size(), 3);
        EXPECT_EQ(operations().value(2), QStringLiteral("btnSaveGotoNextPage"));
        EXPECT_EQ(w->ScanView1->SelectedPageNum(), 3);
        EXPECT_EQ(pageBox->currentText(), QStringLiteral("3"));
    }
    EXPECT_EQ(w->ScanView1->PageCount(), 3);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(TypingInBoxes, OnThePageTheSameKeysAreCommands)
{
    openScanned();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Period);
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 2);
    QTest::keyClick(view, Qt::Key_Comma);
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 1);
    QTest::keyClick(view, Qt::Key_C);
    EXPECT_EQ(operations(), QStringList{QStringLiteral("btnAutoDeskew")});
    // Keys the boxes do not use still reach the window from them: Page Down
    // pages, and Enter in the page box shows its page again.
    zoomBox->setFocus();
    QTest::keyClick(zoomBox, Qt::Key_PageDown);
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 2);
    pageBox->setFocus();
    QTest::keyClick(pageBox, Qt::Key_PageDown);
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 3);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
