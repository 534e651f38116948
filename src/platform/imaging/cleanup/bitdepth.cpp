// Bit depth conversion.
#include "platform/imaging/cleanup/background.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"
#include "platform/imaging/cleanup/page_levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

// The least distance below its reference at which a pixel can be ink (or
// five times the scanner's noise, if more): faint pencil lies 40 to 70
// levels below the paper and must come through, the back page's text
// showing through some 20 below it must not.
constexpr int kFaintMargin = 24;
constexpr double kNoiseMargin = 5.0;
// A pixel this far below its reference is ink without an edge of its own
// (the inside of a stroke or of a black area); a shallower one only where
// the level comes back two thirds of the way to the reference within a
// hundredth of an inch (the edge of a pencil stroke; a fold or a shadow is
// softer than that).
constexpr int kDeep = 50;
constexpr int kEdgeBackPercent = 67;
// A pixel is the soft rim of a darker mark when, along a line through it,
// one neighbour lies at least half its depth (and at least 8 levels) above
// it, the other as far below it, towards the mark.
constexpr int kRimFallPart = 2;
constexpr int kRimLeastFall = 8;

// The lanes of a 16-pixel chunk at x = i that lie on a row `w` wide.
unsigned x16Limit(int w, int i) { return w - i >= 16 ? 0xFFFFu : (1u << (w - i)) - 1; }

// Bit k moved to bit 15 - k: the first of sixteen pixels is the highest bit
// of its half of a 1-bit page's word.
uint16_t reversed16(unsigned bits)
{
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                if (b & (1 << k)) t[size_t(b)] |= uint8_t(0x80 >> k);
        return t;
    }();
    return uint16_t(table[bits & 0xFF] << 8 | table[(bits >> 8) & 0xFF]);
}

// `block` copies of a level (a block's width of a row).
void spread(uint8_t* out, uint8_t level, int block)
{
    if (block == 4) {
        const uint32_t v = level * 0x01010101u;
        std::memcpy(out, &v, 4);
    } else {
        std::memset(out, level, size_t(block));
    }
}

// The 1-bit page: ink where a pixel lies at least `margin` below its
// reference level and either lies kDeep below it or beside an edge, unless
// it is the soft rim of a darker mark and nearer the reference than the
// middle between the reference and that mark (so each mark is cut at half
// its own depth, and black text keeps its weight). With `steps`, also where
// a pixel lies below the middle of a step of the reference and its neighbour
// above or to the left lies above it: the upper and left edges of each fill.
// `reach` is a hundredth of an inch in pixels.
PixPtr inkAgainst(PIX* grey, const Grid& ref, const Grid* steps, int block, int margin, int reach)
{
    const int w = pixGetWidth(grey), h = pixGetHeight(grey);
    PixPtr out = adopt(pixCreate(w, h, 1));
    if (!out) return nullptr;
    const int owpl = pixGetWpl(out.get());
    const int pad = std::max(2, reach);
    LevelRows rows(grey, pad);
    // The rows around the current one: win[pad + dy] is row y + dy.
    std::vector<const uint8_t*> win(static_cast<size_t>(2 * pad + 1));
    const auto level = [&](int x, int dy) { return int(win[size_t(pad + dy)][x]); };
    // The soft rim of a darker mark: along some line through the pixel, the
    // neighbour on one side lies above it, the one on the other side below
    // it, and within `reach` on that side lies a pixel at or below 2v - p.
    // A stamp's pixel beside the text it crosses is on no such slope, and
    // keeps its colour.
    const auto onRimOfDarker = [&](int x, int v, int p, int fall) {
        const int limit = 2 * v - p;
        if (limit < 0) return false;
        const int high = v + fall, low = v - fall;
        // From (x, 0) one step along (dx, dy) lies `first`: is it, or a pixel
        // further on within `reach`, at or below the limit?
        const auto darkerOn = [&](int first, int dx, int dy) {
            if (first <= limit) return true;
            if (first > low) return false;
            for (int k = 2; k <= reach; ++k)
                if (level(x + k * dx, k * dy) <= limit) return true;
            return false;
        };
        static constexpr int kLines[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
        for (const auto& d : kLines) {
            const int a = level(x + d[0], d[1]), b = level(x - d[0], -d[1]);
            if (a >= high && darkerOn(b, -d[0], -d[1])) return true;
            if (b >= high && darkerOn(a, d[0], d[1])) return true;
        }
        return false;
    };
    // Most of a page is paper: sixteen pixels at a time are compared with
    // their ceilings (the reference less the margin). Where any lies below,
    // the brightest levels around each of the sixteen are taken at once:
    // within one pixel (is any neighbour high enough for a rim?) and within
    // `reach` (an edge?).
    const int span = (w + 15) / 16 * 16;
    const size_t rowLength = size_t(std::max(span, ref.nx() * block));
    // Per pixel of the current row of blocks: the reference, the step's
    // middle, a mark's ceiling, the level below which a pixel is ink without
    // an edge, and the ceiling of any pixel that can be ink or outline.
    std::vector<uint8_t> refAt(rowLength, 0), middleAt(rowLength, 0), ceiling(rowLength, 0), deep(rowLength, 0),
        lowest(rowLength, 0);
    uint8_t near[16], around[16];
    for (int y = 0; y < h; ++y) {
        if (y % block == 0) {
            const uint8_t* refs = ref.row(y / block);
            const uint8_t* middles = steps ? steps->row(y / block) : nullptr;
            for (int bx = 0; bx < ref.nx(); ++bx) {
                const uint8_t c = uint8_t(std::max(0, int(refs[bx]) - margin));
                const uint8_t m = middles ? middles[bx] : 0;
                const size_t x = size_t(bx) * size_t(block);
                spread(&refAt[x], refs[bx], block);
                spread(&middleAt[x], m, block);
                spread(&ceiling[x], c, block);
                spread(&deep[x], uint8_t(std::max(0, int(refs[bx]) - kDeep + 1)), block);
                spread(&lowest[x], std::max(c, m), block);
            }
        }
        rows.moveTo(y);
        for (int dy = -pad; dy <= pad; ++dy) win[size_t(pad + dy)] = rows.row(y + dy);
        const uint8_t* row = win[size_t(pad)];
        l_uint32* o = pixGetData(out.get()) + size_t(y) * size_t(owpl);
        for (int i = 0; i < span; i += 16) {
            const Bytes16 v16 = load16(row + i);
            if (!any16(v16 < load16(lowest.data() + i))) continue;
            Bytes16 n1 = v16, nr = n1;
            for (int dy = -reach; dy <= reach; ++dy) {
                const uint8_t* r = win[size_t(pad + dy)] + i;
                Bytes16 h1 = max16(max16(load16(r - 1), load16(r)), load16(r + 1)), hr = h1;
                for (int dx = 2; dx <= reach; ++dx) hr = max16(hr, max16(load16(r - dx), load16(r + dx)));
                if (dy >= -1 && dy <= 1) n1 = max16(n1, h1);
                nr = max16(nr, hr);
            }
            // Ink for sure: deep below the reference with no neighbour as
            // much as kRimLeastFall above (no rim): the inside of strokes and
            // of black areas, set sixteen at a time.
            const Bytes16 flat = max16(n1, v16) - v16 < Bytes16{} + uint8_t(kRimLeastFall);
            const unsigned sure = candidates((v16 < load16(deep.data() + i)) & flat) & ((x16Limit(w, i)));
            if (sure) o[i / 32] |= l_uint32(reversed16(sure)) << (i % 32 == 0 ? 16 : 0);
            store16(near, n1);
            store16(around, nr);
            for (unsigned below = candidates(v16 < load16(lowest.data() + i)) & ~sure; below; below &= below - 1) {
                const int x = i + __builtin_ctz(below);
                if (x >= w) break;
                const int v = row[x], p = refAt[size_t(x)];
                if (v >= ceiling[size_t(x)]) {
                    // Only a fill's outline can be here: a pixel below the
                    // step's middle whose neighbour above or to the left lies
                    // above it (the upper and left edges of the fill).
                    if (std::max(level(x - 1, 0), level(x, -1)) >= middleAt[size_t(x)]) SET_DATA_BIT(o, x);
                    continue;
                }
                const int fall = std::max(kRimLeastFall, (p - v) / kRimFallPart);
                if (near[x - i] >= v + fall && onRimOfDarker(x, v, p, fall)) continue;
                if (p - v >= kDeep || around[x - i] >= v + (p - v) * kEdgeBackPercent / 100) SET_DATA_BIT(o, x);
            }
        }
    }
    return out;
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
    // Each pixel is measured against its own background (the paper, or the
    // fill it lies on), never against the split between the page's ink and
    // paper levels: on a page with black text that split lies so deep that
    // seals, blue ink and pencil would fall on the paper's side. A mark has
    // edges and a fill is paper of another tone: the background is the
    // brightest level around each pixel over 3 mm, so a stroke narrower than
    // that lies below it while a fill broader than that is its own
    // background (unless it lies deeper below the paper than any fill: a
    // black area, a dark photo, which are ink), and a pixel less than kDeep
    // below its background is ink only beside an edge, so soft shades
    // narrower than that (a fold, a hole's shadow) stay paper too. Both
    // methods follow the light across the page. Method 1, which tests such
    // as the blank test use, also draws the outline of every fill and of the
    // tones of a pale photo (their upper and left edges), so that such a test
    // finds them.
    const int dpi = dpiOf(grey.get());
    const int block = blockSide(dpi), reach = std::max(1, dpi / 150);
    const double noise = noiseOf(grey.get());
    const int margin = std::max(kFaintMargin, int(std::lround(kNoiseMargin * noise)));
    Grid steps(0, 0);
    const Grid ref = referenceLevels(grey.get(), block, noise, method == 1 ? &steps : nullptr);
    if (!ref.valid()) return nullptr;
    return finish(inkAgainst(grey.get(), ref, method == 1 ? &steps : nullptr, block, margin, reach), src);
}

PixPtr MakeBitonal(PIX* src) { return ConvertBitDepth(src, 1, 0, 0); }

}  // namespace kavo::imaging::cleanup
