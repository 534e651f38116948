#pragma once
// Number rules shared by every subsystem: rounding, the number of a text,
// 16-bit limits and packed colours.
#include <QString>
#include <cstdint>
#include <optional>

namespace kavo {

// A fraction converted to a whole number: nearest, halves to the even neighbour.
long long roundHalfEven(double value);

// The value of a text's leading number: blanks, tabs and line feeds are skipped
// wherever they stand; then an optional sign, digits with at most one decimal
// point and an optional exponent, or "&H" / "&O" followed by hexadecimal or
// octal digits. Reading stops at the first other character; no number gives 0.
double leadingNumber(const QString& text);
// The same, empty when the text holds no number at all.
std::optional<double> readLeadingNumber(const QString& text);

// 16-bit signed range checks for the counters and indexes the programs keep.
constexpr int kInt16Max = 32767;
constexpr int kInt16Min = -32768;
inline bool fitsInt16(long long v) { return v >= kInt16Min && v <= kInt16Max; }
// The whole number of a text for a 16-bit field: empty when it does not fit.
std::optional<int16_t> toInt16(double value);

// Colours are packed with red in the low byte and blue in the high byte
// (0xFFC0C0 is light blue). 0x80000005, the system window colour, is white.
constexpr uint32_t kSystemWindowColor = 0x80000005u;
constexpr uint32_t packColor(uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
struct Rgb {
    uint8_t r, g, b;
};
Rgb unpackColor(uint32_t packed);

}  // namespace kavo
