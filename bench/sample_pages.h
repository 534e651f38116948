// Sample A4 pages at 300 dpi made by the benchmarks: a typed page of 1-bit
// word blocks, and a colour page of a smooth field with dark text lines.
#pragma once

#include "platform/imaging/image.h"

#include <random>

namespace kavo::bench {

inline constexpr int kPageW = 2480, kPageH = 3508, kPageDpi = 300;

// Lines of word-like black blocks on white: the typed archive page.
inline imaging::PixPtr wordBlocksPage()
{
    constexpr int kW = kPageW, kH = kPageH, kDpi = kPageDpi;
    imaging::PixPtr p = imaging::adopt(pixCreate(kW, kH, 1));
    std::mt19937 rng(7);
    for (int y = 250; y + 40 < kH - 250; y += 70)
        for (int x = 250; x < kW - 400;) {
            const int w = 40 + int(rng() % 200);
            BOX* b = boxCreate(x, y, w, 35);
            pixSetInRectArbitrary(p.get(), b, 1);
            boxDestroy(&b);
            x += w + 30;
        }
    pixSetResolution(p.get(), kDpi, kDpi);
    return p;
}

// A smooth colour field with light noise and dark text lines; with ragged
// lines each line is cut short by a random amount.
inline imaging::PixPtr colourFieldPage(unsigned seed, bool ragged)
{
    constexpr int kW = kPageW, kH = kPageH;
    imaging::PixPtr p = imaging::adopt(pixCreate(kW, kH, 32));
    std::mt19937 rng(seed);
    l_uint32* data = pixGetData(p.get());
    const int wpl = pixGetWpl(p.get());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int n = int(rng() % 9);
            l_uint32 v = 0;
            composeRGBPixel(200 + (x * 40) / kW + n, 190 + (y * 50) / kH + n, 170 + n, &v);
            data[size_t(y) * size_t(wpl) + size_t(x)] = v;
        }
    for (int y = 300; y < kH - 300; y += 80) {
        BOX* b = boxCreate(250, y, kW - 500 - (ragged ? int(rng() % 600) : 0), 30);
        pixSetInRectArbitrary(p.get(), b, 0x20202000);
        boxDestroy(&b);
    }
    pixSetResolution(p.get(), kPageDpi, kPageDpi);
    return p;
}

}  // namespace kavo::bench
