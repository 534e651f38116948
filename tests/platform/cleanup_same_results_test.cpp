// Guards for the clean-up operations that are computed in fewer passes than
// the straightforward Leptonica calls: on realistic pages (text in several
// sizes, a ruled table, a stamp, speckle, slight skew, tinted paper with
// scanner noise) each gives the same pixels as those calls, which are kept
// here as the reference.
#include "../../bench/sample_pages.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace kavo::imaging;
using namespace kavo::imaging::cleanup;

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
