// Bands and region edits, checked in image pixels at several zooms.
#include "view_fixture.h"

#include "imageview/frm_draw_text_string.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace kavo::test {
namespace {

class Mouse : public ViewFixture {
protected:
    // Drags a band over image pixels (from a to b) on viewer 0 and releases
    // it; returns the band the viewer held just before the release.
    QRect drawBand(QPointF a, QPointF b, int button = 2)
    {
        auto* v = view->ImgView(0);
        // The ImgView_Mouse* handlers take twips, so each image point is mapped to widget pixels
        // and scaled by the viewer's twips per pixel.
        const auto twips = [&](QPointF image) {
            const QPointF w = v->imageToWidget(image);
            return QPointF(w.x() * v->twipsPerPixelX(), w.y() * v->twipsPerPixelY());
        };
        const QPointF ta = twips(a), tb = twips(b);
        view->ImgView_MouseDown(0, button, 0, float(ta.x()), float(ta.y()));
        view->ImgView_MouseMove(0, button, 0, float(tb.x()), float(tb.y()));
        // The band is read before the release because the release applies the edit and clears the
        // band, as the RubberBandWidth check below expects.
        const QRect band = v->band();
        view->ImgView_MouseUp(0, button, 0, float(tb.x()), float(tb.y()));
        return band;
    }
    // Grey value of a pixel of viewer 0 (8-bit and 1-bit pages: 0 black, 255 white).
    int grey(int x, int y) const { return int(view->ImgView(0)->PixelColor(x, y) & 0xFF); }
    // The rectangle of pixels of viewer 0 that are white (grey 255).
    QRect whiteArea() const
    {
        const auto* v = view->ImgView(0);
        // Unites one-pixel rects, starting from a null QRect, so it returns the bounding box of
        // all white pixels, or an empty rect if there are none.
        QRect r;
        for (int y = 0; y < v->PixelHeight(); ++y)
            for (int x = 0; x < v->PixelWidth(); ++x)
                if (grey(x, y) == 255) r = r.united(QRect(x, y, 1, 1));
        return r;
    }
    int whiteCount() const
    {
        const auto* v = view->ImgView(0);
        int n = 0;
        for (int y = 0; y < v->PixelHeight(); ++y)
            for (int x = 0; x < v->PixelWidth(); ++x) n += grey(x, y) == 255;
        return n;
    }
};

TEST_F(Mouse, EraseLandsOnTheBandInImagePixelsAtEveryZoom)
{
    // A zoom of 0.0 stands for FitToWindow(2) instead of a fixed zoom.
    for (double zoom : {0.5, 1.0, 3.0, 0.0}) {
        openImage(plainPage(600, 400, 8, 0x808080));
        view->setMouseOpType(5);
        auto* v = view->ImgView(0);
        if (zoom > 0)
            v->setViewZoom(zoom);
        else
            v->FitToWindow(2);
        v->scrollToImage(QPointF(0, 0));
        const QRect band = drawBand(QPointF(50, 40), QPointF(150, 100));
        // One screen pixel covers 1/zoom image pixels, so the edges may drift by that plus one: 3
        // pixels at zoom 0.5, about 1.33 at zoom 3.
        const double slack = 1.0 / v->ViewZoom() + 1;
        EXPECT_NEAR(band.left(), 50, slack) << zoom;
        EXPECT_NEAR(band.top(), 40, slack) << zoom;
        EXPECT_NEAR(band.right() + 1, 150, slack) << zoom;
        EXPECT_NEAR(band.bottom() + 1, 100, slack) << zoom;
        // Comparing the area and the count shows the whole band is erased and nothing outside it.
        EXPECT_EQ(whiteArea(), band) << zoom;
        EXPECT_EQ(whiteCount(), band.width() * band.height()) << zoom;
        EXPECT_FALSE(view->bandInProgress());
        EXPECT_EQ(v->RubberBandWidth(), 0);
    }
}

TEST_F(Mouse, BandsAreClippedToThePageOnAllSides)
{
    openImage(plainPage(300, 200, 8, 0x808080));
    view->setMouseOpType(5);
    view->ImgView(0)->setViewZoom(0.5);  // the page sits inside the viewer
    // The band runs past all four sides of the 300 × 200 page, yet only the page's own pixels are
    // whitened.
    drawBand(QPointF(-60, -40), QPointF(400, 300));
    EXPECT_EQ(whiteArea(), QRect(0, 0, 300, 200));
    EXPECT_EQ(whiteCount(), 300 * 200);
}

TEST_F(Mouse, SmallBandsAndOtherButtonsChangeNothing)
{
    openImage(plainPage(300, 200, 8, 0x808080));
    view->ImgView(0)->setViewZoom(1);
    view->setMouseOpType(5);
    // A band 2 pixels wide changes nothing; 3 pixels on both sides is the smallest that counts,
    // giving 3 × 3 = 9 pixels below.
    drawBand(QPointF(10, 10), QPointF(12, 60));  // 2 pixels wide
    EXPECT_EQ(whiteCount(), 0);
    drawBand(QPointF(10, 10), QPointF(10, 10));  // a click
    EXPECT_EQ(whiteCount(), 0);
    // The left button does nothing until setAllowDrawing(true), and mouse op type 0 does nothing
    // with the right button.
    drawBand(QPointF(10, 10), QPointF(60, 60), 1);  // left button, AllowDrawing False
    EXPECT_EQ(whiteCount(), 0);
    view->setMouseOpType(0);
    drawBand(QPointF(10, 10), QPointF(60, 60));
    EXPECT_EQ(whiteCount(), 0);
    view->setMouseOpType(5);
    view->setAllowDrawing(true);
    drawBand(QPointF(10, 10), QPointF(13, 13), 1);  // 3 pixels is enough
    EXPECT_EQ(whiteCount(), 9);
    EXPECT_EQ(QFileInfo(view->ImgView(0)->SaveFileName).size() > 0, true);
}

TEST_F(Mouse, MarginFillsWholeStripsWithTheEdgeColour)
{
    struct Case {
        int replaceType, height, filledRows;
    } cases[] = {{0, 100, 90}, {1, 100, 100}, {2, 100, 100}, {0, 10, 0}, {7, 100, 100}, {-3, 25, 20}};
    for (const Case& c : cases) {
        imaging::Image page = plainPage(300, 200, 8, 0xC8C8C8);  // grey 200
        imaging::fillRect(page, QRect(20, 20, 80, c.height), 0);  // a black margin
        openImage(page);
        view->ImgView(0)->setViewZoom(1);
        view->setMouseOpType(7);
        view->setReplaceType(c.replaceType);
        drawBand(QPointF(20, 20), QPointF(100, 20 + c.height));
        int filled = 0;
        for (int y = 20; y < 20 + c.height; ++y) filled += grey(50, y) == 200;
        EXPECT_EQ(filled, c.filledRows) << c.replaceType << "/" << c.height;
        // Each filled row is filled out to the strip's left edge, not just in the middle.
        for (int y = 20; y < 20 + c.filledRows; ++y) ASSERT_EQ(grey(20, y), 200) << y;
    }
}

TEST_F(Mouse, MarkingRedMakesAColourPage)
{
    openImage(plainPage(300, 200, 1, 0xFFFFFF));
    view->ImgView(0)->setViewZoom(1);
    view->setMouseOpType(2);
    const QRect band = drawBand(QPointF(30, 30), QPointF(80, 70));
    auto* v = view->ImgView(0);
    // Op type 2 on a 1-bit page raises it to 24 bits; the band's corners read 0x0000FF, while the
    // column just past band.right() stays white, so the band includes its right edge.
    EXPECT_EQ(v->BitsPerPixel(), 24);
    EXPECT_EQ(v->PixelColor(band.left(), band.top()), 0x0000FFu);
    EXPECT_EQ(v->PixelColor(band.right(), band.bottom()), 0x0000FFu);
    EXPECT_EQ(v->PixelColor(band.right() + 1, band.top()), 0xFFFFFFu);
}

TEST_F(Mouse, EraseOutsideKeepsSizeDepthAndResolution)
{
    openImage(plainPage(300, 200, 8, 0x808080));
    view->ImgView(0)->setViewZoom(1);
    view->setMouseOpType(6);
    const QRect band = drawBand(QPointF(40, 50), QPointF(140, 120));
    auto* v = view->ImgView(0);
    EXPECT_EQ(QSize(v->PixelWidth(), v->PixelHeight()), QSize(300, 200));
    EXPECT_EQ(v->BitsPerPixel(), 8);
    EXPECT_EQ(v->DpiX(), 300);
    // Op type 6 whitens every pixel outside the band and leaves the inside at grey 128;
    // IO_UndoProcess brings the page back with no white at all.
    EXPECT_EQ(whiteCount(), 300 * 200 - band.width() * band.height());
    EXPECT_EQ(grey(band.left(), band.top()), 128);
    view->IO_UndoProcess();
    EXPECT_EQ(whiteCount(), 0);
}

TEST_F(Mouse, CropAndSpeckCleaningKeepTheDepth)
{
    openImage(plainPage(300, 200, 1, 0xFFFFFF));
    view->ImgView(0)->setViewZoom(1);
    view->setMouseOpType(3);
    drawBand(QPointF(10, 10), QPointF(100, 100));
    // Op type 3 keeps the page at 1 bit; op type 1 then crops the page to exactly the band's size.
    EXPECT_EQ(view->ImgView(0)->BitsPerPixel(), 1);
    view->setMouseOpType(1);
    const QRect band = drawBand(QPointF(10, 20), QPointF(110, 70));
    EXPECT_EQ(QSize(view->ImgView(0)->PixelWidth(), view->ImgView(0)->PixelHeight()), band.size());
    // Nothing reaches the file until it is saved.
    const auto f = imaging::testutil::tiffFacts(view->ImgView(0)->SaveFileName);
    EXPECT_EQ(int(f.width), 300);
}

TEST_F(Mouse, TextStampRefusesABadSizeAndDrawsAtThePagesResolution)
{
    openImage(plainPage(600, 400, 8, 0xFFFFFF));
    view->ImgView(0)->setViewZoom(1);
    view->setMouseOpType(4);
    int refusals = 0;
    // The stamp dialog is modal, so its answers are queued to run once it is up; each bad size
    // leaves it visible, and 20 finally closes it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<frmDrawTextString*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->txtSize->text(), QStringLiteral("50"));
        dialog->txtString->setText(QStringLiteral("档案"));
        for (const QString& bad : {QString(), QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("99999")}) {
            dialog->txtSize->setText(bad);
            dialog->cmdOK->click();
            if (dialog->isVisible()) ++refusals;
        }
        dialog->txtSize->setText(QStringLiteral("20"));
        dialog->cmdOK->click();
    });
    // The four refused sizes each show one box, so four Ok answers are queued.
    boxes->answers.assign(4, MsgAnswer::Ok);  // each bad size is refused
    const QRect band = drawBand(QPointF(100, 100), QPointF(300, 300));
    EXPECT_EQ(refusals, 4);
    // 20 points at 300 dpi are 83 pixels: the glyphs are a good part of that.
    QRect ink;
    auto* v = view->ImgView(0);
    for (int y = 0; y < v->PixelHeight(); ++y)
        for (int x = 0; x < v->PixelWidth(); ++x)
            if (grey(x, y) < 128) ink = ink.united(QRect(x, y, 1, 1));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.top(), band.top());
    EXPECT_GE(ink.left(), band.left());
    EXPECT_GT(ink.height(), 50);
    EXPECT_LT(ink.height(), 100);
}

TEST_F(Mouse, CancelledTextStampDrawsNothing)
{
    openImage(plainPage(300, 200, 8, 0xFFFFFF));
    view->ImgView(0)->setViewZoom(1);
    view->setMouseOpType(4);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<frmDrawTextString*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->txtString->setText(QStringLiteral("x"));
        dialog->cmdCancel->click();
    });
    // Cancelling the dialog leaves all 300 × 200 pixels white.
    drawBand(QPointF(10, 10), QPointF(100, 100));
    EXPECT_EQ(whiteCount(), 300 * 200);
}

}  // namespace
}  // namespace kavo::test
