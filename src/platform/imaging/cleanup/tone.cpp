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
    // The page divided by its paper, paper going to white: tile by tile, or
    // by one paper level per channel.
    PixPtr flat;
    int paper[3] = {255, 255, 255};
    if (local == 1) {
        flat = adopt(pixBackgroundNorm(page.get(), nullptr, nullptr, 128, 128, 100, 50, 255, 2, 2));
        if (!flat) return nullptr;
    } else if (d == 8) {
        paper[0] = paperLevel(page.get());
    } else {
        for (int k = 0; k < 3; ++k) {
            PixPtr channel = adopt(pixGetRGBComponent(page.get(), k == 0 ? COLOR_RED : k == 1 ? COLOR_GREEN : COLOR_BLUE));
            if (!channel) return nullptr;
            paper[k] = paperLevel(channel.get());
        }
    }
    auto flatten = [&](int v, int k) { return std::min(255, (v * 255 + paper[k] / 2) / paper[k]); };
    // Blend per channel: out = in + (flat - in) * percent / 100.
    PixPtr out = copyOf(page.get());
    if (!out) return nullptr;
    const int w = pixGetWidth(out.get()), h = pixGetHeight(out.get());
    const int wpl = pixGetWpl(out.get()), fwpl = flat ? pixGetWpl(flat.get()) : 0;
    l_uint32* od = pixGetData(out.get());
    const l_uint32* fd = flat ? pixGetData(flat.get()) : nullptr;
    auto blend = [](int a, int b, int pct) { return a + ((b - a) * pct + (b >= a ? 50 : -50)) / 100; };
    for (int y = 0; y < h; ++y) {
        l_uint32* ol = od + y * wpl;
        const l_uint32* fl = fd ? fd + y * fwpl : nullptr;
        for (int x = 0; x < w; ++x) {
            if (d == 8) {
                const int v = GET_DATA_BYTE(ol, x);
                SET_DATA_BYTE(ol, x, blend(v, fl ? int(GET_DATA_BYTE(fl, x)) : flatten(v, 0), red));
            } else {
                l_int32 r, g, b, fr, fg, fb;
                extractRGBValues(ol[x], &r, &g, &b);
                if (fl) {
                    extractRGBValues(fl[x], &fr, &fg, &fb);
                } else {
                    fr = flatten(r, 0), fg = flatten(g, 1), fb = flatten(b, 2);
                }
                composeRGBPixel(blend(r, fr, red), blend(g, fg, green), blend(b, fb, blue), &ol[x]);
            }
        }
    }
    return finish(std::move(out), src);
}

}  // namespace kavo::imaging::cleanup
