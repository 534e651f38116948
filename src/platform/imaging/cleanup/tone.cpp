// Brightness, contrast, text darkness and background fading.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <cmath>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

PixPtr copyOf(PIX* page) { return adopt(pixCopy(nullptr, page)); }

// A copy of the page with the level table applied to every channel.
PixPtr mapped(PIX* src, PIX* page, const int table[256])
{
    PixPtr out = copyOf(page);
    if (!out || !applyLevels(out.get(), table)) return nullptr;
    return finish(std::move(out), src);
}

// Grows (steps > 0) or thins (steps < 0) the black strokes of a 1-bit page by
// one pixel per step.
PixPtr strokeWeight(PIX* page, int steps)
{
    if (steps > 0) return adopt(pixDilateBrick(nullptr, page, steps + 1, steps + 1));
    if (steps < 0) return adopt(pixErodeBrick(nullptr, page, 1 - steps, 1 - steps));
    return copyOf(page);
}

// A copy of the colour page with one level table per channel (red, green, blue).
PixPtr mappedPerChannel(PIX* src, PIX* page, const int tables[3][256])
{
    PixPtr out = copyOf(page);
    NUMA* na[3] = {numaCreate(256), numaCreate(256), numaCreate(256)};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; na[k] && i < 256; ++i) numaAddNumber(na[k], std::clamp(tables[k][i], 0, 255));
    const bool ok = out && na[0] && na[1] && na[2] && pixTRCMapGeneral(out.get(), nullptr, na[0], na[1], na[2]) == 0;
    for (NUMA*& n : na) numaDestroy(&n);
    return ok ? finish(std::move(out), src) : nullptr;
}

}  // namespace

PixPtr ChangeBrightness(PIX* src, int16_t value)
{
    PixPtr page = normalized(src);
    if (!page || value < -100 || value > 100) return nullptr;
    if (pixGetDepth(page.get()) == 1) return finish(copyOf(page.get()), src);
    const int shift = int(std::lround(value * 255 / 100.0));
    int table[256];
    for (int i = 0; i < 256; ++i) table[i] = i + shift;
    return mapped(src, page.get(), table);
}

PixPtr ChangeContrast(PIX* src, int16_t value)
{
    PixPtr page = normalized(src);
    if (!page || value < -100 || value > 100) return nullptr;
    if (pixGetDepth(page.get()) == 1) return finish(copyOf(page.get()), src);
    const double f = value >= 0 ? 100.0 / (100.0 - std::min<int>(value, 99)) : (100.0 + value) / 100.0;
    int table[256];
    for (int i = 0; i < 256; ++i) table[i] = int(std::lround(127.5 + (i - 127.5) * f));
    return mapped(src, page.get(), table);
}

PixPtr ChangeTextDarkness(PIX* src, float factor)
{
    PixPtr page = normalized(src);
    if (!page || !(factor > 0.0f && factor <= 10.0f)) return nullptr;
    if (pixGetDepth(page.get()) == 1)
        return finish(strokeWeight(page.get(), int(std::lround((factor - 1.0) / 0.5))), src);
    int table[256];
    for (int i = 0; i < 256; ++i) table[i] = int(std::lround(255.0 * std::pow(i / 255.0, double(factor))));
    return mapped(src, page.get(), table);
}

PixPtr AdjustTextDarkness(PIX* src, int32_t level, int32_t greyLevel, bool fillHoles, bool withPictures)
{
    PixPtr page = normalized(src);
    if (!page || level < 1 || level > 1700 || greyLevel < 0 || greyLevel > 255 || fillHoles || withPictures)
        return nullptr;
    if (pixGetDepth(page.get()) == 1)
        return finish(strokeWeight(page.get(), int(std::lround((level - 170) / 10.0))), src);
    const double f = level / 170.0;
    int table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = i < greyLevel ? int(std::lround(255.0 * std::pow(i / 255.0, f))) : i;
    return mapped(src, page.get(), table);
}

PixPtr FadeBackground(PIX* src, int16_t local, int16_t red, int16_t green, int16_t blue)
{
    PixPtr page = normalized(src);
    if (!page || (local != 0 && local != 1) || red < 0 || red > 100 || green < 0 || green > 100 || blue < 0 ||
        blue > 100)
        return nullptr;
    const int d = pixGetDepth(page.get());
    if (d == 1) return finish(copyOf(page.get()), src);
    const int percent[3] = {red, d == 8 ? red : green, d == 8 ? red : blue};
    // Each level moves from the page's towards the flattened one by the
    // channel's percentage: in + (flat - in) x percent / 100, halves rounded away from 0.
    const auto blend = [](int in, int flat, int pct) {
        return in + ((flat - in) * pct + (flat >= in ? 50 : -50)) / 100;
    };
    if (local == 0) {
        // One paper level per channel: the page divided by it (paper going to
        // white) and blended, all in one level table per channel.
        int table[3][256];
        for (int k = 0; k < (d == 8 ? 1 : 3); ++k) {
            const int colour = k == 0 ? COLOR_RED : k == 1 ? COLOR_GREEN : COLOR_BLUE;
            PixPtr channel = d == 8 ? adopt(pixClone(page.get())) : adopt(pixGetRGBComponent(page.get(), colour));
            if (!channel) return nullptr;
            const int paper = paperLevel(channel.get());
            for (int v = 0; v < 256; ++v)
                table[k][v] = blend(v, std::min(255, (v * 255 + paper / 2) / paper), percent[k]);
        }
        return d == 8 ? mapped(src, page.get(), table[0]) : mappedPerChannel(src, page.get(), table);
    }
    // The page divided by its paper estimated tile by tile, paper going to white.
    PixPtr flat = adopt(pixBackgroundNorm(page.get(), nullptr, nullptr, 128, 128, 100, 50, 255, 2, 2));
    if (!flat) return nullptr;
    // At 100 % (the usual setting) the flattened page is the result.
    if (percent[0] == 100 && percent[1] == 100 && percent[2] == 100) return finish(std::move(flat), src);
    // Otherwise blended into the flattened page, in place, through a table of
    // the level change for each difference between the two (-255..255).
    int change[3][511];
    for (int k = 0; k < 3; ++k)
        for (int diff = -255; diff <= 255; ++diff) change[k][diff + 255] = blend(0, diff, percent[k]);
    const int w = pixGetWidth(flat.get()), h = pixGetHeight(flat.get());
    const int wpl = pixGetWpl(page.get()), fwpl = pixGetWpl(flat.get());
    for (int y = 0; y < h; ++y) {
        const l_uint32* in = pixGetData(page.get()) + size_t(y) * wpl;
        l_uint32* fl = pixGetData(flat.get()) + size_t(y) * fwpl;
        for (int x = 0; x < w; ++x) {
            if (d == 8) {
                const int v = GET_DATA_BYTE(in, x);
                SET_DATA_BYTE(fl, x, v + change[0][int(GET_DATA_BYTE(fl, x)) - v + 255]);
            } else {
                l_int32 r, g, b, fr, fg, fb;
                extractRGBValues(in[x], &r, &g, &b);
                extractRGBValues(fl[x], &fr, &fg, &fb);
                composeRGBPixel(r + change[0][fr - r + 255], g + change[1][fg - g + 255], b + change[2][fb - b + 255],
                                &fl[x]);
            }
        }
    }
    return finish(std::move(flat), src);
}

}  // namespace kavo::imaging::cleanup
