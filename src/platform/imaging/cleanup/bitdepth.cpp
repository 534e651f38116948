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
    if (method == 0) {
        // Each pixel against the paper around it: the paper is levelled tile
        // by tile, then one Otsu threshold splits ink from paper.
        PixPtr bin = adopt(pixOtsuThreshOnBackgroundNorm(grey.get(), nullptr, 10, 15, 100, 50, 255, 2, 2, 0.1f,
                                                         nullptr));
        return finish(std::move(bin), src);
    }
    // One threshold for the page, where its histogram splits into ink and paper.
    l_int32 thresh = 128;
    if (pixSplitDistributionFgBg(grey.get(), 0.1f, 2, &thresh, nullptr, nullptr, nullptr) != 0) thresh = 128;
    return finish(adopt(pixThresholdToBinary(grey.get(), std::clamp(thresh, 1, 255))), src);
}

PixPtr MakeBitonal(PIX* src) { return ConvertBitDepth(src, 1, 0, 0); }

}  // namespace kavo::imaging::cleanup
