// Rounding, the number of a text and packed colours.
#include "foundation/core/numbers.h"

#include <cmath>
#include <gtest/gtest.h>

namespace kavo {
namespace {

TEST(Numbers, RoundsHalvesToEven)
{
    // Halves go to the even neighbour for either sign (2.5 gives 2, -1.5 gives -2), and values off
    // the half go to the nearest integer.
    const struct { double in; long long out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {7.0, 7}};
    for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
}

TEST(Numbers, LeadingNumberOfAText)
{
    // Leading blanks are skipped and blanks between digits ignored, so "1 2 3" is 123. Reading
    // stops at a second dot or at an exponent without digits. &H and &O read hex and octal,
    // overflow gives HUGE_VAL, and underflow gives 0.
    const struct { const char* in; double out; } cases[] = {
        {"12", 12},       {"  12abc", 12}, {"1 2 3", 123},  {"\t-4.5x", -4.5}, {"+7", 7},
        {"3.2.1", 3.2},   {"1e3", 1000},   {"2E-1", 0.2},   {"5e", 5},          {"&H1F", 31},
        {"&hff", 255},    {"&O17", 15},    {"&H", 0},       {"", 0},            {"abc", 0},
        {"-", 0},         {".5", 0.5},     {"页数12", 0},   {"12页", 12},       {"\n8\n", 8},
        {"1E+999", HUGE_VAL}, {"-1e999", -HUGE_VAL}, {"1e-999", 0},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         0},
        {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000e-5",
         HUGE_VAL}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(Numbers, ATextWithoutANumberIsToldFromZero)
{
    // leadingNumber would give 0 for all of these, but readLeadingNumber tells a text with no
    // number (nullopt) from a real zero.
    for (const char* none : {"", "abc", "-", "+", ".", "&H", "&Hz", "&X1", "页数12", "\xef\xbc\x93"})
        EXPECT_EQ(readLeadingNumber(QString::fromUtf8(none)), std::nullopt) << none;
    for (const char* zero : {"0", " 0 ", "-0", "0abc", "&H0", ".0"})
        EXPECT_EQ(readLeadingNumber(QString::fromUtf8(zero)), std::optional<double>(0)) << zero;
}

TEST(Numbers, SixteenBitRange)
{
    EXPECT_EQ(toInt16(32767.4), std::optional<int16_t>(32767));
    // 32767.5 rounds to 32768, one past the range, so it is refused, as is 1e300.
    EXPECT_EQ(toInt16(32767.5), std::nullopt);
    EXPECT_EQ(toInt16(-32768), std::optional<int16_t>(-32768));
    EXPECT_EQ(toInt16(1e300), std::nullopt);
}

TEST(Numbers, ColoursPackBlueHigh)
{
    // Red is the low byte and blue the high byte, so (C0, C0, FF) packs to 0xFFC0C0.
    EXPECT_EQ(packColor(0xC0, 0xC0, 0xFF), 0xFFC0C0u);
    const Rgb light = unpackColor(0xFFC0C0);
    EXPECT_EQ(light.r, 0xC0);
    EXPECT_EQ(light.b, 0xFF);
    const Rgb window = unpackColor(kSystemWindowColor);
    // Each channel is at most 255, so a sum of 765 means the window colour unpacks to white.
    EXPECT_EQ(window.r + window.g + window.b, 3 * 255);
}

}  // namespace
}  // namespace kavo
