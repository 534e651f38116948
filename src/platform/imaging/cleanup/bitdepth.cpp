// Bit depth conversion.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

// The least distance below the paper at which a pixel can be ink: faint
// pencil lies 40 to 70 levels below the paper and must come through.
constexpr int kFaintMargin = 30;
// Leptonica keeps pixel x of an 8-bit row in byte x ^ kByteOrder of the row.
#ifdef L_BIG_ENDIAN
constexpr int kByteOrder = 0;
#else
constexpr int kByteOrder = 3;
#endif
// No paper is darker than this: a page whose paper level would be darker
// (a black sheet) is ink on white paper.
constexpr int kDarkestPaper = 64;

// The scanner noise of an 8-bit page, as a standard deviation in levels: from
// the median difference of neighbouring pixels (every eighth row), which the
// few edges of the marks hardly move.
double noiseOf(PIX* grey)
{
    const int w = pixGetWidth(grey), h = pixGetHeight(grey), wpl = pixGetWpl(grey);
    int64_t hist[256] = {};
    int64_t n = 0;
    for (int y = 0; y < h; y += 8) {
        const l_uint32* line = pixGetData(grey) + int64_t(y) * wpl;
        for (int x = 1; x < w; ++x, ++n) ++hist[std::abs(int(GET_DATA_BYTE(line, x)) - int(GET_DATA_BYTE(line, x - 1)))];
    }
    int64_t acc = 0;
    for (int d = 0; d < 256; ++d)
        if ((acc += hist[d]) * 2 >= n) return n ? d / 0.954 : 0.0;
    return 0.0;
}

// The paper's level tile by tile (tiles of a sixth of an inch): the level
// that a tenth of the tile's pixels lie above, less the part of it that is
// noise, so that up to nine tenths of a tile may be ink; 0 where a tile
// (a sliver at the page's edge) has no sample. Row-major, nx x ny.
struct PaperTiles {
    int tile = 0, nx = 0, ny = 0;
    std::vector<int> level;
};

PaperTiles paperTiles(PIX* grey, double sigma)
{
    const int w = pixGetWidth(grey), h = pixGetHeight(grey), wpl = pixGetWpl(grey);
    PaperTiles t;
    t.tile = std::max(16, dpiOf(grey) / 6);
    t.nx = (w + t.tile - 1) / t.tile;
    t.ny = (h + t.tile - 1) / t.tile;
    t.level.resize(size_t(t.nx) * size_t(t.ny));
    const int noiseShift = int(std::lround(1.28 * sigma));
    // Every fourth pixel of every fourth row is sample enough.
    std::vector<std::array<int, 256>> hist(size_t(t.nx));
    for (int ty = 0; ty < t.ny; ++ty) {
        for (auto& one : hist) one.fill(0);
        const int y1 = std::min(h, (ty + 1) * t.tile);
        for (int y = ty * t.tile; y < y1; y += 4) {
            const l_uint32* line = pixGetData(grey) + size_t(y) * size_t(wpl);
            for (int tx = 0, x = 0; tx < t.nx; ++tx) {
                auto& one = hist[size_t(tx)];
                for (const int x1 = std::min(w, (tx + 1) * t.tile); x < x1; x += 4) ++one[GET_DATA_BYTE(line, x)];
            }
        }
        for (int tx = 0; tx < t.nx; ++tx) {
            const auto& one = hist[size_t(tx)];
            int n = 0;
            for (int v : one) n += v;
            int acc = 0, v = 255;
            for (; v > 0; --v)
                if ((acc += one[size_t(v)]) * 10 >= n) break;
            t.level[size_t(ty) * size_t(t.nx) + size_t(tx)] = n ? std::max(1, v - noiseShift) : 0;
        }
    }
    return t;
}

// The middle tile level: the paper of the page as a whole; white where
// that would be darker than any paper.
int pageLevel(const PaperTiles& t)
{
    std::vector<int> v;
    v.reserve(t.level.size());
    for (int level : t.level)
        if (level > 0) v.push_back(level);
    if (v.empty()) return 255;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2] >= kDarkestPaper ? v[v.size() / 2] : 255;
}

// The paper around each tile: a tile darker than half the page's paper (or
// than any paper) holds none (a black bar, the scanner's lid) and takes the
// paper of the tiles around it; then each tile takes the brightest of itself
// and its eight neighbours, so that a tile crowded with ink takes the paper
// beside it.
void levelAround(PaperTiles& t, int pagePaper)
{
    const int nx = t.nx, ny = t.ny;
    std::vector<int>& map = t.level;
    bool anyPaper = false;
    for (int& v : map) {
        if (v < std::max(kDarkestPaper, pagePaper / 2)) v = 0;
        anyPaper = anyPaper || v > 0;
    }
    if (!anyPaper) {
        std::fill(map.begin(), map.end(), pagePaper);
        return;
    }
    const auto at = [&](const std::vector<int>& m, int x, int y) { return m[size_t(y) * size_t(nx) + size_t(x)]; };
    for (bool holes = true; holes;) {
        holes = false;
        std::vector<int> next = map;
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                if (at(map, x, y)) continue;
                int sum = 0, n = 0;
                for (int yy = std::max(0, y - 1); yy <= std::min(ny - 1, y + 1); ++yy)
                    for (int xx = std::max(0, x - 1); xx <= std::min(nx - 1, x + 1); ++xx)
                        if (const int v = at(map, xx, yy)) sum += v, ++n;
                if (n)
                    next[size_t(y) * size_t(nx) + size_t(x)] = sum / n;
                else
                    holes = true;
            }
        map.swap(next);
    }
    std::vector<int> bright(map.size());
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            int m = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(ny - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); xx <= std::min(nx - 1, x + 1); ++xx) m = std::max(m, at(map, xx, yy));
            bright[size_t(y) * size_t(nx) + size_t(x)] = m;
        }
    map.swap(bright);
}

// The paper's level along a row, interpolated between the tile centres.
class PaperRows {
public:
    PaperRows(const PaperTiles& t, int w, int h) : t_(t), cols_(place(w, t.nx)), rows_(place(h, t.ny)) {}
    // The paper along row y, for every column.
    void row(int y, std::vector<int>& out)
    {
        const Place r = rows_[size_t(y)];
        across_.resize(size_t(t_.nx));
        for (int tx = 0; tx < t_.nx; ++tx)
            across_[size_t(tx)] = at(tx, r.tile) * (256 - r.weight) + at(tx, r.next) * r.weight;
        out.resize(cols_.size());
        for (size_t x = 0; x < cols_.size(); ++x) {
            const Place c = cols_[x];
            out[x] = (across_[size_t(c.tile)] * (256 - c.weight) + across_[size_t(c.next)] * c.weight) >> 16;
        }
    }

private:
    // The tile before a pixel's column (or row), the one after it and the weight (of 256) of the latter.
    struct Place {
        int tile, next, weight;
    };
    std::vector<Place> place(int length, int n) const
    {
        std::vector<Place> v(static_cast<size_t>(length));
        for (int pos = 0; pos < length; ++pos) {
            const double f = std::clamp((pos + 0.5) / t_.tile - 0.5, 0.0, double(n - 1));
            const int tile = std::min(int(f), std::max(0, n - 2));
            v[size_t(pos)] = {tile, std::min(tile + 1, n - 1), int(std::lround((f - tile) * 256))};
        }
        return v;
    }
    int at(int tx, int ty) const { return t_.level[size_t(ty) * size_t(t_.nx) + size_t(tx)]; }
    const PaperTiles& t_;
    const std::vector<Place> cols_, rows_;
    std::vector<int> across_;
};

// Ink where a pixel lies at least `margin` below the paper (the paper's
// noise never comes through) and below the middle between the paper and the
// darkest level within `reach` pixels: each mark is cut at half its own
// depth, so black text keeps its weight and a pencil stroke its whole width.
PixPtr inkAgainstPaper(PIX* grey, const PaperTiles& paper, int margin, int reach)
{
    const int w = pixGetWidth(grey), h = pixGetHeight(grey), gwpl = pixGetWpl(grey);
    PixPtr out = adopt(pixCreate(w, h, 1));
    if (!out) return nullptr;
    const int owpl = pixGetWpl(out.get());
    const bool even = std::all_of(paper.level.begin(), paper.level.end(), [&](int v) { return v == paper.level[0]; });
    PaperRows paperRows(paper, w, h);
    // Most of a page is paper: sixteen pixels at a time are compared with
    // their ceilings (the paper less the margin), kept in the byte order of
    // the page's rows.
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    const int rowBytes = 4 * gwpl;
    std::vector<int> level;
    std::vector<uint8_t> ceiling(static_cast<size_t>(rowBytes), 0);
    std::vector<const uint8_t*> around;
    for (int y = 0; y < h; ++y) {
        // The paper changes slowly: its row is taken anew every fourth row
        // (once for a page of one paper level).
        if (even ? y == 0 : y % 4 == 0) {
            paperRows.row(std::min(h - 1, y + 2), level);
            for (int x = 0; x < w; ++x)
                ceiling[size_t(x ^ kByteOrder)] = uint8_t(std::clamp(level[size_t(x)] - margin, 0, 255));
        }
        const auto* g = reinterpret_cast<const uint8_t*>(pixGetData(grey) + size_t(y) * size_t(gwpl));
        l_uint32* o = pixGetData(out.get()) + size_t(y) * size_t(owpl);
        // The rows around this one, nearest first: a darker mark beside a
        // pixel is found sooner there.
        around.clear();
        for (int d = 0; d <= reach; ++d) {
            if (y - d >= 0) around.push_back(g - size_t(d) * size_t(rowBytes));
            if (d > 0 && y + d < h) around.push_back(g + size_t(d) * size_t(rowBytes));
        }
        const auto pixel = [&](int x) {
            const int v = g[x ^ kByteOrder], ceil = ceiling[size_t(x ^ kByteOrder)];
            if (v >= ceil) return;  // paper
            const int p = ceil + margin;
            // Not ink when a pixel nearby is at or below 2v - paper: this
            // one then lies on the paper's side of that mark's middle.
            const int limit = 2 * v - p;
            if (limit >= 0) {
                const int x0 = std::max(0, x - reach), x1 = std::min(w - 1, x + reach);
                for (const uint8_t* line : around)
                    for (int xx = x0; xx <= x1; ++xx)
                        if (line[xx ^ kByteOrder] <= limit) return;
            }
            SET_DATA_BIT(o, x);
        };
        int i = 0;
        for (; i + 16 <= rowBytes; i += 16) {
            Bytes16 v, c;
            std::memcpy(&v, g + i, 16);
            std::memcpy(&c, ceiling.data() + i, 16);
            const auto below = v < c;
            uint64_t half[2];
            std::memcpy(half, &below, 16);
            if (!(half[0] | half[1])) continue;
            for (int x = i; x < std::min(w, i + 16); ++x) pixel(x);
        }
        for (int x = i; x < w; ++x) pixel(x);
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
    // Both methods measure each mark against the paper, never against the
    // split between the page's ink and paper levels: on a page with black
    // text that split lies so deep that seals, blue ink and pencil would fall
    // on the paper's side. Method 0 follows the paper around each pixel
    // (shading, tinted or uneven paper); method 1 takes one paper level for
    // the whole page.
    const double sigma = noiseOf(grey.get());
    const int margin = std::max(kFaintMargin, int(std::lround(6 * sigma)));
    PaperTiles paper = paperTiles(grey.get(), sigma);
    const int pagePaper = pageLevel(paper);
    if (method == 0)
        levelAround(paper, pagePaper);
    else
        std::fill(paper.level.begin(), paper.level.end(), pagePaper);
    const int reach = std::max(1, dpiOf(grey.get()) / 100);
    return finish(inkAgainstPaper(grey.get(), paper, margin, reach), src);
}

PixPtr MakeBitonal(PIX* src) { return ConvertBitDepth(src, 1, 0, 0); }

}  // namespace kavo::imaging::cleanup
