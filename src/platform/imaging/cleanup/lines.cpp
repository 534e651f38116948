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
    PixPtr bridged = horizontal ? adopt(pixCloseBrick(nullptr, page, gap, 1)) : adopt(pixCloseBrick(nullptr, page, 1, gap));
    if (!bridged) return nullptr;
    PixPtr runs = horizontal ? adopt(pixOpenBrick(nullptr, bridged.get(), length, 1))
                             : adopt(pixOpenBrick(nullptr, bridged.get(), 1, length));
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
    for (const bool horizontal : {true, false}) {
        if ((horizontal && directions == 3) || (!horizontal && directions == 2)) continue;
        PixPtr lines = linesOf(page.get(), horizontal, length, maxThickness, maxGap, minRatio);
        if (!lines) return nullptr;
        pixSubtract(out.get(), out.get(), lines.get());
    }
    return finish(std::move(out), src);
}

}  // namespace kavo::imaging::cleanup
