// Guards for the clean-up operations that are computed in fewer passes than
// the straightforward Leptonica calls: on realistic pages (text in several
// sizes, a ruled table, a stamp, speckle, slight skew, tinted paper with
// scanner noise) each gives the same pixels as those calls, which are kept
// here as the reference.
#include "../../bench/sample_pages.h"
#include "cleanup_pages.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace kavo::imaging;
using namespace kavo::imaging::cleanup;
namespace tp = kavo::imaging::testpages;

namespace {

// The lower part of the sample page (the table, the closing text, the stamp
// and the page number) as a colour and a grey scan; made once.
struct Scans {
    PixPtr colour, grey;
    Scans()
    {
        PixPtr page = kavo::bench::colourPage(7);
        BOX* part = boxCreate(0, 1700, kavo::bench::kPageW, kavo::bench::kPageH - 1700);
        colour = adopt(pixClipRectangle(page.get(), part, nullptr));
        boxDestroy(&part);
        grey = adopt(pixConvertRGBToLuminance(colour.get()));
    }
};
const Scans& scans()
{
    static const Scans s;
    return s;
}

// Number of pixels whose value differs (all channels of a colour pixel).
int differing(PIX* a, PIX* b)
{
    if (!a || !b || pixGetWidth(a) != pixGetWidth(b) || pixGetHeight(a) != pixGetHeight(b) ||
        pixGetDepth(a) != pixGetDepth(b))
        return -1;
    const int w = pixGetWidth(a), h = pixGetHeight(a), d = pixGetDepth(a);
    int n = 0;
    for (int y = 0; y < h; ++y) {
        const l_uint32* la = pixGetData(a) + size_t(y) * pixGetWpl(a);
        const l_uint32* lb = pixGetData(b) + size_t(y) * pixGetWpl(b);
        for (int x = 0; x < w; ++x)
            if (d == 32 ? (la[x] >> 8) != (lb[x] >> 8) : GET_DATA_BYTE(la, x) != GET_DATA_BYTE(lb, x)) ++n;
    }
    return n;
}

// Sharpening as Leptonica's unsharp mask, kept only where it changes some
// channel by more than the threshold.
PixPtr referenceSharpen(PIX* page, int strength, int threshold)
{
    PixPtr sharp = adopt(pixUnsharpMasking(page, 1, strength / 10.0f));
    if (threshold <= 0) return sharp;
    PixPtr diff = adopt(pixAbsDifference(page, sharp.get()));
    PixPtr grey = pixGetDepth(diff.get()) == 32 ? adopt(pixConvertRGBToGrayMinMax(diff.get(), L_CHOOSE_MAX))
                                                 : std::move(diff);
    PixPtr mask = adopt(pixThresholdToBinary(grey.get(), std::min(threshold + 1, 256)));
    pixInvert(mask.get(), mask.get());
    PixPtr out = adopt(pixCopy(nullptr, page));
    pixCombineMasked(out.get(), sharp.get(), mask.get());
    return out;
}

// Background fading pixel by pixel: the page divided by its paper (tile by
// tile, or by one paper level per channel), blended with the page by the
// channel's percentage.
PixPtr referenceFade(PIX* page, int local, int red, int green, int blue)
{
    const int d = pixGetDepth(page);
    PixPtr flat;
    int paper[3] = {255, 255, 255};
    if (local == 1) {
        flat = adopt(pixBackgroundNorm(page, nullptr, nullptr, 128, 128, 100, 50, 255, 2, 2));
    } else if (d == 8) {
        paper[0] = detail::paperLevel(page);
    } else {
        for (int k = 0; k < 3; ++k) {
            PixPtr channel = adopt(pixGetRGBComponent(page, k == 0 ? COLOR_RED : k == 1 ? COLOR_GREEN : COLOR_BLUE));
            paper[k] = detail::paperLevel(channel.get());
        }
    }
    auto flatten = [&](int v, int k) { return std::min(255, (v * 255 + paper[k] / 2) / paper[k]); };
    auto blend = [](int a, int b, int pct) { return a + ((b - a) * pct + (b >= a ? 50 : -50)) / 100; };
    PixPtr out = adopt(pixCopy(nullptr, page));
    for (int y = 0; y < pixGetHeight(out.get()); ++y) {
        l_uint32* ol = pixGetData(out.get()) + size_t(y) * pixGetWpl(out.get());
        const l_uint32* fl = flat ? pixGetData(flat.get()) + size_t(y) * pixGetWpl(flat.get()) : nullptr;
        for (int x = 0; x < pixGetWidth(out.get()); ++x) {
            if (d == 8) {
                const int v = GET_DATA_BYTE(ol, x);
                SET_DATA_BYTE(ol, x, blend(v, fl ? int(GET_DATA_BYTE(fl, x)) : flatten(v, 0), red));
                continue;
            }
            l_int32 r, g, b, fr, fg, fb;
            extractRGBValues(ol[x], &r, &g, &b);
            if (fl)
                extractRGBValues(fl[x], &fr, &fg, &fb);
            else
                fr = flatten(r, 0), fg = flatten(g, 1), fb = flatten(b, 2);
            composeRGBPixel(blend(r, fr, red), blend(g, fg, green), blend(b, fb, blue), &ol[x]);
        }
    }
    return out;
}

// Round marks removed window by window: the largest 8-connected piece of
// ink in a window round each core that survives an opening by a brick of
// half the smallest side, if it is not cut by the window's edge and is
// round and full enough.
PixPtr referenceRoundMarks(PIX* src1, BOX* region, double minArea, double maxArea, double minFillPercent)
{
    PixPtr out = adopt(pixCopy(nullptr, src1));
    l_int32 rx = 0, ry = 0, rw = 0, rh = 0;
    boxGetGeometry(region, &rx, &ry, &rw, &rh);
    PixPtr part = adopt(pixClipRectangle(src1, region, nullptr));
    const double minSide = std::floor(std::sqrt(minArea));
    const double maxSide = std::ceil(std::sqrt(maxArea * 4 / M_PI / std::max(minFillPercent, 1.0) * 100.0));
    const int k = std::max(1, int(minSide) / 2);
    PixPtr cores = adopt(pixOpenBrick(nullptr, part.get(), k, k));
    BOXA* boxes = pixConnCompBB(cores.get(), 8);
    const int pw = pixGetWidth(part.get()), ph = pixGetHeight(part.get());
    for (int i = 0; i < boxaGetCount(boxes); ++i) {
        l_int32 cx0, cy0, cw0, ch0;
        boxaGetBoxGeometry(boxes, i, &cx0, &cy0, &cw0, &ch0);
        if (std::max(cw0, ch0) > maxSide) continue;
        const int wx = std::max(0, cx0 - k - 2), wy = std::max(0, cy0 - k - 2);
        const int wx1 = std::min(pw, cx0 + cw0 + k + 2), wy1 = std::min(ph, cy0 + ch0 + k + 2);
        BOX* wb = boxCreate(wx, wy, wx1 - wx, wy1 - wy);
        PixPtr win = adopt(pixClipRectangle(part.get(), wb, nullptr));
        boxDestroy(&wb);
        PIXA* pixa = nullptr;
        BOXA* comps = pixConnComp(win.get(), &pixa, 8);
        int best = -1, bestCount = 0;
        for (int c = 0; c < pixaGetCount(pixa); ++c) {
            PIX* cp = pixaGetPix(pixa, c, L_CLONE);
            l_int32 cnt = 0;
            pixCountPixels(cp, &cnt, nullptr);
            pixDestroy(&cp);
            if (cnt > bestCount) {
                bestCount = cnt;
                best = c;
            }
        }
        if (best >= 0) {
            l_int32 x, y, bw, bh;
            pixaGetBoxGeometry(pixa, best, &x, &y, &bw, &bh);
            const bool cut = (x == 0 && wx > 0) || (y == 0 && wy > 0) || (x + bw == wx1 - wx && wx1 < pw) ||
                             (y + bh == wy1 - wy && wy1 < ph);
            const int side = std::max(bw, bh);
            PIX* mark = pixaGetPix(pixa, best, L_CLONE);
            const int c = std::max(1, side * 12 / 100);
            l_int32 cornerInk = 0;
            for (auto [qx, qy] : {std::pair{0, 0}, {bw - c, 0}, {0, bh - c}, {bw - c, bh - c}}) {
                BOX* q = boxCreate(qx, qy, c, c);
                l_int32 kq = 0;
                pixCountPixelsInRect(mark, q, &kq, nullptr);
                boxDestroy(&q);
                cornerInk += kq;
            }
            const double disc = M_PI / 4.0 * double(side) * side;
            if (!cut && side >= minSide && side <= maxSide && side <= 2 * std::min(bw, bh) && bestCount >= minArea &&
                bestCount <= maxArea && bestCount >= disc * minFillPercent / 100.0 && cornerInk <= c * c / 2)
                pixRasterop(out.get(), rx + wx + x, ry + wy + y, bw, bh, PIX_DST & PIX_NOT(PIX_SRC), mark, 0, 0);
            pixDestroy(&mark);
        }
        boxaDestroy(&comps);
        pixaDestroy(&pixa);
    }
    boxaDestroy(&boxes);
    return out;
}

// Lines found as the morphology says it: places on a copy reduced four
// times (gaps bridged, long runs kept by an opening), then in a window round
// each place at full size gaps bridged by a closing and runs of the line's
// length kept by an opening, each piece judged by its ink and shape.
PixPtr referenceLinesOf(PIX* page, bool horizontal, int length, int maxThickness, int maxGap, double minRatio)
{
    const int gap = maxGap + 1;
    PixPtr bridged = horizontal ? adopt(pixCloseSafeCompBrick(nullptr, page, gap, 1))
                                : adopt(pixCloseSafeCompBrick(nullptr, page, 1, gap));
    PixPtr runs = horizontal ? adopt(pixOpenCompBrick(nullptr, bridged.get(), length, 1))
                             : adopt(pixOpenCompBrick(nullptr, bridged.get(), 1, length));
    PIXA* pixa = nullptr;
    BOXA* boxes = pixConnComp(runs.get(), &pixa, 8);
    PixPtr out = adopt(pixCreateTemplate(runs.get()));
    for (int i = 0; i < pixaGetCount(pixa); ++i) {
        l_int32 x, y, w, h;
        pixaGetBoxGeometry(pixa, i, &x, &y, &w, &h);
        const int len = horizontal ? w : h;
        PixPtr c = adopt(pixaGetPix(pixa, i, L_COPY));
        l_int32 bridgedCount = 0, inkCount = 0;
        pixCountPixels(c.get(), &bridgedCount, nullptr);
        pixRasterop(c.get(), 0, 0, w, h, PIX_SRC & PIX_DST, page, x, y);
        pixCountPixels(c.get(), &inkCount, nullptr);
        const double thickness = double(bridgedCount) / std::max(len, 1);
        if (inkCount >= 0.8 * bridgedCount && thickness <= maxThickness && len >= minRatio * thickness)
            pixRasterop(out.get(), x, y, w, h, PIX_SRC | PIX_DST, c.get(), 0, 0);
    }
    boxaDestroy(&boxes);
    pixaDestroy(&pixa);
    return out;
}

PixPtr referenceCleanLines(PIX* page, int minLength, int maxThickness, int directions, int maxGap, double minRatio)
{
    const int length = std::max(2, int(std::lround(minLength / 25.4 * 300)));
    PixPtr out = adopt(pixCopy(nullptr, page));
    PixPtr reduced = adopt(pixReduceRankBinaryCascade(page, 1, 1, 0, 0));
    const int W = pixGetWidth(page), H = pixGetHeight(page);
    const int margin = maxGap + 8;
    for (const bool horizontal : {true, false}) {
        if ((horizontal && directions == 3) || (!horizontal && directions == 2)) continue;
        const int g = maxGap / 4 + 2, l = std::max(2, length / 4 - 2);
        PixPtr bridged = horizontal ? adopt(pixCloseSafeBrick(nullptr, reduced.get(), g, 1))
                                    : adopt(pixCloseSafeBrick(nullptr, reduced.get(), 1, g));
        PixPtr runs = horizontal ? adopt(pixOpenBrick(nullptr, bridged.get(), l, 1))
                                 : adopt(pixOpenBrick(nullptr, bridged.get(), 1, l));
        BOXA* places = pixConnCompBB(runs.get(), 8);
        for (int i = 0; i < boxaGetCount(places); ++i) {
            l_int32 x, y, w, h;
            boxaGetBoxGeometry(places, i, &x, &y, &w, &h);
            const int x0 = std::max(0, 4 * x - margin), y0 = std::max(0, 4 * y - margin);
            const int x1 = std::min(W, 4 * (x + w) + margin), y1 = std::min(H, 4 * (y + h) + margin);
            BOX* b = boxCreate(x0, y0, x1 - x0, y1 - y0);
            PixPtr part = adopt(pixClipRectangle(page, b, nullptr));
            boxDestroy(&b);
            PixPtr lines = referenceLinesOf(part.get(), horizontal, length, maxThickness, maxGap, minRatio);
            pixRasterop(out.get(), x0, y0, x1 - x0, y1 - y0, PIX_DST & PIX_NOT(PIX_SRC), lines.get(), 0, 0);
        }
        boxaDestroy(&places);
    }
    return out;
}

}  // namespace

TEST(CleanupSameResults, SharpenTextEqualsLeptonicasUnsharpMask)
{
    struct Case {
        int strength, threshold;
    };
    for (const Case c : {Case{4, 0}, Case{1, 0}, Case{10, 0}, Case{4, 3}, Case{7, 20}, Case{10, 255}}) {
        for (PIX* page : {scans().grey.get(), scans().colour.get()}) {
            const std::string what = std::to_string(pixGetDepth(page)) + " bpp, strength " +
                                     std::to_string(c.strength) + ", threshold " + std::to_string(c.threshold);
            PixPtr ours = SharpenText(page, int16_t(c.strength), c.threshold);
            PixPtr reference = referenceSharpen(page, c.strength, c.threshold);
            ASSERT_TRUE(ours) << what;
            EXPECT_EQ(differing(ours.get(), reference.get()), 0) << what;
            EXPECT_EQ(pixGetXRes(ours.get()), kavo::bench::kPageDpi) << what;
        }
    }
    // Pieces too small for a whole 3 x 3 block anywhere, and odd widths.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {3, 3}, {7, 2}, {2, 7}, {33, 5}}) {
        BOX* box = boxCreate(1610, 1300, w, h);  // on the stamp
        PixPtr colour = adopt(pixClipRectangle(scans().colour.get(), box, nullptr));
        boxDestroy(&box);
        PixPtr grey = adopt(pixConvertRGBToLuminance(colour.get()));
        for (PIX* page : {grey.get(), colour.get()}) {
            const std::string what = std::to_string(w) + " x " + std::to_string(h) + ", " +
                                     std::to_string(pixGetDepth(page)) + " bpp";
            PixPtr ours = SharpenText(page, 10, 0);
            PixPtr reference = referenceSharpen(page, 10, 0);
            ASSERT_TRUE(ours) << what;
            EXPECT_EQ(differing(ours.get(), reference.get()), 0) << what;
        }
    }
}

TEST(CleanupSameResults, FadeBackgroundEqualsThePixelByPixelBlend)
{
    struct Case {
        int local, red, green, blue;
    };
    for (const Case c : {Case{1, 100, 100, 100}, Case{1, 30, 60, 90}, Case{1, 0, 0, 0}, Case{0, 100, 100, 100},
                         Case{0, 50, 20, 80}}) {
        for (PIX* page : {scans().grey.get(), scans().colour.get()}) {
            const std::string what = std::to_string(pixGetDepth(page)) + " bpp, local " + std::to_string(c.local) +
                                     ", " + std::to_string(c.red) + "/" + std::to_string(c.green) + "/" +
                                     std::to_string(c.blue) + " %";
            PixPtr ours = FadeBackground(page, int16_t(c.local), int16_t(c.red), int16_t(c.green), int16_t(c.blue));
            PixPtr reference = referenceFade(page, c.local, c.red, c.green, c.blue);
            ASSERT_TRUE(ours) << what;
            EXPECT_EQ(differing(ours.get(), reference.get()), 0) << what;
            EXPECT_EQ(pixGetXRes(ours.get()), kavo::bench::kPageDpi) << what;
        }
    }
}

TEST(CleanupSameResults, AreaMapRotationEqualsLeptonicas)
{
    // An odd-sized piece with the stamp, table rules and text, for both depths.
    BOX* box = boxCreate(1101, 601, 1201, 901);
    PixPtr colour = adopt(pixClipRectangle(scans().colour.get(), box, nullptr));
    boxDestroy(&box);
    PixPtr grey = adopt(pixConvertRGBToLuminance(colour.get()));
    for (const float angle : {0.0087f, -0.0122f, 0.05f, -0.3f, 0.0009f}) {
        for (const bool white : {true, false}) {
            for (PIX* page : {grey.get(), colour.get()}) {
                const std::string what = std::to_string(pixGetDepth(page)) + " bpp, " + std::to_string(angle) +
                                         " rad, " + (white ? "white" : "black");
                PixPtr ours = detail::rotateAreaMap(page, angle, white);
                PixPtr reference = adopt(
                    pixRotate(page, angle, L_ROTATE_AREA_MAP, white ? L_BRING_IN_WHITE : L_BRING_IN_BLACK, 0, 0));
                ASSERT_TRUE(ours) << what;
                EXPECT_EQ(differing(ours.get(), reference.get()), 0) << what;
            }
        }
    }
    // Pieces of one to three pixels across, which turn into the corner colour.
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 3}, {3, 2}}) {
        BOX* b = boxCreate(0, 0, w, h);
        PixPtr piece = adopt(pixClipRectangle(colour.get(), b, nullptr));
        boxDestroy(&b);
        PixPtr ours = detail::rotateAreaMap(piece.get(), 0.3f, true);
        PixPtr reference = adopt(pixRotate(piece.get(), 0.3f, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
        ASSERT_TRUE(ours);
        EXPECT_EQ(differing(ours.get(), reference.get()), 0) << w << " x " << h;
    }
}

TEST(CleanupSameResults, StraightenImageTurnsAsLeptonicasAreaMapRotation)
{
    for (PIX* page : {scans().grey.get(), scans().colour.get()}) {
        const auto skew = MeasureSkew(page, 10.0, 90);
        ASSERT_TRUE(skew);
        ASSERT_GT(std::fabs(skew->angle), 0.1);
        PixPtr ours = StraightenImage(page, 0);
        PixPtr reference = adopt(pixRotate(page, float(skew->angle * M_PI / 180.0), L_ROTATE_AREA_MAP,
                                           L_BRING_IN_WHITE, 0, 0));
        ASSERT_TRUE(ours);
        EXPECT_EQ(differing(ours.get(), reference.get()), 0) << pixGetDepth(page) << " bpp";
        EXPECT_EQ(pixGetXRes(ours.get()), kavo::bench::kPageDpi);
    }
}

TEST(CleanupSameResults, RoundMarkRemovalEqualsTheWindowByWindowSearch)
{
    // The sample page as a 1-bit scan with a lid frame and punched holes of
    // two sizes on both sides.
    PixPtr page = kavo::bench::textPage(4);
    tp::frame(page.get(), 3, 2, 3, 2);
    tp::punch(page.get(), 120, {877, 1754, 2631}, 36);
    tp::punch(page.get(), tp::kWidth - 130, {877, 2631}, 30);
    struct Case {
        int x, y, w, h;
        double minArea, maxArea, fill;
    };
    // The page commands' holes, the quality window's blobs (200..1000 thousandths
    // at 300 dpi, 50 %), and settings loose enough to take letters and stamp parts.
    const Case cases[] = {{0, 0, 2480, 3508, 100, 10000, 80}, {0, 0, 413, 3508, 100, 10000, 80},
                          {0, 0, 620, 3508, 1413.7, 70685.8, 50}, {0, 0, 2480, 3508, 20, 10000, 50},
                          {300, 1500, 1800, 1900, 40, 3000, 30}};
    for (const Case& c : cases) {
        BOX* region = boxCreate(c.x, c.y, c.w, c.h);
        PixPtr ours = detail::removeRoundMarks(page.get(), region, c.minArea, c.maxArea, c.fill);
        PixPtr reference = referenceRoundMarks(page.get(), region, c.minArea, c.maxArea, c.fill);
        boxDestroy(&region);
        const std::string what = "region " + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                                 std::to_string(c.w) + "x" + std::to_string(c.h) + ", area " +
                                 std::to_string(c.minArea) + ".." + std::to_string(c.maxArea) + ", fill " +
                                 std::to_string(c.fill);
        ASSERT_TRUE(ours) << what;
        PixPtr diff = adopt(pixXor(nullptr, ours.get(), reference.get()));
        l_int32 n = -1;
        pixCountPixels(diff.get(), &n, nullptr);
        EXPECT_EQ(n, 0) << what;
        // The case is not idle: marks do go.
        PixPtr gone = adopt(pixXor(nullptr, ours.get(), page.get()));
        pixCountPixels(gone.get(), &n, nullptr);
        EXPECT_GT(n, 0) << what;
    }
}

TEST(CleanupSameResults, LineCleaningEqualsTheMorphologicalSearch)
{
    // The sample page as a 1-bit scan (its table rules are lines) with a lid
    // frame, an underline, a dashed separator, a thick bar, a margin rule and
    // a line running off the page's edge.
    PixPtr page = kavo::bench::textPage(3);
    tp::frame(page.get(), 3, 2, 3, 2);
    pixRasterop(page.get(), 400, 640, 900, 3, PIX_SET, nullptr, 0, 0);
    for (int x = 300; x < 2100; x += 40) pixRasterop(page.get(), x, 3240, 30, 2, PIX_SET, nullptr, 0, 0);
    pixRasterop(page.get(), 500, 3320, 1400, 16, PIX_SET, nullptr, 0, 0);
    pixRasterop(page.get(), 180, 900, 4, 1800, PIX_SET, nullptr, 0, 0);
    pixRasterop(page.get(), 1600, 120, 880, 2, PIX_SET, nullptr, 0, 0);
    struct Case {
        int minLength, maxThickness, directions, maxGap;
        double minRatio;
    };
    // The page commands' setting, then shorter, thinner, gap-free, one-way
    // and wide-gap ones (gaps whose bridging brick Leptonica approximates by
    // a longer one included, and one whose closing reaches past its border).
    const Case cases[] = {{50, 20, 1, 20, 10.0}, {30, 5, 2, 5, 20.0}, {20, 10, 3, 0, 5.0}, {100, 40, 1, 40, 3.0},
                          {40, 20, 1, 52, 10.0}, {60, 8, 1, 1, 50.0}, {15, 3, 2, 10, 1.0}, {50, 20, 1, 128, 10.0}};
    for (const Case& c : cases) {
        const std::string what = "length " + std::to_string(c.minLength) + ", thickness " +
                                 std::to_string(c.maxThickness) + ", directions " + std::to_string(c.directions) +
                                 ", gap " + std::to_string(c.maxGap) + ", ratio " + std::to_string(c.minRatio);
        PixPtr ours = CleanLines(page.get(), c.minLength, c.maxThickness, c.directions, c.maxGap, c.minRatio);
        PixPtr reference =
            referenceCleanLines(page.get(), c.minLength, c.maxThickness, c.directions, c.maxGap, c.minRatio);
        ASSERT_TRUE(ours) << what;
        PixPtr diff = adopt(pixXor(nullptr, ours.get(), reference.get()));
        l_int32 n = -1;
        pixCountPixels(diff.get(), &n, nullptr);
        EXPECT_EQ(n, 0) << what;
        PixPtr gone = adopt(pixXor(nullptr, ours.get(), page.get()));
        pixCountPixels(gone.get(), &n, nullptr);
        EXPECT_GT(n, 0) << what;
    }
}
