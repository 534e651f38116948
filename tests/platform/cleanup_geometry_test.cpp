// Deskew, black border, binding holes, specks and the blank test, each on
// synthetic A4 pages at 300 dpi, with the result measured.
#include "cleanup_pages.h"
#include "platform/imaging/cleanup/cleanup.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kavo::imaging;
using namespace kavo::imaging::cleanup;
namespace tp = kavo::imaging::testpages;

namespace {

enum class Depth { Bitonal, Grey, Colour };
const char* name(Depth d) { return d == Depth::Bitonal ? "1-bit" : d == Depth::Grey ? "grey" : "colour"; }

PixPtr inDepth(PIX* bin, Depth d)
{
    switch (d) {
    case Depth::Bitonal: return adopt(pixCopy(nullptr, bin));
    case Depth::Grey: return tp::asGrey(bin);
    default: return tp::asColour(bin);
    }
}

// The deskew the page commands run for a page of this depth.
PixPtr deskew(PIX* p)
{
    // 1-bit pages take the bitonal deskew with the same arguments the control test and
    // ArgumentsOfTheBitonalDeskew use; 8- and 32-bit pages go to StraightenImage.
    return pixGetDepth(p) == 1 ? StraightenBitonal(p, 0.2, 50, 0xFFFFFF, false, 80) : StraightenImage(p, 0);
}

// The text block of tp::textPage(), with a few pixels round it.
BOX* textBox()
{
    // The page is drawn without the registration squares, so the clipped foreground box covers the
    // text block alone.
    PixPtr text = tp::textPage(4000, false);
    BOX* fg = nullptr;
    pixClipBoxToForeground(text.get(), nullptr, nullptr, &fg);
    // Negative left and top deltas with positive right and bottom ones grow each side by 4 pixels;
    // the caller owns the returned box and must destroy it.
    BOX* grown = boxAdjustSides(nullptr, fg, -4, 4, -4, 4);
    boxDestroy(&fg);
    return grown;
}

}  // namespace

TEST(CleanupDeskew, TextPagesComeBackWithinATenthOfADegree)
{
    PixPtr straight = tp::textPage();
    // Both squares sit on row kMarkY, so a straight page measures exactly 0; markAngle returns NaN
    // when it finds no pair, which fails this assertion and stops the test.
    ASSERT_NEAR(tp::markAngle(straight.get()), 0.0, 1e-6);
    for (Depth d : {Depth::Bitonal, Depth::Grey, Depth::Colour}) {
        PixPtr page = inDepth(straight.get(), d);
        // Angles of both signs, the smallest 0.3, above the 0.2 floor that deskew passes to the
        // bitonal path.
        for (double angle : {0.3, -0.3, 1.0, -2.5, 4.0, -7.0, 7.0}) {
            PixPtr skewed = tp::turned(page.get(), angle);
            const double before = tp::markAngle(skewed.get());
            // This first checks that turned() produced the skew the marks show. Only magnitudes
            // are compared, so the check does not depend on which direction counts as positive.
            ASSERT_NEAR(std::fabs(before), std::fabs(angle), 0.05) << name(d) << " " << angle;
            PixPtr fixed = deskew(skewed.get());
            ASSERT_TRUE(fixed) << name(d) << " " << angle;
            const double left = tp::markAngle(fixed.get());
            EXPECT_LT(std::fabs(left), 0.1) << name(d) << " turned by " << angle << " left at " << left;
            // The canvas is not grown, so the width stays 2480.
            EXPECT_EQ(pixGetWidth(fixed.get()), tp::kWidth);
            EXPECT_EQ(pixGetDepth(fixed.get()), pixGetDepth(skewed.get()));
        }
    }
}

TEST(CleanupDeskew, CornersComeInWhite)
{
    PixPtr page = tp::textPage();
    for (Depth d : {Depth::Bitonal, Depth::Grey, Depth::Colour}) {
        PixPtr skewed = tp::turned(inDepth(page.get(), d).get(), 4.0);
        PixPtr fixed = deskew(skewed.get());
        ASSERT_TRUE(fixed);
        // Every corner of the straightened page is paper-white for 20 pixels.
        for (auto [x, y] : {std::pair{0, 0}, {tp::kWidth - 20, 0}, {0, tp::kHeight - 20}, {tp::kWidth - 20, tp::kHeight - 20}}) {
            BOX* b = boxCreate(x, y, 20, 20);
            // countInk thresholds grey and colour pages at 128, so paper-white here means lighter
            // than 128, not exactly 255.
            EXPECT_EQ(tp::countInk(fixed.get(), b), 0) << name(d) << " corner " << x << "," << y;
            boxDestroy(&b);
        }
    }
}

TEST(CleanupDeskew, PagesWithoutTextLinesAreNotTurned)
{
    PixPtr blank = tp::textPage(0, false);
    PixPtr photo = tp::photoPage();
    PixPtr photoColour = adopt(pixConvertTo32(photo.get()));
    // Dithering makes a 1-bit photo, so the bitonal path is also tested on dots that form no
    // lines.
    PixPtr photoDithered = adopt(pixDitherToBinary(photo.get()));
    for (PIX* p : {blank.get(), photo.get(), photoColour.get(), photoDithered.get()}) {
        PixPtr fixed = pixGetDepth(p) == 1 ? StraightenBitonal(p, 0.2, 50, 0xFFFFFF, false, 80) : StraightenImage(p, 0);
        ASSERT_TRUE(fixed);
        l_int32 same = 0;
        pixEqual(p, fixed.get(), &same);
        // Exact equality: the page must be neither turned nor altered in any other way.
        EXPECT_TRUE(same) << "depth " << pixGetDepth(p);
    }
}

TEST(CleanupDeskew, ArgumentsOfTheBitonalDeskew)
{
    PixPtr skewed = tp::turned(tp::textPage().get(), 3.0);
    // Below the smallest angle: left as it is.
    PixPtr slight = tp::turned(tp::textPage().get(), 0.15);
    PixPtr kept = StraightenBitonal(slight.get(), 0.2, 50, 0xFFFFFF, false, 80);
    l_int32 same = 0;
    pixEqual(kept.get(), slight.get(), &same);
    EXPECT_TRUE(same);
    // A dark fill colour brings in black corners; a grown canvas holds the whole page.
    PixPtr black = StraightenBitonal(skewed.get(), 0.2, 50, 0x000000, false, 80);
    l_uint32 v = 0;
    pixGetPixel(black.get(), 0, 0, &v);
    // In a 1-bit Leptonica image 1 is black; at 3 degrees pixel (0,0) lies outside the turned page
    // and takes the fill colour.
    EXPECT_EQ(v, 1u);
    PixPtr grown = StraightenBitonal(skewed.get(), 0.2, 50, 0xFFFFFF, true, 80);
    EXPECT_GT(pixGetWidth(grown.get()), tp::kWidth);
    EXPECT_GT(pixGetHeight(grown.get()), tp::kHeight);
    EXPECT_LT(std::fabs(tp::markAngle(grown.get())), 0.1);
    // A confidence nothing reaches leaves the page alone.
    PixPtr unsure = StraightenBitonal(skewed.get(), 0.2, 30000, 0xFFFFFF, false, 80);
    pixEqual(unsure.get(), skewed.get(), &same);
    EXPECT_TRUE(same);
}

TEST(CleanupBorder, LidFramesGoAndTheTextStays)
{
    struct Case { double l, t, r, b; };
    // Percent of the page per side; for {3, 2, 5, 1} frame() paints 74 pixels left, 70 top, 124
    // right and 35 bottom. The widest, 5 %, reaches x 124 and y 175, short of the text at 300 and
    // 420.
    const Case cases[] = {{3, 2, 5, 1}, {1, 1, 1, 1}, {5, 5, 5, 5}, {4, 0, 0, 3}, {0, 2.5, 0, 0}};
    PixPtr text = tp::textPage();
    BOX* tb = textBox();
    for (const Case& c : cases) {
        PixPtr framed = adopt(pixCopy(nullptr, text.get()));
        tp::frame(framed.get(), c.l, c.t, c.r, c.b);
        for (Depth d : {Depth::Bitonal, Depth::Grey, Depth::Colour}) {
            PixPtr page = inDepth(framed.get(), d);
            std::vector<PixPtr> results;
            if (d == Depth::Bitonal) {
                results.push_back(RemoveBlackBorderBitonal(page.get()));
            } else {
                results.push_back(RemoveBlackBorder(page.get(), 0.3f, 1));  // scan time, quality window
                results.push_back(RemoveBlackBorder(page.get(), 0.9f, 2));  // page view
            }
            for (const PixPtr& out : results) {
                ASSERT_TRUE(out);
                // No ink left outside the text block and the marks, none changed inside.
                const int inkAll = tp::countInk(out.get());
                const int inkText = tp::countInk(out.get(), tb);
                // Only the two 16 x 16 registration squares, 512 pixels, lie outside the text box.
                // The tolerance of a quarter, 128 pixels, allows for the blur of the grey and
                // colour versions.
                const int marks = 2 * tp::kMarkSize * tp::kMarkSize;
                EXPECT_NEAR(inkAll - inkText, marks, marks / 4) << name(d) << " frame " << c.l << "/" << c.t << "/" << c.r << "/" << c.b;
                // The result is compared with the framed input, so the text block must be
                // untouched pixel for pixel.
                EXPECT_EQ(tp::inkChanged(out.get(), page.get(), tb), 0) << name(d);
            }
        }
    }
    // One box serves every case and is freed once after the loop.
    boxDestroy(&tb);
}

TEST(CleanupBorder, ModeTwoPaintsTheBorderInThePaperColour)
{
    PixPtr framed = tp::textPage();
    tp::frame(framed.get(), 3, 3, 3, 3);
    PixPtr colour = tp::asColour(framed.get());
    PixPtr white = RemoveBlackBorder(colour.get(), 0.3f, 1);
    PixPtr paper = RemoveBlackBorder(colour.get(), 0.3f, 2);
    l_uint32 w = 0, p = 0;
    // Column 10 lies inside the 74-pixel left frame, so this pixel was border.
    pixGetPixel(white.get(), 10, 1500, &w);
    pixGetPixel(paper.get(), 10, 1500, &p);
    l_int32 r, g, b;
    extractRGBValues(w, &r, &g, &b);
    EXPECT_EQ(r + g + b, 3 * 255);
    extractRGBValues(p, &r, &g, &b);
    // Mode 2 gives roughly the tinted paper of asColour (238, 226, 188), within 3 levels per
    // channel.
    EXPECT_NEAR(r, 238, 3);
    EXPECT_NEAR(b, 188, 3);
}

TEST(CleanupHoles, PunchedHolesGoOnTheChosenStripAndNoCharacterIs)
{
    PixPtr text = tp::textPage();
    const int W = tp::kWidth, H = tp::kHeight;
    const std::vector<int> ys = {H / 4, H / 2, 3 * H / 4};
    // The strips of the page view (sixths) and their hole positions.
    struct Case { int x, y, w, h, holeX; bool vertical; };
    // For the A4 size this gives sw = 413 (2480 / 6 = 413.3) and sh = 585 (3508 / 6 = 584.7).
    const int sw = int(std::nearbyint(W / 6.0)), sh = int(std::nearbyint(H / 6.0));
    // Holes at x 120 and 2360 with radius 36 lie wholly inside the left strip (0 to 413) and the
    // right strip (2067 to 2480).
    const Case cases[] = {{0, 0, sw, H, 120, true}, {W - sw, 0, sw, H, W - 120, true}};
    for (const Case& c : cases) {
        PixPtr page = adopt(pixCopy(nullptr, text.get()));
        tp::punch(page.get(), c.holeX, ys, 36);  // 6 mm holes
        const int holeInk = tp::countInk(page.get()) - tp::countInk(text.get());
        // A disc of radius 36 covers about 4 070 pixels, so at least 3 500 new pixels per hole
        // shows that the three discs mostly fell on paper.
        ASSERT_GT(holeInk, 3 * 3500);
        PixPtr out = RemoveHoles(page.get(), c.x, c.y, c.w, c.h, 100, 10000, 80);
        ASSERT_TRUE(out);
        // Every hole pixel is white again and the text, which reaches into the left strip, is as it was.
        EXPECT_EQ(tp::inkChanged(out.get(), text.get()), 0) << "strip at " << c.x;
    }
    // Holes along the top edge, removed on the top strip.
    PixPtr page = adopt(pixCopy(nullptr, text.get()));
    // Holes at y 130 reach down to 166, inside the top strip of 585 rows and above the squares at
    // 300.
    for (int x : {W / 4, W / 2, 3 * W / 4}) tp::punch(page.get(), x, {130}, 36);
    PixPtr top = RemoveHoles(page.get(), 0, 0, W, sh, 100, 10000, 80);
    EXPECT_EQ(tp::inkChanged(top.get(), text.get()), 0);
    // The whole page (all four zero) also works; a strip elsewhere leaves the holes.
    PixPtr whole = RemoveHoles(page.get(), 0, 0, 0, 0, 100, 10000, 80);
    EXPECT_EQ(tp::inkChanged(whole.get(), text.get()), 0);
    // The bottom strip starts at row 2923, far from holes at row 130, so the output must equal the
    // punched page.
    PixPtr bottom = RemoveHoles(page.get(), 0, H - sh, W, sh, 100, 10000, 80);
    EXPECT_EQ(tp::inkChanged(bottom.get(), page.get()), 0);
}

TEST(CleanupHoles, TheQualityWindowsBlobCleaningOnAQuarter)
{
    PixPtr text = tp::textPage();
    PixPtr page = adopt(pixCopy(nullptr, text.get()));
    // The rows 877, 1754 and 2631 are H/4, H/2 and 3H/4; the strip is the left 620 columns.
    tp::punch(page.get(), 120, {877, 1754, 2631}, 36);
    PixPtr out = CleanBlobs(page.get(), 0, 0, tp::kWidth / 4, tp::kHeight, 200, 1000, 50);
    ASSERT_TRUE(out);
    EXPECT_EQ(tp::inkChanged(out.get(), text.get()), 0);
}

TEST(CleanupSpecks, LoneDotsGoAndTheDotsOfTheTextStay)
{
    PixPtr text = tp::textPage();
    // The text has marks a despeckler could mistake: dots of "i" and full stops, 3 to 6 pixels.
    BOXA* boxes = pixConnCompBB(text.get(), 8);
    int dots = 0;
    for (int i = 0; i < boxaGetCount(boxes); ++i) {
        l_int32 x, y, w, h;
        boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
        // Components no larger than 6 x 6 are counted as dots; each must be longer than 2 pixels
        // on one side.
        if (w <= 6 && h <= 6) {
            ++dots;
            EXPECT_GT(std::max(w, h), 2);
        }
    }
    boxaDestroy(&boxes);
    // More than 100 such dots makes sure a despeckler that is too eager would visibly fail.
    ASSERT_GT(dots, 100);

    PixPtr dirty = adopt(pixCopy(nullptr, text.get()));
    const auto specks = tp::sprinkle(dirty.get(), 600);
    // Each speck is 1 or 4 pixels, so 600 specks change at least 600 pixels.
    ASSERT_GT(tp::inkChanged(dirty.get(), text.get()), 600);
    PixPtr clean = RemoveSpecksBitonal(dirty.get(), 2, 2);
    ASSERT_TRUE(clean);
    EXPECT_EQ(tp::inkChanged(clean.get(), text.get()), 0);

    for (Depth d : {Depth::Grey, Depth::Colour}) {
        PixPtr page = inDepth(text.get(), d);
        PixPtr specked = inDepth(dirty.get(), d);
        PixPtr out = RemoveSpecks(specked.get());
        ASSERT_TRUE(out);
        // Ink of the text unchanged; every speck back to paper.
        EXPECT_LE(tp::inkChanged(out.get(), page.get()), 0) << name(d);
        PixPtr grey = pixGetDepth(out.get()) == 32 ? adopt(pixConvertRGBToLuminance(out.get())) : adopt(pixClone(out.get()));
        int darkSpecks = 0;
        for (auto [x, y] : specks) {
            l_uint32 v = 0;
            pixGetPixel(grey.get(), x, y, &v);
            // A speck counts as left over below 180, a stricter bar than the 128 used by inkOf.
            darkSpecks += v < 180;
        }
        EXPECT_EQ(darkSpecks, 0) << name(d);
    }
}

namespace {
// IsBlankPage's steps: to 1 bit by method 1, the margins cut, the test.
bool isBlankPage(PIX* p)
{
    PixPtr bin = pixGetDepth(p) == 1 ? adopt(pixClone(p)) : ConvertBitDepth(p, 1, 1, 0);
    // The box starts at (50, 50) and is 300 narrower and shorter, so 50 pixels are cut on the left
    // and top and 250 on the right and bottom.
    BOX* b = boxCreate(50, 50, pixGetWidth(bin.get()) - 300, pixGetHeight(bin.get()) - 300);
    PixPtr cut = adopt(pixClipRectangle(bin.get(), b, nullptr));
    boxDestroy(&b);
    // value() throws when DetectBlankPage gives no result, which fails the test instead of
    // counting as not blank.
    return DetectBlankPage(cut.get(), 5, 20, 5, false).value();
}
}  // namespace

TEST(CleanupBlank, DustIsBlankALineOfTextIsNotABorderedEmptyPageIs)
{
    PixPtr dusty = tp::textPage(0, false);
    tp::sprinkle(dusty.get(), 400);
    // A few bigger bits of dust, 3 x 3 and 4 x 4.
    for (int i = 0; i < 6; ++i) pixRasterop(dusty.get(), 400 + 250 * i, 700 + 300 * i, 3 + i % 2, 3 + i % 2, PIX_SET, nullptr, 0, 0);

    PixPtr line = tp::textPage(0, false);
    L_BMF* bmf = bmfCreate(nullptr, 10);
    pixSetTextline(line.get(), bmf, "Page 12 of the council minutes.", 1, 900, 1800, nullptr, nullptr);
    bmfDestroy(&bmf);

    PixPtr bordered = tp::textPage(0, false);
    tp::frame(bordered.get(), 4, 3, 5, 2);
    tp::sprinkle(bordered.get(), 100);

    struct Case { const char* what; PIX* page; bool blank; };
    const Case cases[] = {{"white page with dust", dusty.get(), true},
                          {"one short line", line.get(), false},
                          {"bordered page without content", bordered.get(), true}};
    for (const Case& c : cases)
        for (Depth d : {Depth::Bitonal, Depth::Grey, Depth::Colour}) {
            PixPtr page = inDepth(c.page, d);
            EXPECT_EQ(isBlankPage(page.get()), c.blank) << c.what << ", " << name(d);
            if (d == Depth::Bitonal) continue;
            // Noise of sigma 8 goes onto the converted copy after the clean check. addNoise only
            // writes 8- and 32-bit pages, which is why 1-bit is skipped.
            tp::addNoise(page.get(), 8);
            EXPECT_EQ(isBlankPage(page.get()), c.blank) << c.what << ", noisy " << name(d);
        }
    // Counting the border as content makes the bordered page not blank.
    EXPECT_EQ(DetectBlankPage(bordered.get(), 0, 20, 5, false), std::optional<bool>(true));
    EXPECT_EQ(DetectBlankPage(bordered.get(), 0, 20, 5, true), std::optional<bool>(false));
}
