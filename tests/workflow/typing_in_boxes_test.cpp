// Keys typed into the page view's zoom box and page box go to the box; the
// same keys pressed on the page are the scan screen's commands.
#include "scan_main_fixture.h"

#include "imageview/image_view.h"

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

TEST_F(TypingInBoxes, PageBoxTakesWhatIsTypedIntoIt)
{
    openScanned();
    pageBox->setFocus();
    // A digit picks that page from the box's list; the keys typed after it
    // search the list further and find no page.
    QTest::keyClick(pageBox, Qt::Key_2);
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 2);
    for (Qt::Key key : {Qt::Key_Period, Qt::Key_C, Qt::Key_Comma, Qt::Key_Q, Qt::Key_Space})
        QTest::keyClick(pageBox, key);
    EXPECT_EQ(operations(), QStringList());
    EXPECT_EQ(w->ScanView1->SelectedPageNum(), 2);
    EXPECT_EQ(pageBox->currentText(), QStringLiteral("2"));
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
