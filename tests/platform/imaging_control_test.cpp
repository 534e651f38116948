// The imaging control: holding and ownership, facts, saving through the
// settings, geometry and paint, page removal and the undo step.
#include "imaging_test_util.h"

#include "platform/imaging/image_control.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavo::imaging;
using namespace kavo::imaging::testutil;

namespace {

// Colours are packed with red in the low byte and blue in the high one, so kRed is 0x0000FF and
// the blue used in the fill test is 0xFF0000.
constexpr uint32_t kRed = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0x000000;

// Each test gets a fresh control and its own temporary directory; path() names files inside that
// directory, so nothing written outlives the test.
class ImagingControl : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    ImageControl ctl;
};

// Builds a one-colour page with the same resolution both ways; with the default of 0 the page
// carries resolution 0, as pages made by CreateBlankImage do.
Image solid(int w, int h, int bpp, uint32_t color, int dpi = 0)
{
    Image img = Image::blank(w, h, bpp, color);
    img.setResolution(dpi, dpi);
    return img;
}

}  // namespace

TEST_F(ImagingControl, LoadsThePageAskedForAndEmptiesOnFailure)
{
    const QString file = path("two.tif");
    // Page numbers count from 1: page 2 here is the 30 x 20 page with three 8-bit samples, which
    // the control reports as 24 bits per pixel at 150 dpi.
    ASSERT_TRUE(writeFixtureTiff(file, {{64, 48, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 300, 48},
                                        {30, 20, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 150, 20}}));
    ctl.LoadPageNumber = 2;
    ctl.setImageFile(file);
    EXPECT_EQ(ctl.ImagError(), 0);
    EXPECT_EQ(ctl.ImageFile(), file);
    EXPECT_EQ(ctl.PixelWidth(), 30);
    EXPECT_EQ(ctl.PixelHeight(), 20);
    EXPECT_EQ(ctl.BitsPerPixel(), 24);
    EXPECT_EQ(ctl.DpiX(), 150);
    EXPECT_EQ(ctl.FilePageCount(file), 2);

    // A page past the end: error, and no image left that could be saved by mistake.
    ctl.LoadPageNumber = 3;
    ctl.setImageFile(file);
    // The file has only two pages, so page 3 fails with BadPage and the earlier page is dropped
    // rather than kept.
    EXPECT_EQ(ctl.ImagError(), ImagErr::BadPage);
    EXPECT_FALSE(ctl.hasImage());
    EXPECT_EQ(ctl.BitsPerPixel(), 0);
    ctl.SaveFileName = path("out.tif");
    // With no image held, saving only records NoImage; the check below shows no file is created.
    ctl.SaveToFile();
    EXPECT_EQ(ctl.ImagError(), ImagErr::NoImage);
    EXPECT_FALSE(QFile::exists(path("out.tif")));

    // Emptying clears the error.
    ctl.setImageFile("");
    EXPECT_EQ(ctl.ImagError(), 0);
    // A missing file is reported both ways: FilePageCount throws, and the control's error is left
    // set as well.
    EXPECT_THROW(ctl.FilePageCount(path("missing.tif")), ImagingError);
    EXPECT_NE(ctl.ImagError(), 0);
}

TEST_F(ImagingControl, HdibTakesOverAndCopyDibCopies)
{
    // sethDIB takes the image over; CopyDIB hands back a separate copy, so editing it leaves the
    // control's pixel white.
    ctl.sethDIB(solid(20, 10, 8, kWhite, 200));
    Image copy = ctl.CopyDIB();
    pixSetPixel(copy.edit(), 0, 0, 0);
    EXPECT_EQ(ctl.PixelColor(0, 0), kWhite);  // the copy is independent
    ImageControl other;
    other.setPicture(ctl.Picture());
    EXPECT_EQ(other.PixelWidth(), 20);
    // Emptying this control leaves the other one its own image, as the width check after it shows.
    ctl.sethDIB(Image());  // "hDIB = 0" empties
    EXPECT_FALSE(ctl.hasImage());
    EXPECT_EQ(other.PixelWidth(), 20);
}

TEST_F(ImagingControl, SavesWithItsSettingsAndDpiSetters)
{
    ctl.sethDIB(solid(80, 60, 24, kRed, 300));
    // 199.6 rounds to 200; 150.5 lies halfway and goes to the even 150, as the checks on the saved
    // file confirm.
    ctl.setDpiX(199.6);
    ctl.setDpiY(150.5);  // halves go to the even neighbour
    ctl.SaveFileName = path("page.tif");
    // The test expects these two settings to give a JPEG-compressed TIFF.
    ctl.SaveFormat = 18;
    ctl.SaveTiffCompression = 6;
    ctl.SaveToFile();
    ASSERT_EQ(ctl.ImagError(), 0);
    const TiffFacts f = tiffFacts(path("page.tif"));
    EXPECT_EQ(f.compression, COMPRESSION_JPEG);
    EXPECT_FLOAT_EQ(f.xres, 200.f);
    EXPECT_FLOAT_EQ(f.yres, 150.f);
    // The image stays in the control after a save.
    EXPECT_EQ(ctl.PixelWidth(), 80);
}

TEST_F(ImagingControl, RotateByTurnsCounterClockwiseAndFillsCornersWithBackColor)
{
    Image page = solid(40, 20, 1, kWhite, 0);
    pixSetPixel(page.edit(), 0, 0, 1);
    page.setResolution(300, 200);
    ctl.sethDIB(std::move(page));
    // A quarter turn counter-clockwise swaps the sides, 40 x 20 becoming 20 x 40, and swaps the
    // resolutions, so DpiX takes the old vertical 200.
    ctl.RotateBy(90);
    EXPECT_EQ(ctl.PixelWidth(), 20);
    EXPECT_EQ(ctl.PixelHeight(), 40);
    EXPECT_EQ(ctl.PixelColor(0, 39), kBlack);  // the top-left corner went to the bottom-left
    EXPECT_EQ(ctl.DpiX(), 200);
    // Turning back by -90 returns the corner pixel to (0, 0).
    ctl.RotateBy(-90);
    EXPECT_EQ(ctl.PixelColor(0, 0), kBlack);

    ctl.sethDIB(solid(200, 100, 24, kWhite, 300));
    ctl.BackColor = kRed;
    // An angle that is not a quarter turn enlarges the canvas to hold the whole page; the
    // uncovered corners take BackColor while the centre keeps the page's white and the resolution
    // stays.
    ctl.RotateBy(10);
    EXPECT_GT(ctl.PixelWidth(), 200);   // nothing of the page is cut away
    EXPECT_GT(ctl.PixelHeight(), 100);
    EXPECT_EQ(ctl.PixelColor(0, 0), kRed);
    EXPECT_EQ(ctl.PixelColor(ctl.PixelWidth() / 2, ctl.PixelHeight() / 2), kWhite);
    EXPECT_EQ(ctl.DpiX(), 300);
}

TEST_F(ImagingControl, CropKeepsTheRectangleAndRefusesAnEmptyOne)
{
    Image page = solid(100, 80, 8, kWhite, 300);
    pixSetPixel(page.edit(), 30, 20, 0);
    ctl.sethDIB(std::move(page));
    // The marked pixel at (30, 20) becomes the crop's (0, 0).
    ctl.CropRect(30, 20, 50, 40);
    EXPECT_EQ(ctl.PixelWidth(), 50);
    EXPECT_EQ(ctl.PixelColor(0, 0), kBlack);
    EXPECT_EQ(ctl.DpiX(), 300);
    // On the 50 x 40 image a 100 x 100 rectangle from (40, 30) is cut to 50 - 40 = 10 by 40 - 30 =
    // 10.
    ctl.CropRect(40, 30, 100, 100);  // clipped to the image
    EXPECT_EQ(ctl.PixelWidth(), 10);
    EXPECT_EQ(ctl.PixelHeight(), 10);
    // A zero width, a negative height and a rectangle wholly outside the 10 x 10 image each throw,
    // set BadArgument and leave the image as it was.
    for (QRect bad : {QRect(0, 0, 0, 5), QRect(0, 0, 5, -1), QRect(50, 50, 5, 5)}) {
        EXPECT_THROW(ctl.CropRect(bad.x(), bad.y(), bad.width(), bad.height()), ImagingError);
        EXPECT_EQ(ctl.ImagError(), ImagErr::BadArgument);
        EXPECT_EQ(ctl.PixelWidth(), 10);
    }
}

TEST_F(ImagingControl, PasteGoesIntoTheAreaOnlyWhenEverythingIsSet)
{
    // The test expects this colour value to give a white canvas with resolution 0.
    ctl.CreateBlankImage(100, 50, 24, 0x80000005);
    EXPECT_EQ(ctl.PixelColor(0, 0), kWhite);
    EXPECT_EQ(ctl.DpiX(), 0);
    ctl.SetPasteArea(true, 10, 10, 30, 30);
    ctl.SetPasteMode(true, 0, 0, true, 0, 0, 0);  // as the merges pass it: an opaque paste
    // Setting the area and the mode is not enough: PasteEnabled must also be true, or sethDIB
    // replaces the whole image.
    ctl.sethDIB(solid(50, 50, 1, kBlack, 300));
    EXPECT_EQ(ctl.PixelWidth(), 50);  // PasteEnabled not set: the image was replaced
    ctl.CreateBlankImage(100, 50, 24, 0x80000005);
    ctl.PasteEnabled = true;
    ctl.sethDIB(solid(50, 50, 1, kBlack, 300));
    EXPECT_EQ(ctl.PixelWidth(), 100);  // still the canvas
    // The area from (10, 10), 30 wide, covers columns and rows 10 to 39, so column 40 stays white.
    EXPECT_EQ(ctl.PixelColor(10, 10), kBlack);
    EXPECT_EQ(ctl.PixelColor(39, 39), kBlack);
    EXPECT_EQ(ctl.PixelColor(40, 39), kWhite);  // cut at the area
    EXPECT_EQ(ctl.DpiX(), 300);  // the canvas took the resolution of what was pasted

    // Fit 3 stretches a small piece over the whole area.
    ctl.SetPasteArea(true, 50, 0, 40, 20);
    ctl.SetPasteMode(true, 3, 0, false, 0, 100, 0);
    ctl.sethDIB(solid(4, 4, 8, kRed, 0));  // a grey piece: red's luminance, 76
    EXPECT_EQ(ctl.PixelColor(50, 0), 0x4C4C4Cu);
    EXPECT_EQ(ctl.PixelColor(89, 19), 0x4C4C4Cu);
    EXPECT_EQ(ctl.PixelColor(90, 19), kWhite);

    // Without PasteEnabled the image is replaced.
    ctl.PasteEnabled = false;
    ctl.sethDIB(solid(7, 7, 8, kWhite));
    EXPECT_EQ(ctl.PixelWidth(), 7);
}

TEST_F(ImagingControl, PaintFillAndPixelColour)
{
    ctl.CreateBlankImage(60, 40, 24, kWhite);
    ctl.SetPasteArea(true, 5, 5, 10, 10);
    // PaintArea fills the paste area set just before it: from (5, 5), 10 wide, it covers 5 to 14.
    ctl.PaintArea(1, 255, 0, 0);
    EXPECT_EQ(ctl.PixelColor(5, 5), kRed);
    EXPECT_EQ(ctl.PixelColor(14, 14), kRed);
    EXPECT_EQ(ctl.PixelColor(15, 15), kWhite);
    ctl.SetPasteArea(false, 0, 0, 0, 0);

    // The arguments are corners, not sizes; with right and bottom excluded, 20..30 and 0..10 fill
    // columns 20 to 29 and rows 0 to 9.
    ctl.FillRectangle(20, 0, 30, 10, 0xFF0000, true, true);  // blue; right and bottom excluded
    EXPECT_EQ(ctl.PixelColor(29, 9), 0xFF0000u);
    EXPECT_EQ(ctl.PixelColor(30, 9), kWhite);
    EXPECT_EQ(ctl.PixelColor(29, 10), kWhite);
    // With the fill flag off only the outline is drawn: the left edge at x 40 is black, the inside
    // at x 45 white.
    ctl.FillRectangle(40, 20, 50, 30, kBlack, false, true);  // border only
    EXPECT_EQ(ctl.PixelColor(40, 25), kBlack);
    EXPECT_EQ(ctl.PixelColor(45, 25), kWhite);
    ctl.FillRectangle(50, 30, 100, 100, kBlack, true, true);  // clipped
    EXPECT_EQ(ctl.PixelColor(59, 39), kBlack);
    // The same rectangle past the page throws once the last flag is off, where the call before it
    // clipped.
    EXPECT_THROW(ctl.FillRectangle(50, 30, 100, 100, kBlack, true, false), ImagingError);
    // On a 60-wide page x must lie in 0 to 59.
    EXPECT_THROW(ctl.PixelColor(60, 0), ImagingError);

    // On a 1-bit page a dark colour is black, a light one white.
    ctl.CreateBlankImage(10, 10, 1, kWhite);
    ctl.FillRectangle(0, 0, 5, 5, 0x202020, true, true);
    EXPECT_EQ(ctl.PixelColor(0, 0), kBlack);
    ctl.FillRectangle(0, 0, 5, 5, 0xC0C0C0, true, true);
    EXPECT_EQ(ctl.PixelColor(0, 0), kWhite);
}

TEST_F(ImagingControl, ScaleAndResizeKeepTheResolution)
{
    ctl.sethDIB(solid(100, 50, 8, kWhite, 300));
    ctl.ScaleTo(20, 10);
    EXPECT_EQ(ctl.PixelWidth(), 20);
    EXPECT_EQ(ctl.DpiX(), 300);
    // Growing the height to 40 leaves the resolution untouched as well.
    ctl.ResizeImage(0, 40, 40);
    EXPECT_EQ(ctl.PixelHeight(), 40);
    EXPECT_THROW(ctl.ScaleTo(0, 10), ImagingError);
    EXPECT_THROW(ctl.CreateBlankImage(-1, 10, 8, kWhite), ImagingError);
    // A 20000 x 20000 colour page is beyond the memory limit: refused, the old image kept.
    EXPECT_THROW(ctl.CreateBlankImage(20000, 20000, 24, kWhite), ImagingError);
    EXPECT_EQ(ctl.ImagError(), ImagErr::TooLarge);
    ctl.sethDIB(solid(40, 40, 24, kWhite, 300));
    EXPECT_THROW(ctl.ScaleTo(20000, 20000), ImagingError);
    // The failed scale leaves the 40 x 40 image in place.
    EXPECT_EQ(ctl.PixelHeight(), 40);
}

TEST_F(ImagingControl, DeletePageOfFileUnlinksOnePage)
{
    const QString file = path("three.tif");
    ASSERT_TRUE(writeFixtureTiff(file, {{10, 10, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 100, 10},
                                        {20, 10, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 100, 10},
                                        {30, 10, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 100, 10}}));
    // Pages of widths 10, 20, 30: removing page 2 moves the 30-wide page into second place.
    ctl.DeletePageOfFile(file, 2);
    EXPECT_EQ(ctl.ImagError(), 0);
    EXPECT_EQ(tiffFacts(file).pages, 2);
    EXPECT_EQ(tiffFacts(file, 2).width, 30u);
    ctl.DeletePageOfFile(file, 1);
    EXPECT_EQ(tiffFacts(file).pages, 1);
    EXPECT_EQ(tiffFacts(file, 1).width, 30u);
    // A file's last remaining page is never removed; that is refused as BadArgument, and a page
    // past the end as BadPage.
    ctl.DeletePageOfFile(file, 1);  // the last page stays
    EXPECT_EQ(ctl.ImagError(), ImagErr::BadArgument);
    ctl.DeletePageOfFile(file, 5);
    EXPECT_EQ(ctl.ImagError(), ImagErr::BadPage);
    EXPECT_EQ(tiffFacts(file).pages, 1);
}

TEST_F(ImagingControl, OneUndoStep)
{
    ctl.sethDIB(solid(40, 20, 8, kWhite, 300));
    EXPECT_FALSE(ctl.hasUndoStep());
    ctl.RotateBy(90);
    ASSERT_TRUE(ctl.hasUndoStep());
    // Only the latest operation is held, so the first restore returns the 40-wide page and a
    // second has nothing left to restore.
    EXPECT_TRUE(ctl.restoreUndoStep());
    EXPECT_EQ(ctl.PixelWidth(), 40);
    EXPECT_FALSE(ctl.restoreUndoStep());  // one step only
    ctl.CropRect(0, 0, 10, 10);
    // Turning undo off drops the step the crop left, and later operations record none.
    ctl.setUndoEnabled(false);
    EXPECT_FALSE(ctl.hasUndoStep());
    ctl.RotateBy(90);
    EXPECT_FALSE(ctl.hasUndoStep());
}

TEST_F(ImagingControl, DrawTextAtMarksThePage)
{
    ctl.CreateBlankImage(200, 60, 1, kWhite);
    ctl.Font.setPixelSize(30);
    // The text is drawn from (10, 10); the pixel at (5, 5) lies outside it and must stay white.
    ctl.DrawTextAt(10, 10, QStringLiteral("KAVO"), 0);
    l_int32 black = 0;
    pixCountPixels(ctl.Picture().pix(), &black, nullptr);
    EXPECT_GT(black, 50);
    EXPECT_EQ(ctl.PixelColor(5, 5), kWhite);
}
