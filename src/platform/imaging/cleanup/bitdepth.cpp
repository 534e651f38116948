// Bit depth conversion.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

constexpr int kFaintMargin = 30;

// The scanner noise of an 8-bit page, as a standard deviation in levels: from
// the median difference of neighbouring pixels (every fourth row), which the
// few edges of the marks hardly move.
double noiseOf(PIX* grey)
{
    const int w = pixGetWidth(grey), h = pixGetHeight(grey), wpl = pixGetWpl(grey);
    int64_t hist[256] = {};
    int64_t n = 0;
    for (int y = 0; y < h; y += 4) {
        const l_uint32* line = pixGetData(grey) + int64_t(y) * wpl;
        for (int x = 1; x < w; ++x, ++n) ++hist[std::abs(int(GET_DATA_BYTE(line, x)) - int(GET_DATA_BYTE(line, x - 1)))];
    }
    int64_t acc = 0;
    for (int d = 0; d < 256; ++d)
        if ((acc += hist[d]) * 2 >= n) return n ? d / 0.954 : 0.0;
    return 0.0;
}

}  // namespace

PixPtr ConvertBitDepth(PIX* src, int16_t bits, int32_t method, int32_t dither)
{
    PixPtr page = normalized(src);
    if (!page || (bits != 1 && bits != 8 && bits != 24 && bits != 32) || (method != 0 && method != 1)) return nullptr;
    const int d = pixGetDepth(page.get());
    if (bits == 8) return finish(d == 8 ? adopt(pixCopy(nullptr, page.get())) : greyOf(page.get()), src);
    if (bits == 24 || bits == 32) return finish(adopt(pixConvertTo32(page.get())), src);
    if (d == 1) return finish(adopt(pixCopy(nullptr, page.get())), src);
    PixPtr grey = greyOf(page.get());
    if (!grey) return nullptr;
    if (dither != 0) return finish(adopt(pixDitherToBinary(grey.get())), src);
    // The threshold lies where the histogram splits into ink and paper, but
    // never closer than `margin` below the paper: on a page without ink the
    // split falls inside the paper's own noise.
    auto split = [](PIX* g, int paper, int margin) {
        l_int32 t = 128;
        if (pixSplitDistributionFgBg(g, 0.1f, 2, &t, nullptr, nullptr, nullptr) != 0) t = 128;
        return std::clamp(std::min(t, paper - margin), 1, 255);
    };
    if (method == 0) {
        // Each pixel against the paper around it: the paper is levelled tile
        // by tile to one level, then one threshold splits ink from paper.
        // The threshold sits as near the levelled paper as its noise allows, so
        // that a pencil note or a light stamp comes through as ink.
        constexpr int kLevel = 200;
        PixPtr flat = adopt(pixBackgroundNorm(grey.get(), nullptr, nullptr, 10, 15, 100, 50, kLevel, 2, 2));
        if (!flat) return nullptr;
        const int margin = std::max(kFaintMargin, int(std::lround(6 * noiseOf(flat.get()))));
        return finish(adopt(pixThresholdToBinary(flat.get(), split(flat.get(), kLevel, margin))), src);
    }
    // One threshold for the whole page, as near the paper as its noise
    // allows: faint pencil lies 25 to 70 levels below the paper and must come
    // through as ink, while the noise of an empty page must not.
    const int margin = std::max(kFaintMargin, int(std::lround(6 * noiseOf(grey.get()))));
    return finish(adopt(pixThresholdToBinary(grey.get(), split(grey.get(), paperLevel(grey.get()), margin))), src);
}

PixPtr MakeBitonal(PIX* src) { return ConvertBitDepth(src, 1, 0, 0); }

}  // namespace kavo::imaging::cleanup
