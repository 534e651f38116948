// Bit depth conversion.
#include "platform/imaging/cleanup/background.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"
#include "platform/imaging/cleanup/page_levels.h"

#include <algorithm>
#include <cmath>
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
        static constexpr int kLines[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
        for (const auto& d : kLines)
            for (int s : {1, -1}) {
                if (level(x + s * d[0], s * d[1]) < v + fall) continue;
                const int next = level(x - s * d[0], -s * d[1]);
                if (next <= limit) return true;
                if (next > v - fall) continue;
                for (int k = 2; k <= reach; ++k)
                    if (level(x - s * k * d[0], -s * k * d[1]) <= limit) return true;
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
    std::vector<uint8_t> ceiling(rowLength, 0), lowest(rowLength, 0);  // a mark's ceiling; any pixel's
    const uint8_t* refs = nullptr;     // the references of the blocks of row y
    const uint8_t* middles = nullptr;  // the steps' middles of the blocks of row y
    uint8_t near[16], around[16];
    for (int y = 0; y < h; ++y) {
        if (y % block == 0) {
            refs = ref.row(y / block);
            middles = steps ? steps->row(y / block) : nullptr;
            for (int bx = 0, x = 0; bx < ref.nx(); ++bx) {
                const uint8_t c = uint8_t(std::max(0, int(refs[bx]) - margin));
                const uint8_t l = middles ? std::max(c, middles[bx]) : c;
                for (int k = 0; k < block; ++k, ++x) ceiling[size_t(x)] = c, lowest[size_t(x)] = l;
            }
        }
        rows.moveTo(y);
        for (int dy = -pad; dy <= pad; ++dy) win[size_t(pad + dy)] = rows.row(y + dy);
        const uint8_t* row = win[size_t(pad)];
        l_uint32* o = pixGetData(out.get()) + size_t(y) * size_t(owpl);
        for (int i = 0; i < span; i += 16) {
            if (!any16(load16(row + i) < load16(lowest.data() + i))) continue;
            Bytes16 n1 = load16(row + i), nr = n1;
            for (int dy = -reach; dy <= reach; ++dy) {
                const uint8_t* r = win[size_t(pad + dy)] + i;
                Bytes16 h1 = max16(max16(load16(r - 1), load16(r)), load16(r + 1)), hr = h1;
                for (int dx = 2; dx <= reach; ++dx) hr = max16(hr, max16(load16(r - dx), load16(r + dx)));
                if (dy >= -1 && dy <= 1) n1 = max16(n1, h1);
                nr = max16(nr, hr);
            }
            store16(near, n1);
            store16(around, nr);
            for (unsigned below = candidates(load16(row + i) < load16(lowest.data() + i)); below; below &= below - 1) {
                const int x = i + __builtin_ctz(below);
                if (x >= w) break;
                const int v = row[x], p = refs[x / block];
                if (v >= ceiling[size_t(x)]) {
                    // Only a fill's outline can be here: a pixel below the
                    // step's middle whose neighbour above or to the left lies
                    // above it (the upper and left edges of the fill).
                    if (std::max(level(x - 1, 0), level(x, -1)) >= middles[x / block]) SET_DATA_BIT(o, x);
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
