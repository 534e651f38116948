// Bit depth conversion.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>

namespace kavo::imaging::cleanup {
using namespace detail;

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
    // never closer than kPaperMargin below the paper: on a page without ink
    // the split falls inside the paper's own noise.
    constexpr int kPaperMargin = 48;
    auto split = [](PIX* g, int paper) {
        l_int32 t = 128;
        if (pixSplitDistributionFgBg(g, 0.1f, 2, &t, nullptr, nullptr, nullptr) != 0) t = 128;
        return std::clamp(std::min(t, paper - kPaperMargin), 1, 255);
    };
    if (method == 0) {
        // Each pixel against the paper around it: the paper is levelled tile
        // by tile to one level, then one threshold splits ink from paper.
        constexpr int kLevel = 200;
        PixPtr flat = adopt(pixBackgroundNorm(grey.get(), nullptr, nullptr, 10, 15, 100, 50, kLevel, 2, 2));
        if (!flat) return nullptr;
        return finish(adopt(pixThresholdToBinary(flat.get(), split(flat.get(), kLevel))), src);
    }
    // One threshold for the whole page.
    return finish(adopt(pixThresholdToBinary(grey.get(), split(grey.get(), paperLevel(grey.get())))), src);
}

PixPtr MakeBitonal(PIX* src) { return ConvertBitDepth(src, 1, 0, 0); }

}  // namespace kavo::imaging::cleanup
