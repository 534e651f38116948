#include "platform/imaging/bitonal_reduction.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kavo::imaging {
namespace {

// Screen colour of a square with `count` black pixels out of factor^2:
// Leptonica's scale-to-grey levels, 255 - 255 * count / factor^2 (by 16,
// 255 - count, black from 255 black pixels on).
struct Colours {
    std::array<uint32_t, 257> of{};
    explicit Colours(int factor)
    {
        const int n = factor * factor;
        for (int c = 0; c <= n; ++c) {
            const int grey = factor == 16 ? 255 - std::min(c, 255) : 255 - (255 * c) / n;
            of[size_t(c)] = 0xFF000000u | uint32_t(grey) * 0x010101u;
        }
    }
};

const uint32_t* coloursFor(int factor)
{
    static const Colours by2(2), by4(4), by8(8), by16(16);
    switch (factor) {
    case 2: return by2.of.data();
    case 4: return by4.of.data();
    case 8: return by8.of.data();
    case 16: return by16.of.data();
    default: return nullptr;
    }
}

// A byte of 8 pixels as the black pixels of its four pairs (by 2) or two
// halves (by 4), one 16-bit count each, the leftmost in the lowest bits: a
// byte adds to four (two) counts in one step.
struct PairCounts {
    std::array<uint64_t, 256> of{};
    PairCounts()
    {
        for (int b = 0; b < 256; ++b)
            for (int j = 0; j < 4; ++j) of[size_t(b)] |= uint64_t(__builtin_popcount((b >> (6 - 2 * j)) & 3)) << (16 * j);
    }
};

struct HalfCounts {
    std::array<uint32_t, 256> of{};
    HalfCounts()
    {
        for (int b = 0; b < 256; ++b)
            of[size_t(b)] = uint32_t(__builtin_popcount(b >> 4)) | uint32_t(__builtin_popcount(b & 15)) << 16;
    }
};

struct BitCounts {
    std::array<uint8_t, 256> of{};
    BitCounts()
    {
        for (int b = 0; b < 256; ++b) of[size_t(b)] = uint8_t(__builtin_popcount(unsigned(b)));
    }
};

const PairCounts kPairs;
const HalfCounts kHalves;
const BitCounts kBits;

// Whether 8 bytes at the same place of the first n rows are all white (most
// of a page is).
bool white8(const uint8_t* const* rows, int n, int at)
{
    uint64_t any = 0;
    for (int k = 0; k < n; ++k) {
        uint64_t v;
        std::memcpy(&v, rows[k] + at, 8);
        any |= v;
    }
    return any == 0;
}

}  // namespace

QSize BitonalReduction::reducedSize(int width, int height, int factor)
{
    if (width <= 0 || height <= 0 || !coloursFor(factor)) return {};
    int w = width / factor;
    if (factor == 4) w &= ~1;  // as pixScaleToGray4: an even width
    const int h = height / factor;
    return w > 0 && h > 0 ? QSize(w, h) : QSize();
}

BitonalReduction::BitonalReduction(int width, int height, int factor, QImage reuse)
    : factor_(factor), colours_(coloursFor(factor))
{
    const QSize size = reducedSize(width, height, factor);
    if (size.isEmpty()) return;
    width_ = size.width();
    // The bytes of a row that reach the copy (8 pixels make 4 pixels of the
    // copy by 2, 2 by 4, 1 by 8 and half a pixel by 16), in whole groups of
    // 8 bytes; the bytes past the row stay white.
    used_ = factor == 2 ? (width_ + 3) / 4 : factor == 4 ? (width_ + 1) / 2 : factor == 8 ? width_ : width_ * 2;
    bytes_ = (used_ + 7) / 8 * 8;
    band_.assign(size_t(bytes_) * size_t(factor), 0);
    line_.assign(size_t(bytes_) * 8 / size_t(factor), 0);
    out_ = reuse.size() == size && reuse.format() == QImage::Format_RGB32 ? std::move(reuse)
                                                                           : QImage(size, QImage::Format_RGB32);
}

void BitonalReduction::addRow(const uint8_t* bits)
{
    if (out_.isNull() || row_ >= out_.height() * factor_) return;
    std::memcpy(band_.data() + size_t(row_ % factor_) * size_t(bytes_), bits, size_t(used_));
    ++row_;
    if (row_ % factor_ == 0) writeRow(row_ / factor_ - 1);
}

// One row of the copy from the band of `factor` page rows: the black pixels
// of each square counted with one table look-up a byte of each row.
void BitonalReduction::writeRow(int y)
{
    const uint8_t* rows[16];
    for (int k = 0; k < factor_; ++k) rows[k] = band_.data() + size_t(k) * size_t(bytes_);
    uint32_t* line = line_.data();
    const int n = factor_;
    const int perByteGroup = 64 / factor_;  // pixels of the copy from 8 bytes
    for (int at = 0; at < bytes_; at += 8) {
        uint32_t* dst = line + at * 8 / factor_;
        if (white8(rows, n, at)) {
            std::fill(dst, dst + perByteGroup, colours_[0]);
            continue;
        }
        switch (factor_) {
        case 2:
            for (int i = at; i < at + 8; ++i, dst += 4) {
                const uint64_t s = kPairs.of[rows[0][i]] + kPairs.of[rows[1][i]];
                dst[0] = colours_[s & 0xFFFF];
                dst[1] = colours_[(s >> 16) & 0xFFFF];
                dst[2] = colours_[(s >> 32) & 0xFFFF];
                dst[3] = colours_[s >> 48];
            }
            break;
        case 4:
            for (int i = at; i < at + 8; ++i, dst += 2) {
                const uint32_t s = kHalves.of[rows[0][i]] + kHalves.of[rows[1][i]] + kHalves.of[rows[2][i]] +
                                   kHalves.of[rows[3][i]];
                dst[0] = colours_[s & 0xFFFF];
                dst[1] = colours_[s >> 16];
            }
            break;
        case 8:
            for (int i = at; i < at + 8; ++i, ++dst) {
                unsigned s = 0;
                for (int k = 0; k < 8; ++k) s += kBits.of[rows[k][i]];
                *dst = colours_[s];
            }
            break;
        default:
            for (int i = at; i < at + 8; i += 2, ++dst) {
                unsigned s = 0;
                for (int k = 0; k < 16; ++k) s += kBits.of[rows[k][i]] + kBits.of[rows[k][i + 1]];
                *dst = colours_[s];
            }
            break;
        }
    }
    std::memcpy(out_.scanLine(y), line, size_t(width_) * 4);
}

}  // namespace kavo::imaging
