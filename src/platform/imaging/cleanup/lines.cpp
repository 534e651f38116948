// Line removal of the quality-check window.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

// Calls run(from, to) for each black run of a 1-bit row of w pixels, found
// a word at a time (a run's ends by counting leading zeros).
template <typename Run>
void eachRun(const l_uint32* line, int w, Run&& run)
{
    const int words = (w + 31) / 32;
    bool inRun = false;
    int from = 0;
    for (int i = 0; i < words; ++i) {
        l_uint32 v = line[i];
        if (i == words - 1 && (w & 31)) v &= ~l_uint32(0) << (32 - (w & 31));  // pad bits are white
        if (v == (inRun ? ~l_uint32(0) : 0)) continue;  // the run, or the white, goes on
        int pos = 0;
        while (pos < 32) {
            // The next change of colour from bit pos on (bit 0 is the word's leftmost pixel).
            const l_uint32 rest = (inRun ? ~v : v) << pos;
            if (!rest) break;
            pos += std::countl_zero(rest);
            if (inRun)
                run(from, i * 32 + pos - 1);
            else
                from = i * 32 + pos;
            inRun = !inRun;
        }
    }
    if (inRun) run(from, w - 1);
}

// The lines of a 1-bit image in one direction as runs: black runs joined
// across gaps shorter than `bridge` pixels, kept where they are at least
// minRun long. This is what a closing by a line of length bridge (with
// white beyond the image: gaps open to the edge are never bridged) followed
// by an opening by a line of length minRun (white beyond the image) gives,
// found from the runs of each row or column in one pass however long the
// lines are.
PixPtr lineRuns(PIX* bin, bool horizontal, int bridge, int minRun)
{
    const int w = pixGetWidth(bin), h = pixGetHeight(bin);
    PixPtr out = adopt(pixCreateTemplate(bin));
    if (!out) return nullptr;
    int i = 0, from = 0, to = -1;  // the row or column, and the joined run so far
    const auto keep = [&] {
        if (to - from + 1 < minRun) return;
        if (horizontal)
            pixRasterop(out.get(), from, i, to - from + 1, 1, PIX_SET, nullptr, 0, 0);
        else
            pixRasterop(out.get(), i, from, 1, to - from + 1, PIX_SET, nullptr, 0, 0);
    };
    const auto add = [&](int start, int end) {
        if (to >= 0 && start - to - 1 < bridge) {
            to = end;
            return;
        }
        if (to >= 0) keep();
        from = start, to = end;
    };
    if (horizontal) {
        for (i = 0; i < h; ++i, to = -1) {
            eachRun(pixGetData(bin) + size_t(i) * pixGetWpl(bin), w, add);
            if (to >= 0) keep();
        }
        return out;
    }
    std::vector<l_int32> start(size_t(h) + 1), end(size_t(h) + 1);
    for (i = 0; i < w; ++i, to = -1) {
        l_int32 n = 0;
        pixFindVerticalRuns(bin, i, start.data(), end.data(), &n);
        for (int r = 0; r < n; ++r) add(start[r], end[r]);
        if (to >= 0) keep();
    }
    return out;
}

// The length of the line Leptonica's composite brick of `size` spans (a
// brick times a comb, whose product is near size, not always equal).
int compositeLength(int size)
{
    l_int32 a = size, b = 1;
    if (size > 1 && selectComposableSizes(size, &a, &b) != 0) return size;
    return a * b;
}

// Lines of `page` joined across gaps shorter than `gap` and at least
// `length` long, as Leptonica's composite-brick closing (safe: it adds a
// white border first) and opening find them.
PixPtr compositeLineRuns(PIX* page, bool horizontal, int gap, int length)
{
    // The closing's border covers the bridging line's reach from its origin
    // for all but a few gap sizes; for those the closing itself is run.
    const int bridge = compositeLength(gap), border = 32 * ((gap / 2 + 31) / 32);
    if (gap == 1 || bridge / 2 <= border) return lineRuns(page, horizontal, bridge, compositeLength(length));
    PixPtr bridged = horizontal ? adopt(pixCloseSafeCompBrick(nullptr, page, gap, 1))
                                : adopt(pixCloseSafeCompBrick(nullptr, page, 1, gap));
    return bridged ? lineRuns(bridged.get(), horizontal, 1, compositeLength(length)) : nullptr;
}

// The pixels of `page` on lines of one direction.
PixPtr linesOf(PIX* page, bool horizontal, int length, int maxThickness, int maxGap, double minRatio)
{
    // Bridge the gaps, keep only runs at least `length` long, and take back
    // the bridging pixels.
    PixPtr runs = compositeLineRuns(page, horizontal, maxGap + 1, length);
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
        PixPtr runs = lineRuns(reduced.get(), horizontal, g, l);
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
