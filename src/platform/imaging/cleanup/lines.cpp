// Line removal of the quality-check window.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <cmath>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

// The pixels of `page` on lines of one direction.
PixPtr linesOf(PIX* page, bool horizontal, int length, int maxThickness, int maxGap, double minRatio)
{
    // Bridge the gaps, keep only runs at least `length` long, and take back
    // the bridging pixels.
    const int gap = maxGap + 1;
    // (Composite bricks: long structuring elements in a fraction of the time.)
    PixPtr bridged = horizontal ? adopt(pixCloseSafeCompBrick(nullptr, page, gap, 1))
                                : adopt(pixCloseSafeCompBrick(nullptr, page, 1, gap));
    if (!bridged) return nullptr;
    PixPtr runs = horizontal ? adopt(pixOpenCompBrick(nullptr, bridged.get(), length, 1))
                             : adopt(pixOpenCompBrick(nullptr, bridged.get(), 1, length));
    if (!runs) return nullptr;
    // Keep the line-shaped pieces: mostly real ink (not a row of serifs the
    // bridging joined), thin enough, and long enough for their thickness.
    BOXA* boxes = nullptr;
    PIXA* pixa = nullptr;
    boxes = pixConnComp(runs.get(), &pixa, 8);
    PixPtr out = adopt(pixCreateTemplate(runs.get()));
    if (!boxes || !out) {
        boxaDestroy(&boxes);
        pixaDestroy(&pixa);
        return nullptr;
    }
    for (int i = 0; i < pixaGetCount(pixa); ++i) {
        l_int32 x, y, w, h;
        pixaGetBoxGeometry(pixa, i, &x, &y, &w, &h);
        const int len = horizontal ? w : h;
        PixPtr c = adopt(pixaGetPix(pixa, i, L_COPY));
        l_int32 bridgedCount = 0, inkCount = 0;
        pixCountPixels(c.get(), &bridgedCount, nullptr);
        pixRasterop(c.get(), 0, 0, w, h, PIX_SRC & PIX_DST, page, x, y);  // its real ink
        pixCountPixels(c.get(), &inkCount, nullptr);
        const double thickness = double(bridgedCount) / std::max(len, 1);
        if (inkCount >= 0.8 * bridgedCount && thickness <= maxThickness && len >= minRatio * thickness)
            pixRasterop(out.get(), x, y, w, h, PIX_SRC | PIX_DST, c.get(), 0, 0);
    }
    boxaDestroy(&boxes);
    pixaDestroy(&pixa);
    return out;
}

}  // namespace

PixPtr CleanLines(PIX* src, int32_t minLength, int32_t maxThickness, int32_t directions, int32_t maxGap,
                  double minRatio)
{
    PixPtr page = normalized(src);
    if (!page || pixGetDepth(page.get()) != 1 || minLength < 1 || maxThickness < 1 || directions < 1 ||
        directions > 3 || maxGap < 0 || !(minRatio >= 1.0))
        return nullptr;
    const int length = std::max(2, int(std::lround(minLength / 25.4 * dpiOf(page.get()))));
    PixPtr out = adopt(pixCopy(nullptr, page.get()));
    if (!out) return nullptr;
    // Where lines may be is found on a copy reduced four times (any black
    // pixel of a 4 x 4 block makes it black), which is fast; each such place
    // is then looked at exactly, at full size.
    PixPtr reduced = adopt(pixReduceRankBinaryCascade(page.get(), 1, 1, 0, 0));
    if (!reduced) return nullptr;
    const int W = pixGetWidth(page.get()), H = pixGetHeight(page.get());
    const int margin = maxGap + 8;
    for (const bool horizontal : {true, false}) {
        if ((horizontal && directions == 3) || (!horizontal && directions == 2)) continue;
        const int g = maxGap / 4 + 2, l = std::max(2, length / 4 - 2);
        PixPtr bridged = horizontal ? adopt(pixCloseSafeBrick(nullptr, reduced.get(), g, 1))
                                    : adopt(pixCloseSafeBrick(nullptr, reduced.get(), 1, g));
        PixPtr runs = bridged ? (horizontal ? adopt(pixOpenBrick(nullptr, bridged.get(), l, 1))
                                            : adopt(pixOpenBrick(nullptr, bridged.get(), 1, l)))
                              : nullptr;
        BOXA* places = runs ? pixConnCompBB(runs.get(), 8) : nullptr;
        if (!places) return nullptr;
        for (int i = 0; i < boxaGetCount(places); ++i) {
            l_int32 x, y, w, h;
            boxaGetBoxGeometry(places, i, &x, &y, &w, &h);
            const int x0 = std::max(0, 4 * x - margin), y0 = std::max(0, 4 * y - margin);
            const int x1 = std::min(W, 4 * (x + w) + margin), y1 = std::min(H, 4 * (y + h) + margin);
            BOX* b = boxCreate(x0, y0, x1 - x0, y1 - y0);
            PixPtr part = adopt(pixClipRectangle(page.get(), b, nullptr));
            boxDestroy(&b);
            PixPtr lines = part ? linesOf(part.get(), horizontal, length, maxThickness, maxGap, minRatio) : nullptr;
            if (!lines) {
                boxaDestroy(&places);
                return nullptr;
            }
            pixRasterop(out.get(), x0, y0, x1 - x0, y1 - y0, PIX_DST & PIX_NOT(PIX_SRC), lines.get(), 0, 0);
        }
        boxaDestroy(&places);
    }
    return finish(std::move(out), src);
}

}  // namespace kavo::imaging::cleanup
