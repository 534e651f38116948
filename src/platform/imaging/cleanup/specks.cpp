// Speck removal: lone dots of dust or scanner noise.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

// Boxes of the 8-connected marks of a 1-bit page that fit in maxW x maxH.
BOXA* smallMarks(PIX* bin, int maxW, int maxH)
{
    BOXA* all = pixConnCompBB(bin, 8);
    if (!all) return nullptr;
    BOXA* small = boxaCreate(0);
    const int n = boxaGetCount(all);
    for (int i = 0; i < n; ++i) {
        l_int32 x, y, w, h;
        boxaGetBoxGeometry(all, i, &x, &y, &w, &h);
        if (w <= maxW && h <= maxH) boxaAddBox(small, boxaGetBox(all, i, L_CLONE), L_INSERT);
    }
    boxaDestroy(&all);
    return small;
}

}  // namespace

PixPtr RemoveSpecksBitonal(PIX* src, int16_t maxWidth, int16_t maxHeight)
{
    PixPtr page = normalized(src);
    if (!page || pixGetDepth(page.get()) != 1 || maxWidth < 0 || maxHeight < 0) return nullptr;
    PixPtr out = adopt(pixCopy(nullptr, page.get()));
    if (!out || maxWidth == 0 || maxHeight == 0) return finish(std::move(out), src);
    if (maxWidth <= 2 && maxHeight <= 2) {
        // Every pixel of a box of at most 2 x 2 touches every other one, so
        // the black pixels in the box are exactly the mark: clear the box.
        BOXA* small = smallMarks(page.get(), maxWidth, maxHeight);
        if (!small) return nullptr;
        const int n = boxaGetCount(small);
        for (int i = 0; i < n; ++i) {
            BOX* b = boxaGetBox(small, i, L_CLONE);
            pixClearInRect(out.get(), b);
            boxDestroy(&b);
        }
        boxaDestroy(&small);
        return finish(std::move(out), src);
    }
    PixPtr big = adopt(pixSelectBySize(page.get(), maxWidth, maxHeight, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT,
                                       nullptr));
    return finish(std::move(big), src);
}

PixPtr RemoveSpecks(PIX* src)
{
    PixPtr page = normalized(src);
    if (!page) return nullptr;
    if (pixGetDepth(page.get()) == 1) return RemoveSpecksBitonal(src, 2, 2);
    PixPtr grey = greyOf(page.get());
    if (!grey) return nullptr;
    // Dark detail narrower than 5 pixels stands out against a closing of the
    // page; of that, the marks that fit in 2 x 2 are specks (dots on "i" and
    // full stops are larger).
    PixPtr closed = adopt(pixCloseGray(grey.get(), 5, 5));
    PixPtr diff = closed ? adopt(pixSubtractGray(nullptr, closed.get(), grey.get())) : nullptr;
    PixPtr ink = diff ? adopt(pixThresholdToBinary(diff.get(), 48)) : nullptr;
    if (!ink) return nullptr;
    pixInvert(ink.get(), ink.get());
    // Faint detail (a glyph's thin serif after blur) must not pass for a lone speck.
    PixPtr faint = adopt(pixThresholdToBinary(diff.get(), 17));
    if (!faint) return nullptr;
    pixInvert(faint.get(), faint.get());
    BOXA* small = smallMarks(ink.get(), 2, 2);
    if (!small) return nullptr;
    PixPtr out = adopt(pixCopy(nullptr, page.get()));
    if (!out) {
        boxaDestroy(&small);
        return nullptr;
    }
    const int W = pixGetWidth(out.get()), H = pixGetHeight(out.get());
    const bool colour = pixGetDepth(out.get()) == 32;
    const int n = boxaGetCount(small);
    for (int i = 0; i < n; ++i) {
        l_int32 x, y, w, h;
        boxaGetBoxGeometry(small, i, &x, &y, &w, &h);
        // The speck and one pixel round it (its blurred edge) take the mean
        // colour of the ring just outside.
        const int x0 = std::max(0, x - 1), y0 = std::max(0, y - 1);
        const int x1 = std::min(W - 1, x + w), y1 = std::min(H - 1, y + h);
        BOX* near = boxCreate(x - 3, y - 3, w + 6, h + 6);
        BOX* self = boxCreate(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        l_int32 around = 0, inside = 0;
        pixCountPixelsInRect(faint.get(), near, &around, nullptr);
        pixCountPixelsInRect(faint.get(), self, &inside, nullptr);
        boxDestroy(&near);
        boxDestroy(&self);
        if (around != inside) continue;  // something else within 3 pixels: not alone
        double sr = 0, sg = 0, sb = 0;
        int cnt = 0;
        for (int yy = y0 - 1; yy <= y1 + 1; ++yy)
            for (int xx = x0 - 1; xx <= x1 + 1; ++xx) {
                if (yy >= y0 && yy <= y1 && xx >= x0 && xx <= x1) continue;
                if (xx < 0 || yy < 0 || xx >= W || yy >= H) continue;
                l_uint32 v = 0;
                pixGetPixel(out.get(), xx, yy, &v);
                if (colour) {
                    l_int32 r, g, b;
                    extractRGBValues(v, &r, &g, &b);
                    sr += r, sg += g, sb += b;
                } else {
                    sr += v;
                }
                ++cnt;
            }
        if (!cnt) continue;
        l_uint32 fill = 0;
        if (colour)
            composeRGBPixel(int(sr / cnt + 0.5), int(sg / cnt + 0.5), int(sb / cnt + 0.5), &fill);
        else
            fill = l_uint32(sr / cnt + 0.5);
        for (int yy = y0; yy <= y1; ++yy)
            for (int xx = x0; xx <= x1; ++xx) pixSetPixel(out.get(), xx, yy, fill);
    }
    boxaDestroy(&small);
    return finish(std::move(out), src);
}

}  // namespace kavo::imaging::cleanup
