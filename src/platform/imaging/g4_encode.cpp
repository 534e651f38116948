#include "platform/imaging/g4_encode.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace kavo::imaging {

namespace {

struct Code {
    uint16_t bits = 0;
    uint8_t length = 0;
};

// A code written as its bits, most significant first.
constexpr Code code(const char* b)
{
    Code c;
    for (; *b; ++b) {
        c.bits = uint16_t((c.bits << 1) | (*b == '1' ? 1 : 0));
        ++c.length;
    }
    return c;
}

// The run-length codes of T.4: the terminating codes of runs 0 to 63, then
// the make-up codes of 64, 128, ... 1728, then the extended make-up codes of
// 1792 ... 2560 (the same for both colours). Entry 63 + k is the make-up
// code of 64 * k.
constexpr Code kWhite[104] = {
    code("00110101"), code("000111"), code("0111"), code("1000"), code("1011"), code("1100"), code("1110"),
    code("1111"), code("10011"), code("10100"), code("00111"), code("01000"), code("001000"), code("000011"),
    code("110100"), code("110101"), code("101010"), code("101011"), code("0100111"), code("0001100"),
    code("0001000"), code("0010111"), code("0000011"), code("0000100"), code("0101000"), code("0101011"),
    code("0010011"), code("0100100"), code("0011000"), code("00000010"), code("00000011"), code("00011010"),
    code("00011011"), code("00010010"), code("00010011"), code("00010100"), code("00010101"), code("00010110"),
    code("00010111"), code("00101000"), code("00101001"), code("00101010"), code("00101011"), code("00101100"),
    code("00101101"), code("00000100"), code("00000101"), code("00001010"), code("00001011"), code("01010010"),
    code("01010011"), code("01010100"), code("01010101"), code("00100100"), code("00100101"), code("01011000"),
    code("01011001"), code("01011010"), code("01011011"), code("01001010"), code("01001011"), code("00110010"),
    code("00110011"), code("00110100"),
    // make-up 64 ... 1728
    code("11011"), code("10010"), code("010111"), code("0110111"), code("00110110"), code("00110111"),
    code("01100100"), code("01100101"), code("01101000"), code("01100111"), code("011001100"), code("011001101"),
    code("011010010"), code("011010011"), code("011010100"), code("011010101"), code("011010110"),
    code("011010111"), code("011011000"), code("011011001"), code("011011010"), code("011011011"),
    code("010011000"), code("010011001"), code("010011010"), code("011000"), code("010011011"),
    // extended make-up 1792 ... 2560
    code("00000001000"), code("00000001100"), code("00000001101"), code("000000010010"), code("000000010011"),
    code("000000010100"), code("000000010101"), code("000000010110"), code("000000010111"), code("000000011100"),
    code("000000011101"), code("000000011110"), code("000000011111"),
};

constexpr Code kBlack[104] = {
    code("0000110111"), code("010"), code("11"), code("10"), code("011"), code("0011"), code("0010"),
    code("00011"), code("000101"), code("000100"), code("0000100"), code("0000101"), code("0000111"),
    code("00000100"), code("00000111"), code("000011000"), code("0000010111"), code("0000011000"),
    code("0000001000"), code("00001100111"), code("00001101000"), code("00001101100"), code("00000110111"),
    code("00000101000"), code("00000010111"), code("00000011000"), code("000011001010"), code("000011001011"),
    code("000011001100"), code("000011001101"), code("000001101000"), code("000001101001"), code("000001101010"),
    code("000001101011"), code("000011010010"), code("000011010011"), code("000011010100"), code("000011010101"),
    code("000011010110"), code("000011010111"), code("000001101100"), code("000001101101"), code("000011011010"),
    code("000011011011"), code("000001010100"), code("000001010101"), code("000001010110"), code("000001010111"),
    code("000001100100"), code("000001100101"), code("000001010010"), code("000001010011"), code("000000100100"),
    code("000000110111"), code("000000111000"), code("000000100111"), code("000000101000"), code("000001011000"),
    code("000001011001"), code("000000101011"), code("000000101100"), code("000001011010"), code("000001100110"),
    code("000001100111"),
    // make-up 64 ... 1728
    code("0000001111"), code("000011001000"), code("000011001001"), code("000001011011"), code("000000110011"),
    code("000000110100"), code("000000110101"), code("0000001101100"), code("0000001101101"),
    code("0000001001010"), code("0000001001011"), code("0000001001100"), code("0000001001101"),
    code("0000001110010"), code("0000001110011"), code("0000001110100"), code("0000001110101"),
    code("0000001110110"), code("0000001110111"), code("0000001010010"), code("0000001010011"),
    code("0000001010100"), code("0000001010101"), code("0000001011010"), code("0000001011011"),
    code("0000001100100"), code("0000001100101"),
    // extended make-up 1792 ... 2560
    code("00000001000"), code("00000001100"), code("00000001101"), code("000000010010"), code("000000010011"),
    code("000000010100"), code("000000010101"), code("000000010110"), code("000000010111"), code("000000011100"),
    code("000000011101"), code("000000011110"), code("000000011111"),
};

// The two-dimensional mode codes; vertical ones by b1 - a1 + 3.
constexpr Code kPass = code("0001");
constexpr Code kHorizontal = code("001");
constexpr Code kVertical[7] = {code("0000011"), code("000011"), code("011"), code("1"),
                               code("010"),     code("000010"), code("0000010")};
constexpr Code kEndOfLine = code("000000000001");

// Codes packed from the most significant bit, flushed four bytes at a time.
class BitWriter {
public:
    explicit BitWriter(qsizetype reserve) : out_(std::max<qsizetype>(reserve, 64), Qt::Uninitialized) {}

    void put(Code c)
    {
        acc_ = (acc_ << c.length) | c.bits;
        count_ += c.length;
        if (count_ >= 32) {
            count_ -= 32;
            word(uint32_t(acc_ >> count_));
        }
    }
    // A run of one colour: make-up codes of 2560 while more than a make-up
    // and a terminating code can say, then at most one make-up code, then
    // the terminating code.
    void run(uint32_t length, const Code* table)
    {
        while (length >= 2624) {
            put(table[103]);
            length -= 2560;
        }
        if (length >= 64) {
            put(table[63 + (length >> 6)]);
            length &= 63;
        }
        put(table[length]);
    }
    // The bits written so far, the last byte filled up with 0 bits.
    QByteArray finish()
    {
        while (count_ >= 8) {
            count_ -= 8;
            byte(uint8_t(acc_ >> count_));
        }
        if (count_ > 0) byte(uint8_t(acc_ << (8 - count_)));
        count_ = 0;
        out_.resize(size_);
        return std::move(out_);
    }

private:
    void room(qsizetype n)
    {
        if (size_ + n > out_.size()) out_.resize(out_.size() * 2 + n);
    }
    void word(uint32_t w)
    {
        room(4);
        char* p = out_.data() + size_;
        p[0] = char(w >> 24);
        p[1] = char(w >> 16);
        p[2] = char(w >> 8);
        p[3] = char(w);
        size_ += 4;
    }
    void byte(uint8_t b)
    {
        room(1);
        out_.data()[size_++] = char(b);
    }

    uint64_t acc_ = 0;
    int count_ = 0;
    QByteArray out_;
    qsizetype size_ = 0;
};

// The positions along a line where the colour changes (a black first pixel
// counts as a change from the white before the line); even entries turn to
// black, odd ones to white. Three entries of `width` follow as an end mark.
// Returns the count of changes. Bits past the width are not looked at.
uint32_t changesOf(const l_uint32* line, uint32_t width, uint32_t* out)
{
    const uint32_t words = (width + 31) / 32;
    uint32_t n = 0;
    uint32_t before = 0;  // the pixel before the word, as the word's top bit
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t w = line[i];
        uint32_t diff = w ^ ((w >> 1) | before);
        before = w << 31;
        if (i + 1 == words && (width & 31)) diff &= ~0u << (32 - (width & 31));
        while (diff) {
            const int k = __builtin_clz(diff);
            out[n++] = i * 32 + uint32_t(k);
            diff &= ~(0x80000000u >> k);
        }
    }
    out[n] = out[n + 1] = out[n + 2] = width;
    return n;
}

// One line coded against the line above it, from their lists of changes.
// a0 is where coding stands and `colour` the colour there; a1 and a2 the
// next changes of the line, b1 the next change of the line above that turns
// to the colour opposite a0's, b2 the change after b1.
void codeLine(const uint32_t* cur, const uint32_t* ref, uint32_t width, BitWriter& out)
{
    uint32_t a0 = 0;
    uint32_t ia = 0;  // cur[ia] is a1: the first change after a0 (at the start: at or after 0)
    uint32_t jr = 0;  // ref[jr]: the first change above after a0
    uint32_t colour = 0;
    for (;;) {
        const uint32_t jb = jr + ((jr & 1) != colour ? 1 : 0);
        const uint32_t a1 = cur[ia], b1 = ref[jb], b2 = ref[jb + 1];
        if (b2 < a1) {
            out.put(kPass);
            a0 = b2;
        } else if ((b1 >= a1 ? b1 - a1 : a1 - b1) <= 3) {
            out.put(kVertical[int(b1) - int(a1) + 3]);
            a0 = a1;
        } else {
            const uint32_t a2 = cur[ia + 1];
            out.put(kHorizontal);
            out.run(a1 - a0, colour ? kBlack : kWhite);
            out.run(a2 - a1, colour ? kWhite : kBlack);
            a0 = a2;
        }
        if (a0 >= width) break;
        while (cur[ia] <= a0) ++ia;
        while (ref[jr] <= a0) ++jr;
        colour = ia & 1;
    }
}

}  // namespace

QByteArray g4EncodePix(PIX* pix)
{
    if (!pix || pixGetDepth(pix) != 1) return {};
    const uint32_t width = uint32_t(pixGetWidth(pix)), height = uint32_t(pixGetHeight(pix));
    if (width == 0 || height == 0) return {};
    const l_int32 wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    // The line above the first is white: no changes.
    std::vector<uint32_t> above(size_t(width) + 4, width), current(size_t(width) + 4, width);
    // A typed page codes to about a fiftieth of its pixel bytes.
    BitWriter out(qsizetype(size_t(wpl) * 4 * height / 40));
    for (uint32_t y = 0; y < height; ++y) {
        changesOf(data + size_t(y) * size_t(wpl), width, current.data());
        codeLine(current.data(), above.data(), width, out);
        std::swap(current, above);
    }
    // The end of the block: two end-of-line codes.
    out.put(kEndOfLine);
    out.put(kEndOfLine);
    return out.finish();
}

}  // namespace kavo::imaging
