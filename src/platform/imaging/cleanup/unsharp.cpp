// Unsharp mask of half-width 1 in one pass over the page.
//
// The page is read once, row by row, into planes of levels, keeping the
// horizontal 3-sums of three rows; only the result is allocated. (Leptonica's
// unsharp mask splits a colour page into three channels and keeps a
// full-page float copy of each, which costs far more in memory traffic than
// the arithmetic.) Every level is computed with the same single-precision
// arithmetic as pixUnsharpMasking(page, 1, fract), so the results are equal
// to its own.
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kavo::imaging::cleanup::detail {

namespace {

// Row loops run in blocks of this many pixels and then one by one: loops of
// a fixed length, which the compiler turns into vector instructions.
constexpr int kBlock = 16;

// The sharpened level of a sample from its level and the sum of the 3 x 3
// block around it: level + fract x (level - block mean), rounded and clipped.
// (Rounding in single precision gives the same level as Leptonica's rounding
// in double precision: the two can differ only above 255 or below 0, which
// are clipped.)
inline uint8_t sharpened(int level, int blockSum, float fract)
{
    constexpr float kNinth = float(1.0 / 9.0);
    const float mean = kNinth * float(blockSum);
    const float v = float(level) + fract * (float(level) - mean);
    return uint8_t(std::clamp(int(v + 0.5f), 0, 255));
}

void sharpenLine(const uint8_t* __restrict level, const uint16_t* __restrict above, const uint16_t* __restrict here,
                 const uint16_t* __restrict below, uint8_t* __restrict out, int w, float fract)
{
    out[0] = level[0];
    out[w - 1] = level[w - 1];
    int x = 1;
    for (; x + kBlock <= w - 1; x += kBlock)
        for (int k = 0; k < kBlock; ++k)
            out[x + k] = sharpened(level[x + k], above[x + k] + here[x + k] + below[x + k], fract);
    for (; x < w - 1; ++x) out[x] = sharpened(level[x], above[x] + here[x] + below[x], fract);
}

void sumLine(const uint8_t* __restrict level, uint16_t* __restrict sums, int w)
{
    int x = 1;
    for (; x + kBlock <= w - 1; x += kBlock)
        for (int k = 0; k < kBlock; ++k) sums[x + k] = uint16_t(level[x + k - 1] + level[x + k] + level[x + k + 1]);
    for (; x < w - 1; ++x) sums[x] = uint16_t(level[x - 1] + level[x] + level[x + 1]);
}

// Where a threshold is set, pixels that change by no more than it keep their level.
inline uint8_t limit(uint8_t sharp, uint8_t level, int threshold)
{
    return std::abs(int(sharp) - int(level)) > threshold ? sharp : level;
}

void limitLine(const uint8_t* __restrict level, uint8_t* __restrict out, int w, int threshold)
{
    int x = 0;
    for (; x + kBlock <= w; x += kBlock)
        for (int k = 0; k < kBlock; ++k) out[x + k] = limit(out[x + k], level[x + k], threshold);
    for (; x < w; ++x) out[x] = limit(out[x], level[x], threshold);
}

// The levels of one 8-bit row (the plane is padded to whole words).
void readGrey(const l_uint32* __restrict line, uint8_t* __restrict level, int words)
{
    for (int i = 0; i < words; ++i) {
        const l_uint32 v = line[i];
        level[4 * i] = uint8_t(v >> 24);
        level[4 * i + 1] = uint8_t(v >> 16);
        level[4 * i + 2] = uint8_t(v >> 8);
        level[4 * i + 3] = uint8_t(v);
    }
}

void writeGrey(const uint8_t* __restrict level, l_uint32* __restrict line, int words)
{
    for (int i = 0; i < words; ++i)
        line[i] = l_uint32(level[4 * i]) << 24 | l_uint32(level[4 * i + 1]) << 16 | l_uint32(level[4 * i + 2]) << 8 |
                  level[4 * i + 3];
}

inline void split(l_uint32 v, uint8_t& r, uint8_t& g, uint8_t& b)
{
    r = uint8_t(v >> L_RED_SHIFT);
    g = uint8_t(v >> L_GREEN_SHIFT);
    b = uint8_t(v >> L_BLUE_SHIFT);
}

void readColour(const l_uint32* __restrict line, uint8_t* __restrict r, uint8_t* __restrict g,
                uint8_t* __restrict b, int w)
{
    int x = 0;
    for (; x + kBlock <= w; x += kBlock)
        for (int k = 0; k < kBlock; ++k) split(line[x + k], r[x + k], g[x + k], b[x + k]);
    for (; x < w; ++x) split(line[x], r[x], g[x], b[x]);
}

inline l_uint32 join(uint8_t r, uint8_t g, uint8_t b, l_uint32 alpha)
{
    return l_uint32(r) << L_RED_SHIFT | l_uint32(g) << L_GREEN_SHIFT | l_uint32(b) << L_BLUE_SHIFT | alpha;
}

// The sharpened pixel where some channel changes by more than threshold, else the page's.
inline l_uint32 joinLimited(uint8_t r, uint8_t g, uint8_t b, l_uint32 was, l_uint32 alpha, int threshold)
{
    const int change = std::max({std::abs(int(r) - int((was >> L_RED_SHIFT) & 0xff)),
                                 std::abs(int(g) - int((was >> L_GREEN_SHIFT) & 0xff)),
                                 std::abs(int(b) - int((was >> L_BLUE_SHIFT) & 0xff))});
    return change > threshold ? join(r, g, b, was & alpha) : was;
}

// Without a threshold every pixel takes the sharpened levels and, unless
// the page has an alpha channel, no alpha (as Leptonica composes it); with
// one, only pixels where some channel changes by more than it.
void writeColour(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
                 const l_uint32* __restrict was, l_uint32* __restrict line, int w, int threshold, bool keepAlpha)
{
    const l_uint32 alpha = keepAlpha ? 0xff : 0;
    int x = 0;
    if (threshold <= 0) {
        for (; x + kBlock <= w; x += kBlock)
            for (int k = 0; k < kBlock; ++k) line[x + k] = join(r[x + k], g[x + k], b[x + k], was[x + k] & alpha);
        for (; x < w; ++x) line[x] = join(r[x], g[x], b[x], was[x] & alpha);
        return;
    }
    for (; x + kBlock <= w; x += kBlock)
        for (int k = 0; k < kBlock; ++k)
            line[x + k] = joinLimited(r[x + k], g[x + k], b[x + k], was[x + k], alpha, threshold);
    for (; x < w; ++x) line[x] = joinLimited(r[x], g[x], b[x], was[x], alpha, threshold);
}

// Levels and horizontal 3-sums of the last three rows read, channel by
// channel, and the sharpened levels of one row.
struct Rows {
    int w, stride, channels;
    std::vector<uint8_t> levels, sharp;
    std::vector<uint16_t> sums;

    Rows(int width, int words, int nChannels)
        : w(width), stride(4 * words), channels(nChannels), levels(size_t(3) * nChannels * stride),
          sharp(size_t(nChannels) * stride), sums(size_t(3) * nChannels * stride)
    {
    }
    uint8_t* level(int y, int c) { return levels.data() + (size_t(y % 3) * channels + c) * stride; }
    uint16_t* sum(int y, int c) { return sums.data() + (size_t(y % 3) * channels + c) * stride; }
    uint8_t* out(int c) { return sharp.data() + size_t(c) * stride; }

    void read(const l_uint32* line, int y)
    {
        if (channels == 1)
            readGrey(line, level(y, 0), stride / 4);
        else
            readColour(line, level(y, 0), level(y, 1), level(y, 2), w);
        for (int c = 0; c < channels; ++c) sumLine(level(y, c), sum(y, c), w);
    }
};

}  // namespace

PixPtr unsharpMask(PIX* page, float fract, int threshold)
{
    const int w = pixGetWidth(page), h = pixGetHeight(page), d = pixGetDepth(page);
    if (d != 8 && d != 32) return nullptr;
    PixPtr out = adopt(pixCreateTemplateNoInit(page));
    if (!out) return nullptr;
    const int channels = d == 32 ? 3 : 1;
    const bool keepAlpha = channels == 3 && pixGetSpp(page) == 4;
    if (channels == 3 && threshold <= 0) pixSetSpp(out.get(), keepAlpha ? 4 : 3);
    const int wpls = pixGetWpl(page), wpld = pixGetWpl(out.get());
    const l_uint32* src = pixGetData(page);
    l_uint32* dst = pixGetData(out.get());
    // A grey plane holds whole words of levels; a colour plane one level per word.
    Rows rows(w, channels == 1 ? wpls : (w + 3) / 4, channels);

    // Writes row y from the levels in rows.out() (sharpened or kept).
    const auto write = [&](int y, int rowRead) {
        const l_uint32* was = src + size_t(y) * wpls;
        l_uint32* line = dst + size_t(y) * wpld;
        if (channels == 1) {
            if (threshold > 0) limitLine(rows.level(rowRead, 0), rows.out(0), w, threshold);
            writeGrey(rows.out(0), line, wpld);
        } else {
            writeColour(rows.out(0), rows.out(1), rows.out(2), was, line, w, threshold, keepAlpha);
        }
    };
    // The first and last rows keep their levels.
    const auto keepRow = [&](int y) {
        rows.read(src + size_t(y) * wpls, 0);
        for (int c = 0; c < channels; ++c) std::copy_n(rows.level(0, c), rows.stride, rows.out(c));
        write(y, 0);
    };
    keepRow(0);
    if (h > 1) keepRow(h - 1);
    if (h >= 3) {
        rows.read(src, 0);
        rows.read(src + wpls, 1);
    }
    for (int y = 1; y < h - 1; ++y) {
        rows.read(src + size_t(y + 1) * wpls, y + 1);
        for (int c = 0; c < channels; ++c)
            sharpenLine(rows.level(y, c), rows.sum(y - 1, c), rows.sum(y, c), rows.sum(y + 1, c), rows.out(c), w,
                        fract);
        write(y, y);
    }
    if (channels == 1) pixSetPadBits(out.get(), 0);  // whole words were written
    return out;
}

}  // namespace kavo::imaging::cleanup::detail
