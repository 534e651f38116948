// Blank page test.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

namespace kavo::imaging::cleanup {
using namespace detail;

std::optional<bool> DetectBlankPage(PIX* src, int16_t marginPercent, int16_t dustSize, int16_t maxInk,
                                    bool keepBorder)
{
    PixPtr page = normalized(src);
    if (!page || marginPercent < 0 || marginPercent >= 50 || dustSize < 0 || maxInk < 0) return std::nullopt;
    // A copy of its own: the border is taken out of it below.
    PixPtr bin = pixGetDepth(page.get()) == 1 ? adopt(pixCopy(nullptr, page.get())) : ConvertBitDepth(page.get(), 1, 1, 0);
    if (!bin) return std::nullopt;
    if (!keepBorder) {
        PixPtr border = edgeJoined(bin.get(), 0.10);
        if (!border) return std::nullopt;
        pixSubtract(bin.get(), bin.get(), border.get());
    }
    const int w = pixGetWidth(bin.get()), h = pixGetHeight(bin.get());
    const int mx = w * marginPercent / 100, my = h * marginPercent / 100;
    if (w - 2 * mx <= 0 || h - 2 * my <= 0) return true;
    BOX* box = boxCreate(mx, my, w - 2 * mx, h - 2 * my);
    PixPtr inner = adopt(pixClipRectangle(bin.get(), box, nullptr));
    boxDestroy(&box);
    if (!inner) return std::nullopt;
    const double limit = double(maxInk) * area(inner.get()) / 100000.0;
    l_int32 total = 0;
    pixCountPixels(inner.get(), &total, nullptr);
    if (total <= limit) return true;
    // Subtract the ink of the dust; the rest is the ink of real marks.
    BOXA* boxes = pixConnCompBB(inner.get(), 8);
    if (!boxes) return std::nullopt;
    l_int32* tab = makePixelSumTab8();
    int64_t dust = 0;
    const int n = boxaGetCount(boxes);
    for (int i = 0; i < n && total - dust > limit; ++i) {
        l_int32 x, y, bw, bh;
        boxaGetBoxGeometry(boxes, i, &x, &y, &bw, &bh);
        if (bw * bh >= dustSize) continue;
        BOX* b = boxaGetBox(boxes, i, L_CLONE);
        l_int32 c = 0;
        pixCountPixelsInRect(inner.get(), b, &c, tab);
        boxDestroy(&b);
        dust += c;
    }
    LEPT_FREE(tab);
    boxaDestroy(&boxes);
    return total - dust <= limit;
}

}  // namespace kavo::imaging::cleanup
