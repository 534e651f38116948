#pragma once
// Reading an 8-bit page's levels in reading order, row by row, for work that
// reads each pixel's neighbours: a window of rows around the current one,
// each widened by `pad` copies of its end pixels on both sides; rows above
// the first and below the last repeat those. Neighbours within `pad` are
// read without bounds checks.
#include "platform/imaging/pix.h"

#include <cstdint>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kavo::imaging::cleanup::detail {

class LevelRows {
public:
    LevelRows(PIX* grey, int pad);
    int width() const { return w_; }
    int height() const { return h_; }
    // Moves the window to row y: rows y - pad .. y + pad may then be read.
    void moveTo(int y);
    // Row y of the window; its pixels -pad .. width + pad + 15 may be read.
    const uint8_t* row(int y) const { return slots_.data() + slotOf(y) * size_t(stride_) + size_t(pad_); }

private:
    size_t slotOf(int y) const { return size_t((y + pad_ + 1) % (2 * pad_ + 1)); }
    void load(int y);
    PIX* grey_;
    int w_, h_, pad_, stride_;
    int last_ = -1;  // the lowest row loaded
    std::vector<uint8_t> slots_;
};

// The scanner's noise of an 8-bit page as a standard deviation in levels:
// from the median difference of neighbouring pixels (every sixteenth row),
// which the few edges of the marks hardly move.
double noiseOf(PIX* grey);

// Sixteen levels at a time, for the loops over whole rows.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
inline Bytes16 load16(const uint8_t* p)
{
    Bytes16 v;
    __builtin_memcpy(&v, p, 16);
    return v;
}
inline void store16(uint8_t* p, Bytes16 v) { __builtin_memcpy(p, &v, 16); }
inline Bytes16 max16(Bytes16 a, Bytes16 b) { return a > b ? a : b; }
inline Bytes16 min16(Bytes16 a, Bytes16 b) { return a < b ? a : b; }
// Bit i set where lane i of a comparison's result is set.
inline unsigned candidates(Bytes16 mask)
{
#ifdef __SSE2__
    __m128i m;
    __builtin_memcpy(&m, &mask, 16);
    return unsigned(_mm_movemask_epi8(m));
#else
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i) bits |= unsigned(mask[i] != 0) << i;
    return bits;
#endif
}
inline bool any16(Bytes16 mask)
{
    uint64_t half[2];
    __builtin_memcpy(half, &mask, 16);
    return (half[0] | half[1]) != 0;
}

}  // namespace kavo::imaging::cleanup::detail
