// Reading an 8-bit page's levels in reading order, row by row.
#include "platform/imaging/cleanup/page_levels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kavo::imaging::cleanup::detail {

LevelRows::LevelRows(PIX* grey, int pad)
    : grey_(grey), w_(pixGetWidth(grey)), h_(pixGetHeight(grey)), pad_(pad), stride_((w_ + 2 * pad + 16 + 3) / 4 * 4 + 4)
{
    slots_.resize(size_t(2 * pad_ + 1) * size_t(stride_));
}

void LevelRows::load(int y)
{
    uint8_t* out = slots_.data() + slotOf(y) * size_t(stride_);
    uint8_t* at = out + pad_;
    // Rows above 0 or below the last are clamped to the edge row, which is how they repeat it.
    const l_uint32* line = pixGetData(grey_) + size_t(std::clamp(y, 0, h_ - 1)) * size_t(pixGetWpl(grey_));
    // Leptonica keeps the pixels of a word from its high byte down.
    const int words = (w_ + 3) / 4;
    for (int i = 0; i < words; ++i) {
        // Swapping each word puts its four pixels in left-to-right order in memory.
        const uint32_t v = __builtin_bswap32(line[i]);
        std::memcpy(at + 4 * i, &v, 4);
    }
    std::memset(out, at[0], size_t(pad_));
    // The bytes written past the width by the whole-word copy are overwritten here with the last
    // pixel.
    std::memset(at + w_, at[w_ - 1], size_t(stride_ - pad_ - w_));
}

void LevelRows::moveTo(int y)
{
    // Each row is loaded once, going down the page, so calls must not move the window back up.
    const int first = std::max(last_ + 1, y - pad_);
    for (int yy = first; yy <= y + pad_; ++yy) load(yy);
    last_ = std::max(last_, y + pad_);
}

double noiseOf(PIX* grey)
{
    const int w = pixGetWidth(grey), h = pixGetHeight(grey), wpl = pixGetWpl(grey);
    int64_t hist[256] = {};
    int64_t n = 0;
    std::vector<uint8_t> row(size_t(wpl) * 4);
    for (int y = 0; y < h; y += 16) {
        const l_uint32* line = pixGetData(grey) + int64_t(y) * wpl;
        for (int i = 0; i < wpl; ++i) {
            const uint32_t v = __builtin_bswap32(line[i]);
            std::memcpy(row.data() + 4 * i, &v, 4);
        }
        // Differences of horizontal neighbours only; a page one pixel wide counts none and gives
        // 0.
        for (int x = 1; x < w; ++x, ++n) ++hist[std::abs(int(row[size_t(x)]) - int(row[size_t(x - 1)]))];
    }
    int64_t acc = 0;
    for (int d = 0; d < 256; ++d)
        if ((acc += hist[d]) * 2 >= n) return n ? d / 0.954 : 0.0;
    return 0.0;
}

}  // namespace kavo::imaging::cleanup::detail
