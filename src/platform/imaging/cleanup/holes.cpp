// Binding holes and round blobs.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <cmath>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

// The rectangle to work in, clipped to the page; all zero means the whole page.
BOX* regionOf(PIX* page, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (x == 0 && y == 0 && w == 0 && h == 0) return boxCreate(0, 0, pixGetWidth(page), pixGetHeight(page));
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return nullptr;
    BOX* b = boxCreate(x, y, w, h);
    // A rectangle lying wholly off the page gives a null box here, which RemoveHoles and
    // CleanBlobs turn into a null result.
    BOX* c = boxClipToRectangle(b, pixGetWidth(page), pixGetHeight(page));
    boxDestroy(&b);
    return c;
}

}  // namespace

PixPtr RemoveHoles(PIX* src, int32_t x, int32_t y, int32_t w, int32_t h, int32_t minArea, int32_t maxArea,
                   int16_t roundness)
{
    PixPtr page = normalized(src);
    // roundness is passed on as the fill percent of removeRoundMarks, so it must lie in 0..100;
    // only 1-bit pages are handled.
    if (!page || pixGetDepth(page.get()) != 1 || minArea < 1 || maxArea < minArea || roundness < 0 ||
        roundness > 100)
        return nullptr;
    BOX* region = regionOf(page.get(), x, y, w, h);
    if (!region) return nullptr;
    // Areas are already in pixels here, so they go to removeRoundMarks unchanged.
    PixPtr out = removeRoundMarks(page.get(), region, minArea, maxArea, roundness);
    boxDestroy(&region);
    return finish(std::move(out), src);
}

PixPtr CleanBlobs(PIX* src, int32_t x, int32_t y, int32_t w, int32_t h, int32_t minDiameter, int32_t maxDiameter,
                  int32_t roundness)
{
    PixPtr page = normalized(src);
    if (!page || pixGetDepth(page.get()) != 1 || minDiameter < 1 || maxDiameter < minDiameter || roundness < 0 ||
        roundness > 100)
        return nullptr;
    BOX* region = regionOf(page.get(), x, y, w, h);
    if (!region) return nullptr;
    const double dpi = dpiOf(page.get());
    // Diameters are thousandths of an inch: at 300 dpi a minDiameter of 250 gives dmin = 75
    // pixels.
    const double dmin = minDiameter / 1000.0 * dpi, dmax = maxDiameter / 1000.0 * dpi;
    // A disc of the smallest diameter may fill only `roundness` % of itself.
    const double minArea = M_PI / 4 * dmin * dmin * roundness / 100.0;
    // The largest mark may fill its whole disc: a dmax of 150 pixels gives about 17671 pixels,
    // while dmin 75 at roundness 50 gives a minArea of about 2209.
    const double maxArea = M_PI / 4 * dmax * dmax;
    PixPtr out = removeRoundMarks(page.get(), region, minArea, maxArea, roundness);
    boxDestroy(&region);
    return finish(std::move(out), src);
}

}  // namespace kavo::imaging::cleanup
