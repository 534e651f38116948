// The background and the paper of a page, for black and white.
#include "platform/imaging/cleanup/background.h"
#include "platform/imaging/cleanup/page_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kavo::imaging::cleanup::detail {

namespace {

// The background is the brightest level of each block, closed over 9
// blocks (3 mm at 300 dpi): marks narrower than that vanish from it, fills
// broader than that stay. Being the brightest of many pixels, it lies about
// 2.5 times the noise above the mean level of the paper or fill, which is
// taken off again.
constexpr int kCloseBlocks = 9;
constexpr double kBrightestAboveMean = 2.5;
// A background this far below the paper is a broad dark mark's (a black
// area, a dark photo), not a fill's: fills (highlighter, shaded cells) lie
// up to 60 levels below the paper, marks 65 and more.
constexpr int kFillDepth = 63;
// The paper is found on tiles of 12 blocks (4 mm at 300 dpi).
constexpr int kTileBlocks = 12;
// No paper is darker than this: a page whose paper level would be darker
// (a black sheet) is ink on white paper.
constexpr int kDarkestPaper = 64;
// A step of the reference this high between blocks (or 2.5 times the
// noise, if more) is an edge: the light across a page changes by a level or
// two from one block to the next.
constexpr int kStep = 8;
constexpr double kNoiseStep = 2.5;

// out[i] = the brighter (or darker) of out[i] and in[i], for n levels.
template <bool Brighter>
void combine(uint8_t* out, const uint8_t* in, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
        store16(out + i, Brighter ? max16(load16(out + i), load16(in + i)) : min16(load16(out + i), load16(in + i)));
    for (; i < n; ++i) out[i] = Brighter ? std::max(out[i], in[i]) : std::min(out[i], in[i]);
}

// The brightest level of each block of r x r pixels (r a power of two).
// Blocks of 4 or 8 pixels are whole words of a row: the words are combined
// as they are, whatever the order of the pixels within them. Rows below the
// last repeat it.
Grid blockBrightest(PIX* grey, int r)
{
    const int w = pixGetWidth(grey), h = pixGetHeight(grey), wpl = pixGetWpl(grey);
    Grid g((w + r - 1) / r, (h + r - 1) / r);
    if (!g.valid()) return g;
    const auto line = [&](int y) { return pixGetData(grey) + size_t(std::min(y, h - 1)) * size_t(wpl); };
    // Blocks that lie whole within a row, by words; the rest pixel by pixel.
    const int whole = r % 4 == 0 ? w / r : 0, bytes = whole * r;
    std::vector<uint8_t> rows(static_cast<size_t>(bytes) + 16);
    for (int by = 0; by < g.ny(); ++by) {
        uint8_t* out = g.row(by);
        if (bytes) {
            const auto* first = reinterpret_cast<const uint8_t*>(line(by * r));
            std::copy(first, first + bytes, rows.begin());
            for (int k = 1; k < r; ++k) combine<true>(rows.data(), reinterpret_cast<const uint8_t*>(line(by * r + k)), bytes);
            // The brightest of each word's four levels, into the word's low byte.
            using Words4 = uint32_t __attribute__((vector_size(16)));
            for (int i = 0; i < bytes; i += 16) {
                Bytes16 v = load16(rows.data() + i);
                v = max16(v, Bytes16(Words4(v) >> 8));
                v = max16(v, Bytes16(Words4(v) >> 16));
                store16(rows.data() + i, v);
            }
            const auto low = [&](int word) {
                uint32_t v;
                std::memcpy(&v, rows.data() + 4 * word, 4);
                return uint8_t(v);
            };
            for (int bx = 0; bx < whole; ++bx) {
                uint8_t m = low(bx * (r / 4));
                for (int k = 1; k < r / 4; ++k) m = std::max(m, low(bx * (r / 4) + k));
                out[bx] = m;
            }
        }
        std::fill(out + whole, out + g.nx(), uint8_t(0));
        for (int k = 0; k < r; ++k) {
            const l_uint32* in = line(by * r + k);
            for (int x = whole * r; x < w; ++x) out[x / r] = std::max(out[x / r], uint8_t(GET_DATA_BYTE(in, x)));
        }
    }
    return g;
}

// Each level becomes the brightest (or darkest) within a square of side k
// (odd) around it, the square clipped to the grid; in place.
template <bool Brighter>
void squareFilter(Grid& g, int k)
{
    const int nx = g.nx(), ny = g.ny(), half = k / 2;
    // Across the rows: each row padded at both ends with its end values.
    std::vector<uint8_t> padded(static_cast<size_t>(nx + 2 * half));
    for (int y = 0; y < ny; ++y) {
        uint8_t* r = g.row(y);
        std::fill(padded.begin(), padded.begin() + half, r[0]);
        std::copy(r, r + nx, padded.begin() + half);
        std::fill(padded.begin() + half + nx, padded.end(), r[nx - 1]);
        for (int d = 0; d < k; ++d) combine<Brighter>(r, padded.data() + d, nx);
    }
    // Down the columns: the rows as they were, k at a time.
    std::vector<uint8_t> ring(size_t(k) * size_t(nx));
    const auto slot = [&](int y) { return ring.data() + size_t(y % k) * size_t(nx); };
    for (int y = 0; y < std::min(half, ny); ++y) std::copy(g.row(y), g.row(y) + nx, slot(y));
    for (int y = 0; y < ny; ++y) {
        if (y + half < ny) std::copy(g.row(y + half), g.row(y + half) + nx, slot(y + half));
        uint8_t* out = g.row(y);
        const int y0 = std::max(0, y - half), y1 = std::min(ny - 1, y + half);
        std::copy(slot(y0), slot(y0) + nx, out);
        for (int yy = y0 + 1; yy <= y1; ++yy) combine<Brighter>(out, slot(yy), nx);
    }
}

// The paper's level on tiles of kTileBlocks blocks of the background: the
// brightest background of each tile; a tile more than kFillDepth below the
// brightest tile within two tiles of it (a black area, a dark photo, the
// scanner's lid) holds no paper and takes the brightest level that reaches
// it through other such tiles, ring by ring, until none is left that dark.
// Slow light falls never come that far within two tiles, fills never lie
// that deep. All 255 when no tile holds paper (a black sheet: ink on white).
struct Tiles {
    int nx = 0, ny = 0;
    std::vector<int> level;
    int& at(int x, int y) { return level[size_t(y) * size_t(nx) + size_t(x)]; }
};

Tiles paperOf(const Grid& background)
{
    Tiles t;
    t.nx = (background.nx() + kTileBlocks - 1) / kTileBlocks;
    t.ny = (background.ny() + kTileBlocks - 1) / kTileBlocks;
    t.level.assign(size_t(t.nx) * size_t(t.ny), 0);
    for (int by = 0; by < background.ny(); ++by) {
        const uint8_t* r = background.row(by);
        for (int tx = 0; tx < t.nx; ++tx) {
            int& v = t.at(tx, by / kTileBlocks);
            for (int bx = tx * kTileBlocks, end = std::min(background.nx(), bx + kTileBlocks); bx < end; ++bx)
                v = std::max(v, int(r[bx]));
        }
    }
    const size_t n = t.level.size();
    std::vector<bool> paper(n), spread(n, false);
    for (size_t i = 0; i < n; ++i) paper[i] = t.level[i] >= kDarkestPaper;
    for (bool first = true, changed = true; changed; first = false) {
        changed = first;
        // The brightest tile within two tiles: across, then down.
        std::vector<int> across(n, 0), around(n, 0);
        for (int y = 0; y < t.ny; ++y)
            for (int x = 0; x < t.nx; ++x)
                for (int xx = std::max(0, x - 2); xx <= std::min(t.nx - 1, x + 2); ++xx)
                    across[size_t(y) * size_t(t.nx) + size_t(x)] = std::max(across[size_t(y) * size_t(t.nx) + size_t(x)], t.at(xx, y));
        for (int y = 0; y < t.ny; ++y)
            for (int yy = std::max(0, y - 2); yy <= std::min(t.ny - 1, y + 2); ++yy)
                for (int x = 0; x < t.nx; ++x)
                    around[size_t(y) * size_t(t.nx) + size_t(x)] = std::max(around[size_t(y) * size_t(t.nx) + size_t(x)], across[size_t(yy) * size_t(t.nx) + size_t(x)]);
        for (size_t i = 0; i < n; ++i)
            if (paper[i] && t.level[i] < around[i] - kFillDepth) paper[i] = false, changed = true;
        if (std::none_of(paper.begin(), paper.end(), [](bool b) { return b; })) {
            std::fill(t.level.begin(), t.level.end(), 255);
            return t;
        }
        if (!changed) break;
        for (size_t i = 0; i < n; ++i)
            if (!paper[i] && !spread[i]) t.level[i] = 0, spread[i] = true;
        for (bool spreading = true; spreading;) {
            spreading = false;
            for (int y = 0; y < t.ny; ++y)
                for (int x = 0; x < t.nx; ++x) {
                    if (paper[size_t(y) * size_t(t.nx) + size_t(x)]) continue;
                    int& v = t.at(x, y);
                    for (int yy = std::max(0, y - 1); yy <= std::min(t.ny - 1, y + 1); ++yy)
                        for (int xx = std::max(0, x - 1); xx <= std::min(t.nx - 1, x + 1); ++xx)
                            if (t.at(xx, yy) > v) v = t.at(xx, yy), spreading = true;
                }
        }
    }
    return t;
}

}  // namespace

Grid::Grid(int nx, int ny) : nx_(nx), ny_(ny), pix_(nx > 0 && ny > 0 ? adopt(pixCreateNoInit(nx, ny, 8)) : nullptr)
{
    if (!pix_) return;
    stride_ = 4 * pixGetWpl(pix_.get());
    data_ = reinterpret_cast<uint8_t*>(pixGetData(pix_.get()));
}

int blockSide(int dpi) { return dpi >= 400 ? 8 : dpi >= 200 ? 4 : dpi >= 100 ? 2 : 1; }

Grid referenceLevels(PIX* grey, int block, double noise, Grid* steps)
{
    Grid g = blockBrightest(grey, block);
    if (!g.valid()) return g;
    squareFilter<true>(g, kCloseBlocks);
    squareFilter<false>(g, kCloseBlocks + 2);
    const int aboveMean = int(std::lround(kBrightestAboveMean * noise));
    const int step = std::max(kStep, int(std::lround(kNoiseStep * noise)));
    for (int y = 0; y < g.ny(); ++y)
        for (uint8_t *v = g.row(y), *end = v + g.nx(); v != end; ++v) *v = uint8_t(std::max(0, int(*v) - aboveMean));
    // The background where it lies within kFillDepth of the paper (paper, or
    // a fill); else the paper (the background is a broad dark mark), and so
    // around such a mark where the background lies below the paper (its rim,
    // half on the mark).
    Tiles paper = paperOf(g);
    // The paper's level at each block of row y.
    std::vector<int> paperRow(size_t(g.nx()));
    const auto paperAlong = [&](int y) {
        for (int x = 0; x < g.nx(); ++x) paperRow[size_t(x)] = paper.level[size_t(y / kTileBlocks) * size_t(paper.nx) + size_t(x / kTileBlocks)];
    };
    std::vector<uint8_t> dark(size_t(g.nx()) * size_t(g.ny()));
    for (int y = 0; y < g.ny(); ++y) {
        if (y % kTileBlocks == 0) paperAlong(y);
        const uint8_t* r = g.row(y);
        uint8_t* d = dark.data() + size_t(y) * size_t(g.nx());
        for (int x = 0; x < g.nx(); ++x) d[x] = int(r[x]) < paperRow[size_t(x)] - kFillDepth;
    }
    const auto darkAround = [&](int x, int y, int reach) {
        for (int yy = std::max(0, y - reach); yy <= std::min(g.ny() - 1, y + reach); ++yy)
            for (int xx = std::max(0, x - reach); xx <= std::min(g.nx() - 1, x + reach); ++xx)
                if (dark[size_t(yy) * size_t(g.nx()) + size_t(xx)]) return true;
        return false;
    };
    for (int y = 0; y < g.ny(); ++y) {
        if (y % kTileBlocks == 0) paperAlong(y);
        uint8_t* r = g.row(y);
        for (int x = 0; x < g.nx(); ++x) {
            const int p = paperRow[size_t(x)];
            if (int(r[x]) < p - step && darkAround(x, y, 1)) r[x] = uint8_t(p);
        }
    }
    if (!steps) return g;
    // The steps: where the reference rises by `step` or more from a block to
    // one beside it, the middle of the rise; none within three blocks of a
    // broad dark mark, whose soft rim (a punched hole's shadow) is no fill.
    *steps = Grid(g.nx(), g.ny());
    if (!steps->valid()) return Grid(0, 0);
    for (int y = 0; y < g.ny(); ++y) std::copy(g.row(y), g.row(y) + g.nx(), steps->row(y));
    squareFilter<true>(*steps, 3);  // the brightest of each block and its neighbours
    for (int y = 0; y < g.ny(); ++y) {
        uint8_t* out = steps->row(y);
        const uint8_t* r = g.row(y);
        for (int x = 0; x < g.nx(); ++x) {
            const int brightest = out[x];
            out[x] = uint8_t(brightest - r[x] >= step && !darkAround(x, y, 3) ? (brightest + r[x]) / 2 : 0);
        }
    }
    return g;
}

}  // namespace kavo::imaging::cleanup::detail
