#pragma once
// Sheets as a feeder scanner delivers them, small enough for quick tests (A4
// at 150 dpi): a title, lines of text, a ruled table, a round stamp, specks,
// a slight skew, scanner noise and the dark edge of the scanner's lid along
// the left and top. A blank sheet has only the noise and the edge.
#include "platform/cleanup_pages.h"
#include "platform/imaging/image.h"

#include <cmath>
#include <random>

namespace kavo::test {

namespace sheets {

constexpr int kWidth = 1240, kHeight = 1754, kDpi = 150;

inline void text(PIX* bin, int points, int x, int y, int width, int chars)
{
    L_BMF* bmf = bmfCreate(nullptr, points);
    l_int32 overflow = 0;
    pixSetTextblock(bin, bmf, imaging::testpages::paragraph(chars).c_str(), 1, x, y, width, 0, &overflow);
    bmfDestroy(&bmf);
}

inline void ring(PIX* bin, int cx, int cy, int radius, int thickness)
{
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d <= radius && d > radius - thickness) pixSetPixel(bin, x, y, 1);
        }
}

}  // namespace sheets

// depth 8 (grey) or 32 (colour); seed varies the skew, the specks and the noise.
inline imaging::Image scannedSheet(unsigned seed, int depth, bool blank = false)
{
    using namespace sheets;
    namespace tp = imaging::testpages;
    imaging::PixPtr bin = imaging::adopt(pixCreate(kWidth, kHeight, 1));
    pixSetResolution(bin.get(), kDpi, kDpi);
    if (!blank) {
        text(bin.get(), 20, 120, 110, 900, 40);
        text(bin.get(), 10, 120, 200, 1000, 1400 + 100 * int(seed % 4));
        text(bin.get(), 6, 120, 760, 1000, 500);
        for (int r = 0; r <= 5; ++r) pixRasterop(bin.get(), 120, 1000 + 70 * r, 1000, 2, PIX_SET, nullptr, 0, 0);
        for (int c = 0; c <= 4; ++c) pixRasterop(bin.get(), 120 + 250 * c, 1000, 2, 352, PIX_SET, nullptr, 0, 0);
        sheets::ring(bin.get(), 900, 1550, 90, 6);
        std::mt19937 rng(seed);
        for (int i = 0; i < 60; ++i) {
            const int s = 1 + int(rng() % 2);
            pixRasterop(bin.get(), 40 + int(rng() % (kWidth - 80)), 40 + int(rng() % (kHeight - 80)), s, s, PIX_SET,
                        nullptr, 0, 0);
        }
    }
    imaging::PixPtr page = tp::turned(bin.get(), 0.6 + 0.35 * (seed % 5));
    imaging::PixPtr scan = depth == 32 ? tp::asColour(page.get()) : tp::asGrey(page.get());
    tp::addNoise(scan.get(), 4.0, seed);
    // The lid's dark edge, straight along the scan.
    const l_uint32 dark = depth == 32 ? 0x18181800u : 24u;
    for (BOX* edge : {boxCreate(0, 0, 28, kHeight), boxCreate(0, 0, kWidth, 18)}) {
        pixSetInRectArbitrary(scan.get(), edge, dark);
        boxDestroy(&edge);
    }
    return imaging::Image(std::move(scan));
}

}  // namespace kavo::test
