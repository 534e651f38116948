#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

namespace kavo::imaging::cleanup::detail {

PixPtr normalized(PIX* src)
{
    if (!src) return nullptr;
    PixPtr p = pixGetColormap(src) ? adopt(pixRemoveColormap(src, REMOVE_CMAP_BASED_ON_SRC))
                                   : adopt(pixClone(src));
    if (!p) return nullptr;
    const int d = pixGetDepth(p.get());
    if (d == 1 || d == 8 || d == 32) return p;
    if (d == 24) return adopt(pixConvert24To32(p.get()));
    return adopt(pixConvertTo8(p.get(), 0));
}

PixPtr greyOf(PIX* src)
{
    PixPtr p = normalized(src);
    if (!p) return nullptr;
    switch (pixGetDepth(p.get())) {
    case 1: return adopt(pixConvert1To8(nullptr, p.get(), 255, 0));
    case 8: return p;
    case 32: return adopt(pixConvertRGBToLuminance(p.get()));
    default: return nullptr;
    }
}

int paperLevel(PIX* grey)
{
    // The level below which 30 % of the pixels lie is paper on any page with
    // less than 70 % ink; take the brighter of that and the upper histogram peak.
    NUMA* hist = pixGetGrayHistogram(grey, 4);
    if (!hist) return 255;
    l_float32 total = 0;
    numaGetSum(hist, &total);
    l_float32 acc = 0;
    int level = 255;
    for (int i = 0; i < 256; ++i) {
        l_float32 v = 0;
        numaGetFValue(hist, i, &v);
        acc += v;
        if (acc >= 0.3f * total) {
            level = i;
            break;
        }
    }
    int peak = level;
    l_float32 best = -1;
    for (int i = level; i < 256; ++i) {
        l_float32 v = 0;
        numaGetFValue(hist, i, &v);
        if (v > best) {
            best = v;
            peak = i;
        }
    }
    numaDestroy(&hist);
    return std::max(peak, 1);
}

PixPtr edgeJoined(PIX* dark, double bandFraction)
{
    const int w = pixGetWidth(dark), h = pixGetHeight(dark);
    const int bx = std::max(1, int(w * bandFraction)), by = std::max(1, int(h * bandFraction));
    // Candidates: dark pixels in the outer band.
    PixPtr cand = adopt(pixCopy(nullptr, dark));
    if (!cand) return nullptr;
    if (w > 2 * bx && h > 2 * by) {
        BOX* inner = boxCreate(bx, by, w - 2 * bx, h - 2 * by);
        pixClearInRect(cand.get(), inner);
        boxDestroy(&inner);
    }
    PixPtr seed = adopt(pixCreate(w, h, 1));
    if (!seed) return nullptr;
    pixSetOrClearBorder(seed.get(), 1, 1, 1, 1, PIX_SET);
    pixAnd(seed.get(), seed.get(), cand.get());
    return adopt(pixSeedfillBinary(nullptr, seed.get(), cand.get(), 8));
}

bool applyLevels(PIX* pix, const int table[256])
{
    NUMA* na = numaCreate(256);
    if (!na) return false;
    for (int i = 0; i < 256; ++i) numaAddNumber(na, std::clamp(table[i], 0, 255));
    const bool ok = pixTRCMap(pix, nullptr, na) == 0;
    numaDestroy(&na);
    return ok;
}

PixPtr finish(PixPtr result, PIX* src)
{
    if (result && src) pixCopyResolution(result.get(), src);
    return result;
}

int dpiOf(PIX* p)
{
    const int x = pixGetXRes(p);
    return x > 0 ? x : 300;
}

namespace {

// Ink of a window that belongs to no piece reaching one of the given window
// edges (the others lie on the edge of the area): what could be a whole mark.
int inkAwayFromEdges(PIX* win, bool left, bool top, bool right, bool bottom, const l_int32* tab)
{
    const int w = pixGetWidth(win), h = pixGetHeight(win);
    PixPtr reaching = adopt(pixCreateTemplate(win));
    if (!reaching) return INT_MAX;
    if (left) pixRasterop(reaching.get(), 0, 0, 1, h, PIX_SRC, win, 0, 0);
    if (right) pixRasterop(reaching.get(), w - 1, 0, 1, h, PIX_SRC, win, w - 1, 0);
    if (top) pixRasterop(reaching.get(), 0, 0, w, 1, PIX_SRC | PIX_DST, win, 0, 0);
    if (bottom) pixRasterop(reaching.get(), 0, h - 1, w, 1, PIX_SRC | PIX_DST, win, 0, h - 1);
    pixSeedfillBinary(reaching.get(), reaching.get(), win, 8);
    l_int32 all = 0, edge = 0;
    pixCountPixels(win, &all, const_cast<l_int32*>(tab));
    pixCountPixels(reaching.get(), &edge, const_cast<l_int32*>(tab));
    return all - edge;
}

}  // namespace

PixPtr removeRoundMarks(PIX* src1, BOX* region, double minArea, double maxArea, double minFillPercent)
{
    PixPtr out = adopt(pixCopy(nullptr, src1));
    if (!out) return nullptr;
    l_int32 rx = 0, ry = 0, rw = 0, rh = 0;
    boxGetGeometry(region, &rx, &ry, &rw, &rh);
    PixPtr part = adopt(pixClipRectangle(src1, region, nullptr));
    if (!part) return out;
    // The longer side of a qualifying mark lies between that of a full square
    // of minArea pixels and that of the sparsest disc of maxArea pixels.
    const double minSide = std::floor(std::sqrt(minArea));
    const double maxSide = std::ceil(std::sqrt(maxArea * 4 / M_PI / std::max(minFillPercent, 1.0) * 100.0));
    // Candidates: what survives an opening by a brick of half the smallest
    // side. Solid marks keep their core; text strokes, thinner, vanish, so
    // a page of text costs little more than an empty one.
    const int k = std::max(1, int(minSide) / 2);
    PixPtr cores = adopt(pixOpenBrick(nullptr, part.get(), k, k));
    BOXA* boxes = cores ? pixConnCompBB(cores.get(), 8) : nullptr;
    if (!boxes) return out;
    std::unique_ptr<l_int32, void (*)(void*)> tab(makePixelSumTab8(), lept_free);
    const int pw = pixGetWidth(part.get()), ph = pixGetHeight(part.get());
    const int n = boxaGetCount(boxes);
    for (int i = 0; i < n; ++i) {
        l_int32 cx0, cy0, cw0, ch0;
        boxaGetBoxGeometry(boxes, i, &cx0, &cy0, &cw0, &ch0);
        if (std::max(cw0, ch0) > maxSide) continue;
        // A window round the core holds the whole mark.
        const int wx = std::max(0, cx0 - k - 2), wy = std::max(0, cy0 - k - 2);
        const int wx1 = std::min(pw, cx0 + cw0 + k + 2), wy1 = std::min(ph, cy0 + ch0 + k + 2);
        BOX* wb = boxCreate(wx, wy, wx1 - wx, wy1 - wy);
        l_int32 ink = 0;
        pixCountPixelsInRect(part.get(), wb, &ink, tab.get());
        PixPtr win = ink >= minArea ? adopt(pixClipRectangle(part.get(), wb, nullptr)) : nullptr;
        boxDestroy(&wb);
        if (!win) continue;  // too little ink for a mark
        // The mark is the largest piece of ink in the window; one reaching the
        // window's edge inside the area is no compact mark. Where the ink
        // away from those edges is too little for a mark, none is here.
        if (inkAwayFromEdges(win.get(), wx > 0, wy > 0, wx1 < pw, wy1 < ph, tab.get()) < minArea) continue;
        PIXA* pixa = nullptr;
        BOXA* comps = pixConnComp(win.get(), &pixa, 8);
        int best = -1, bestCount = 0;
        for (int c = 0; c < pixaGetCount(pixa); ++c) {
            PIX* cp = pixaGetPix(pixa, c, L_CLONE);
            l_int32 cnt = 0;
            pixCountPixels(cp, &cnt, tab.get());
            pixDestroy(&cp);
            if (cnt > bestCount) {
                bestCount = cnt;
                best = c;
            }
        }
        if (best >= 0) {
            l_int32 x, y, bw, bh;
            pixaGetBoxGeometry(pixa, best, &x, &y, &bw, &bh);
            const bool cut = (x == 0 && wx > 0) || (y == 0 && wy > 0) || (x + bw == wx1 - wx && wx1 < pw) ||
                             (y + bh == wy1 - wy && wy1 < ph);
            const int side = std::max(bw, bh);
            PIX* mark = pixaGetPix(pixa, best, L_CLONE);
            // A disc leaves the corners of its box empty: a square of 12 % of
            // the side at each corner lies wholly outside it.
            const int c = std::max(1, side * 12 / 100);
            l_int32 cornerInk = 0;
            for (auto [qx, qy] : {std::pair{0, 0}, {bw - c, 0}, {0, bh - c}, {bw - c, bh - c}}) {
                BOX* q = boxCreate(qx, qy, c, c);
                l_int32 kq = 0;
                pixCountPixelsInRect(mark, q, &kq, tab.get());
                boxDestroy(&q);
                cornerInk += kq;
            }
            const double disc = M_PI / 4.0 * double(side) * side;
            if (!cut && side >= minSide && side <= maxSide && side <= 2 * std::min(bw, bh) && bestCount >= minArea &&
                bestCount <= maxArea && bestCount >= disc * minFillPercent / 100.0 && cornerInk <= c * c / 2) {
                // Clear exactly the mark's pixels.
                pixRasterop(out.get(), rx + wx + x, ry + wy + y, bw, bh, PIX_DST & PIX_NOT(PIX_SRC), mark, 0, 0);
            }
            pixDestroy(&mark);
        }
        boxaDestroy(&comps);
        pixaDestroy(&pixa);
    }
    boxaDestroy(&boxes);
    return out;
}

}  // namespace kavo::imaging::cleanup::detail
