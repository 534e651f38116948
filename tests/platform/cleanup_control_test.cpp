// The clean-up members of ImageControl: in place, undoable exactly, failures
// reported through ImagError without a change.
#include "cleanup_pages.h"
#include "platform/imaging/image_control.h"

#include <gtest/gtest.h>

using namespace kavo::imaging;
namespace tp = kavo::imaging::testpages;

namespace {

bool same(PIX* a, PIX* b)
{
    l_int32 eq = 0;
    pixEqual(a, b, &eq);
    return eq;
}

Image skewedPage(int dpiX, int dpiY)
{
    PixPtr p = tp::turned(tp::textPage(2500).get(), 2.0);
    pixSetResolution(p.get(), dpiX, dpiY);
    return Image(std::move(p));
}

}  // namespace

TEST(CleanupControl, OperatesInPlaceAndUndoLastRestoresExactly)
{
    ImageControl img;
    img.sethDIB(skewedPage(300, 200));
    const Image before = img.CopyDIB();
    img.StraightenBitonal(0.2, 50, 0xFFFFFF, false, 80);
    EXPECT_EQ(img.ImagError(), 0);
    EXPECT_FALSE(same(img.Picture().pix(), before.pix()));
    EXPECT_LT(std::fabs(tp::markAngle(img.Picture().pix())), 0.1);
    EXPECT_EQ(img.DpiX(), 300);
    EXPECT_EQ(img.DpiY(), 200);
    ASSERT_TRUE(img.UndoEnabled());
    img.UndoLast();
    EXPECT_TRUE(same(img.Picture().pix(), before.pix()));
    EXPECT_EQ(img.DpiX(), 300);
    EXPECT_EQ(img.DpiY(), 200);
    // One step only: a second UndoLast changes nothing.
    img.UndoLast();
    EXPECT_TRUE(same(img.Picture().pix(), before.pix()));

    // A grey page through two steps: undo takes back the last one.
    ImageControl grey;
    grey.sethDIB(Image(tp::asGrey(before.pix())));
    grey.RemoveBlackBorder(0.3f, 1);
    const Image afterBorder = grey.CopyDIB();
    grey.ChangeBrightness(-30);
    grey.UndoLast();
    EXPECT_TRUE(same(grey.Picture().pix(), afterBorder.pix()));

    // Switched off, undo keeps nothing.
    grey.setUndoEnabled(false);
    grey.ChangeContrast(20);
    const Image contrasted = grey.CopyDIB();
    grey.UndoLast();
    EXPECT_TRUE(same(grey.Picture().pix(), contrasted.pix()));
}

TEST(CleanupControl, FailuresSetImagErrorAndChangeNothing)
{
    ImageControl empty;
    EXPECT_THROW(empty.RemoveSpecks(), ImagingError);
    EXPECT_EQ(empty.ImagError(), ImagErr::NoImage);

    ImageControl grey;
    grey.sethDIB(Image(tp::asGrey(tp::textPage(1000).get())));
    grey.ChangeBrightness(10);  // an undo step to keep
    const Image held = grey.CopyDIB();
    EXPECT_THROW(grey.RemoveHoles(0, 0, 0, 0, 100, 10000, 80), ImagingError);  // bitonal pages only
    EXPECT_EQ(grey.ImagError(), ImagErr::BadArgument);
    EXPECT_THROW(grey.ChangeBrightness(101), ImagingError);
    EXPECT_TRUE(same(grey.Picture().pix(), held.pix()));
    // The undo step of the last change that worked is still there.
    grey.UndoLast();
    EXPECT_FALSE(same(grey.Picture().pix(), held.pix()));
    grey.ChangeContrast(5);
    EXPECT_EQ(grey.ImagError(), 0);
}

TEST(CleanupControl, BlankTestAndCleanAreaOnThePasteArea)
{
    ImageControl img;
    PixPtr dusty = tp::textPage(0, false);
    tp::sprinkle(dusty.get(), 200);
    img.sethDIB(Image(adopt(pixCopy(nullptr, dusty.get()))));
    img.DetectBlankPage(5, 20, 5, false);
    EXPECT_TRUE(img.IsBlankResult());
    EXPECT_TRUE(same(img.Picture().pix(), dusty.get()));  // the test changes nothing
    img.sethDIB(Image(tp::textPage(300)));
    img.DetectBlankPage(5, 20, 5, false);
    EXPECT_FALSE(img.IsBlankResult());

    // The band tool's speck cleaning: inside the paste area only.
    PixPtr page = tp::textPage(0, false);
    pixRasterop(page.get(), 500, 500, 10, 10, PIX_SET, nullptr, 0, 0);
    pixRasterop(page.get(), 1500, 500, 10, 10, PIX_SET, nullptr, 0, 0);
    img.sethDIB(Image(std::move(page)));
    img.SetPasteArea(true, 400, 400, 300, 300);
    img.CleanArea(40, 0, 90, 1);
    img.SetPasteArea(false, 0, 0, 0, 0);
    img.ConvertBitDepth(1, 0, 0);
    EXPECT_EQ(img.BitsPerPixel(), 1);
    EXPECT_EQ(tp::countInk(img.Picture().pix()), 100);  // the mark outside the area stays
}
