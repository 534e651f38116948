// A 1-bit A4 page at 300 dpi of lines of word-like black blocks on white: the
// typed archive page the G4 benchmarks code and check.
#pragma once

#include "platform/imaging/image.h"

#include <random>

namespace kavo::bench {

inline imaging::PixPtr wordBlocksPage()
{
    constexpr int kW = 2480, kH = 3508, kDpi = 300;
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

}  // namespace kavo::bench
