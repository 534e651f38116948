// The page viewer widget: fit, zoom, mapping, the band and the mouse tools.
#include "platform/viewer/image_viewer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace kavo::test {
namespace {

using imaging::Image;
using imaging::ImageViewer;

// Each test gets a shown 400 x 300 viewer holding a grey 800 x 1200 page at 300 dpi.
class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(400, 300);
        viewer.show();
        Image page = Image::blank(800, 1200, 8, 0x808080);
        page.setResolution(300, 300);
        viewer.setPicture(page);
    }
    ImageViewer viewer;
};

TEST_F(Viewer, FitsWidthHeightOrPageAndRefusesBadZooms)
{
    // Mode 0 gives 400/800 = 0.5. Modes 1 and 2 give 300/1200 = 0.25, which is the smaller of the
    // two ratios.
    viewer.FitToWindow(0);
    EXPECT_DOUBLE_EQ(viewer.ViewZoom(), 0.5);
    viewer.FitToWindow(1);
    EXPECT_DOUBLE_EQ(viewer.ViewZoom(), 0.25);
    viewer.FitToWindow(2);
    EXPECT_DOUBLE_EQ(viewer.ViewZoom(), 0.25);
    // After resizing to 800 x 600, mode 2 gives min(800/800, 600/1200) = 0.5. This shows the fit
    // is recomputed on resize.
    viewer.resize(800, 600);  // a kept fit follows the size
    EXPECT_DOUBLE_EQ(viewer.ViewZoom(), 0.5);
    // A zero, negative or NaN zoom is ignored, so the fitted 0.5 stays.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        viewer.setViewZoom(bad);
        EXPECT_DOUBLE_EQ(viewer.ViewZoom(), 0.5);
    }
}

TEST_F(Viewer, MapsWidgetPixelsToImagePixelsAtAnyZoom)
{
    for (double zoom : {0.25, 1.0, 3.0}) {
        viewer.setViewZoom(zoom);
        viewer.scrollToImage(QPointF(100, 200));
        // The points cover both widget corners and a fractional point. Each must map to the image
        // and back within 1e-9.
        for (QPointF p : {QPointF(0, 0), QPointF(10.5, 20), QPointF(399, 299)}) {
            const QPointF back = viewer.imageToWidget(viewer.widgetToImage(p));
            EXPECT_NEAR(back.x(), p.x(), 1e-9);
            EXPECT_NEAR(back.y(), p.y(), 1e-9);
        }
        const QPointF at = viewer.widgetToImage(QPointF(0, 0));
        // At 0.25 the whole page takes 200 x 300 widget pixels and may not be scrolled. So the
        // corner is checked only when the page overflows the view.
        if (zoom >= 1) {
            EXPECT_NEAR(at.x(), 100, 1e-9);
            EXPECT_NEAR(at.y(), 200, 1e-9);
        }
    }
}

TEST_F(Viewer, TheBandIsInImagePixelsAndOffWhenSwitchedOff)
{
    viewer.setViewZoom(2);
    viewer.scrollToImage(QPointF(0, 0));
    // At zoom 2, widget (20,40) to (220,140) becomes image (10,20) to (110,70). That gives the 100
    // x 50 band.
    viewer.StartRubberBand(true, 20, 40, false);
    viewer.UpdateRubberBand(220, 140);
    EXPECT_EQ(viewer.band(), QRect(10, 20, 100, 50));
    EXPECT_EQ(viewer.RubberBandDIB().width(), 100);
    // Switching the band off must also clear its width and its image.
    viewer.StartRubberBand(false, 0, 0, false);
    EXPECT_EQ(viewer.RubberBandWidth(), 0);
    EXPECT_TRUE(viewer.RubberBandDIB().isNull());
}

TEST_F(Viewer, MouseToolsZoomAndMoveThePage)
{
    viewer.setViewZoom(1);
    // Starting at zoom 1, a click with tool 1 zooms in to 4/3. A click with tool 2 zooms back out
    // to 1.
    viewer.SetMouseTool(1, 1, 0);
    QTest::mouseClick(&viewer, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_NEAR(viewer.ViewZoom(), 4.0 / 3.0, 1e-9);
    viewer.SetMouseTool(2, 1, 0);
    QTest::mouseClick(&viewer, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_NEAR(viewer.ViewZoom(), 1.0, 1e-9);
    viewer.SetMouseTool(4, 1, 0);
    viewer.scrollToImage(QPointF(100, 100));
    // Dragging with tool 4 from (200,150) to (150,100) moves the page 50 pixels up and left. The
    // corner's image point goes from (100,100) to (150,150).
    QTest::mousePress(&viewer, Qt::LeftButton, {}, QPoint(200, 150));
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 100), viewer.mapToGlobal(QPointF(150, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewer, &move);
    QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_NEAR(viewer.widgetToImage(QPointF(0, 0)).x(), 150, 1e-9);
    EXPECT_NEAR(viewer.widgetToImage(QPointF(0, 0)).y(), 150, 1e-9);
    viewer.SetMouseTool(3, 1, 0);
    // With tool 3, the drag spans 100 x 75 widget pixels. Filling the 400 x 300 view with it gives
    // zoom 400/100 = 300/75 = 4.
    QTest::mousePress(&viewer, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(110, 85));
    EXPECT_NEAR(viewer.ViewZoom(), 4.0, 1e-9);
}

TEST_F(Viewer, TheWheelScrollsALargePageWithinItsEdges)
{
    viewer.setViewZoom(1);
    viewer.scrollToImage(QPointF(0, 0));
    // One event with a delta of -240 moves the top of the view 120 image pixels down at zoom 1.
    QWheelEvent down(QPointF(100, 100), viewer.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -240),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&viewer, &down);
    EXPECT_NEAR(viewer.widgetToImage(QPointF(0, 0)).y(), 120, 1e-9);
    // Forty more events would go far beyond the page, so scrolling stops where the view's bottom
    // edge meets row 1200.
    for (int i = 0; i < 40; ++i) QApplication::sendEvent(&viewer, &down);
    EXPECT_NEAR(viewer.widgetToImage(QPointF(0, 300)).y(), 1200, 1e-9);
}

TEST_F(Viewer, PagesSwapAsOneUnit)
{
    ImageViewer other(1);
    other.setPicture(Image::blank(50, 60, 1, 0xFFFFFF));
    other.Tag = QStringLiteral("2");
    other.SaveFileName = QStringLiteral("/b.tif");
    viewer.Tag = QStringLiteral("1");
    viewer.SaveFileName = QStringLiteral("/a.tif");
    viewer.RotateBy(90);
    ASSERT_TRUE(viewer.hasUndoStep());
    // Swapping must move the picture, Tag, SaveFileName and the undo step together. The rotated
    // 1200-wide page and its undo step end up in other.
    viewer.swapUnit(other);
    EXPECT_EQ(viewer.PixelWidth(), 50);
    EXPECT_EQ(viewer.Tag, QStringLiteral("2"));
    EXPECT_EQ(viewer.SaveFileName, QStringLiteral("/b.tif"));
    EXPECT_FALSE(viewer.hasUndoStep());
    EXPECT_EQ(other.PixelWidth(), 1200);
    EXPECT_EQ(other.Tag, QStringLiteral("1"));
    EXPECT_TRUE(other.hasUndoStep());
}

}  // namespace
}  // namespace kavo::test
