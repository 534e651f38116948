#pragma once
// What black and white measures each pixel against, on a grid of blocks (4
// pixels at 300 dpi): the page's background where it is paper or a fill
// (paper of another tone: highlighter, a shaded cell), the paper around it
// where the background is a broad dark mark (a black area, a dark photo).
#include "platform/imaging/pix.h"

#include <cstdint>

namespace kavo::imaging::cleanup::detail {

// Levels on a grid of blocks. They are kept in an 8-bit image's memory (as
// plain bytes, row after row), which is reused from one page to the next.
class Grid {
public:
    Grid(int nx, int ny);
    Grid(Grid&&) = default;
    Grid& operator=(Grid&&) = default;
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    bool valid() const { return pix_ != nullptr; }
    uint8_t* row(int y) { return data_ + size_t(y) * size_t(stride_); }
    const uint8_t* row(int y) const { return data_ + size_t(y) * size_t(stride_); }

private:
    int nx_, ny_, stride_ = 0;
    PixPtr pix_;
    uint8_t* data_ = nullptr;
};

// Pixels on a side of a block: 4 at 200 to 399 dpi, in proportion otherwise (a power of two).
int blockSide(int dpi);

// The level each block of `block` pixels of an 8-bit page is measured
// against, for a page of the given noise (a standard deviation in levels);
// an invalid grid when memory runs out. With `steps`, also where the
// reference rises by at least 8 levels (or 2.5 times the noise) from a block
// to one beside it (the edge of a fill, of the tones of a pale photo), the
// middle of that rise, and 0 elsewhere.
Grid referenceLevels(PIX* grey, int block, double noise, Grid* steps = nullptr);

}  // namespace kavo::imaging::cleanup::detail
