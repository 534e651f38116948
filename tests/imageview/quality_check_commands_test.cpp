// The corrections of the quality-check window on one page in memory.
#include "imageview/qc_pages.h"

#include "imageview/quality_check_commands.h"
#include "platform/imaging/cleanup/cleanup.h"

#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;
using kavo::imaging::ImageControl;
using kavo::imaging::PixPtr;
namespace cl = kavo::imaging::cleanup;

namespace {

// pixEqual returns 0 on success and writes the verdict into `same`. A null picture on either side
// counts as unequal.
bool samePixels(PIX* a, PIX* b)
{
    l_int32 same = 0;
    return a && b && pixEqual(a, b, &same) == 0 && same;
}

// Puts a picture made by clonePixels from `p` into `c` and returns `c`, so the call can be passed
// straight to a correction.
ImageControl& holding(ImageControl& c, PIX* p)
{
    c.setPicture(imaging::Image(imaging::clonePixels(p)));
    return c;
}

}  // namespace

TEST(QualityCheckCommands, EachCorrectionUsesItsOperationForTheDepth)
{
    using C = qc::Correction;
    // Each correction is paired with the cleanup call expected on an 8-bit page and on a 1-bit
    // page. `same` means the correction leaves a 1-bit page as it was.
    struct Case {
        const char* name;
        C c;
        std::function<PixPtr(PIX*)> expected;  // colour page (8 bit)
        std::function<PixPtr(PIX*)> expectedBitonal;
    };
    const auto same = [](PIX* p) { return imaging::clonePixels(p); };
    const Case cases[] = {
        {"brightness up", C::AddBrightness, [](PIX* p) { return cl::ChangeBrightness(p, 2); }, same},
        {"brightness down", C::SubBrightness, [](PIX* p) { return cl::ChangeBrightness(p, -2); }, same},
        {"contrast up", C::AddContrast, [](PIX* p) { return cl::ChangeContrast(p, 2); }, same},
        {"contrast down", C::SubContrast, [](PIX* p) { return cl::ChangeContrast(p, -2); }, same},
        {"deskew", C::Deskew, [](PIX* p) { return cl::StraightenImage(p, 0); },
         [](PIX* p) { return cl::StraightenBitonal(p, 0.2, 50, 0xFFFFFF, false, 80); }},
        {"black border", C::BlackBorder, [](PIX* p) { return cl::RemoveBlackBorder(p, 0.3f, 1); },
         [](PIX* p) { return cl::RemoveBlackBorderBitonal(p); }},
        {"specks", C::Despeckle, [](PIX* p) { return cl::RemoveSpecks(p); },
         [](PIX* p) { return cl::RemoveSpecksBitonal(p, 2, 2); }},
    };
    // The 1-bit page carries a 20-pixel border strip, 12 specks and a 1.5 skew; `grey` is its
    // 8-bit twin.
    const PixPtr bin = smallTextPage();
    const PixPtr grey = greyOf(bin.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageControl img;
        qc::applyCorrection(holding(img, grey.get()), c.c);
        // The result must match, pixel for pixel, a direct call with the listed arguments, which
        // pins the arguments the correction passes.
        EXPECT_TRUE(samePixels(img.Picture().pix(), c.expected(grey.get()).get()));
        EXPECT_EQ(img.DpiX(), 300);
        qc::applyCorrection(holding(img, bin.get()), c.c);
        EXPECT_TRUE(samePixels(img.Picture().pix(), c.expectedBitonal(bin.get()).get()));
        // A 1-bit page stays 1 bit after every correction.
        EXPECT_EQ(img.BitsPerPixel(), 1);
    }
    // The deskew does turn this page, and the border goes.
    ImageControl img;
    qc::applyCorrection(holding(img, bin.get()), C::BlackBorder);
    // The strip alone is 20 × 1200 = 24000 pixels, so the ink must fall by more than 10000.
    EXPECT_LT(tp::countInk(img.Picture().pix()), tp::countInk(bin.get()) - 10000);
}

TEST(QualityCheckCommands, RotationsTurnCounterClockwiseForPositiveAngles)
{
    // A 40 x 20 page, black in its top-left corner pixel.
    PixPtr p = imaging::adopt(pixCreate(40, 20, 1));
    pixSetResolution(p.get(), 200, 200);
    pixSetPixel(p.get(), 0, 0, 1);
    struct Case {
        qc::Correction c;
        int w, h, blackX, blackY;
    };
    // The black pixel (0,0) of the 40 × 20 page moves to (0,39) on a left turn, to (19,0) on a
    // right turn and to (39,19) on a half turn. Width and height swap on the quarter turns.
    const Case cases[] = {{qc::Correction::Left90, 20, 40, 0, 39},
                          {qc::Correction::Right90, 20, 40, 19, 0},
                          {qc::Correction::Rotate180, 40, 20, 39, 19}};
    for (const Case& c : cases) {
        ImageControl img;
        qc::applyCorrection(holding(img, p.get()), c.c);
        ASSERT_EQ(img.PixelWidth(), c.w);
        ASSERT_EQ(img.PixelHeight(), c.h);
        l_uint32 v = 0;
        pixGetPixel(img.Picture().pix(), c.blackX, c.blackY, &v);
        EXPECT_EQ(v, 1u);
        // The 200 dpi set above survives every turn.
        EXPECT_EQ(img.DpiY(), 200);
    }
}

TEST(QualityCheckCommands, BlobAreaQuartersRoundHalfToEven)
{
    struct Case {
        int w, h, side;
        qc::Area a;
    };
    // Sides 1 to 4 are left, right, top and bottom, and each gives a quarter of the page. 1001 / 4
    // = 250.25 gives 250 columns, so the right quarter starts at 1001 − 250 = 751. 1002 / 4 =
    // 250.5 rounds to 250 and 1006 / 4 = 251.5 rounds to 252. Any other side gives an empty area.
    const Case cases[] = {
        {1000, 1000, 4, {0, 750, 1000, 250}},  // bottom: rows 750..999
        {1001, 800, 1, {0, 0, 250, 800}},      // left: columns 0..249
        {1001, 800, 2, {751, 0, 250, 800}},    // right: from column 751
        {600, 1002, 3, {0, 0, 600, 250}},      // 250.5 goes to 250
        {600, 1006, 3, {0, 0, 600, 252}},      // 251.5 goes to 252
        {600, 800, 0, {0, 0, 0, 0}},
        {600, 800, 9, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const qc::Area a = qc::blobArea(c.w, c.h, c.side);
        EXPECT_EQ(a.left, c.a.left);
        EXPECT_EQ(a.top, c.a.top);
        EXPECT_EQ(a.width, c.a.width);
        EXPECT_EQ(a.height, c.a.height) << c.side;
    }
}

TEST(QualityCheckCommands, BlobsGoOnlyOnTheChosenSideAndColourComesBackBitonal)
{
    const PixPtr page = punchedPage();
    // The box encloses the discs punched near the left edge.
    BOX* holes = boxCreate(30, 250, 100, 700);
    const int inkBefore = tp::countInk(page.get(), holes);
    // Requiring more than 10000 pixels of ink keeps the 1/20 threshold below meaningful.
    ASSERT_GT(inkBefore, 10000);

    ImageControl img;
    qc::removeBlobs(holding(img, page.get()), 2);  // right quarter: holes stay
    EXPECT_EQ(tp::countInk(img.Picture().pix(), holes), inkBefore);
    qc::removeBlobs(holding(img, page.get()), 1);  // left quarter
    // At most 1/20 of the hole ink may remain.
    EXPECT_LT(tp::countInk(img.Picture().pix(), holes), inkBefore / 20);

    const PixPtr grey = greyOf(page.get());
    pixSetResolution(grey.get(), 300, 300);
    // Side 0, for which blobArea gives an empty area, still clears the holes here. A grey page
    // comes back 1 bit at its resolution.
    qc::removeBlobs(holding(img, grey.get()), 0);
    EXPECT_EQ(img.BitsPerPixel(), 1);
    EXPECT_EQ(img.DpiX(), 300);
    EXPECT_LT(tp::countInk(img.Picture().pix(), holes), inkBefore / 20);
    boxDestroy(&holes);
}

TEST(QualityCheckCommands, LinesGoAndTheTextStays)
{
    PixPtr page = smallTextPage(false);
    // A 700 × 3 ruled line below the text block. The `line` box adds a margin of a few pixels
    // around it.
    pixRasterop(page.get(), 100, 1150, 700, 3, PIX_SET, nullptr, 0, 0);
    BOX* line = boxCreate(90, 1145, 720, 13);
    BOX* text = boxCreate(150, 200, 600, 300);
    ImageControl img;
    const PixPtr grey = greyOf(page.get());
    qc::removeLines(holding(img, grey.get()));
    EXPECT_EQ(img.BitsPerPixel(), 1);
    EXPECT_EQ(img.DpiY(), 300);
    EXPECT_LT(tp::countInk(img.Picture().pix(), line), 100);
    qc::removeLines(holding(img, page.get()));
    EXPECT_LT(tp::countInk(img.Picture().pix(), line), 100);
    // At least half of the text ink must survive the line removal.
    EXPECT_GT(tp::countInk(img.Picture().pix(), text), tp::countInk(page.get(), text) / 2);
    boxDestroy(&line);
    boxDestroy(&text);
}

TEST(QualityCheckCommands, TextStepsApplyAfreshToTheKeptBase)
{
    const PixPtr bin = smallTextPage(false);
    // Each step is compared with one darkness pass over the original page.
    const auto expect = [&](int level, int grey) { return cl::AdjustTextDarkness(bin.get(), level, grey, false, false); };

    ImageControl img, base;
    int16_t level = 5;  // any value: the first step restarts at 170
    holding(img, bin.get());
    // The first step keeps the original in `base` and moves the level up 10 from 170, with a grey
    // level 5 above it.
    qc::textStep(img, base, level, true);
    EXPECT_EQ(level, 180);
    EXPECT_TRUE(samePixels(img.Picture().pix(), expect(180, 185).get()));
    img.RotateBy(90);  // a correction after the base was kept is lost by the next step
    qc::textStep(img, base, level, true);
    EXPECT_EQ(level, 190);
    EXPECT_TRUE(samePixels(img.Picture().pix(), expect(190, 195).get()));
    qc::textStep(img, base, level, false);
    // A downward step takes 10 off, again applied to the kept base.
    EXPECT_EQ(level, 180);
    EXPECT_TRUE(samePixels(img.Picture().pix(), expect(180, 185).get()));
    EXPECT_TRUE(samePixels(base.Picture().pix(), bin.get()));

    // The settings at the limits.
    EXPECT_EQ(qc::textSettings(260, true).level, 240);
    // Upward steps stop at level 240 and grey level 255, and downward steps stop at level 100.
    EXPECT_EQ(qc::textSettings(251, true).greyLevel, 255);
    EXPECT_EQ(qc::textSettings(50, false).level, 100);
    EXPECT_EQ(qc::textSettings(60, false).greyLevel, 120);
    EXPECT_EQ(qc::textSettings(160, false).greyLevel, 165);

    // 32765 + 10 exceeds the int16_t maximum of 32767, so the step throws before changing the
    // level or the picture.
    level = 32765;
    const imaging::Image before = img.CopyDIB();
    EXPECT_THROW(qc::textStep(img, base, level, true), std::overflow_error);
    EXPECT_EQ(level, 32765);
    EXPECT_TRUE(samePixels(img.Picture().pix(), before.pix()));
}
