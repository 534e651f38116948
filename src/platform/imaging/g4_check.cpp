#include "platform/imaging/g4_check.h"

#include <array>
#include <cstring>
#include <vector>

namespace kavo::imaging {

namespace {

// The walk runs once per code: its small steps are kept inline.
#define KAVO_INLINE __attribute__((always_inline))

// ---- run-length codes (ITU-T T.4 tables) ----------------------------------

struct Code {
    const char* bits;
    uint16_t run;
};

constexpr Code kWhiteTerminating[] = {
    {"00110101", 0},  {"000111", 1},    {"0111", 2},      {"1000", 3},      {"1011", 4},      {"1100", 5},
    {"1110", 6},      {"1111", 7},      {"10011", 8},     {"10100", 9},     {"00111", 10},    {"01000", 11},
    {"001000", 12},   {"000011", 13},   {"110100", 14},   {"110101", 15},   {"101010", 16},   {"101011", 17},
    {"0100111", 18},  {"0001100", 19},  {"0001000", 20},  {"0010111", 21},  {"0000011", 22},  {"0000100", 23},
    {"0101000", 24},  {"0101011", 25},  {"0010011", 26},  {"0100100", 27},  {"0011000", 28},  {"00000010", 29},
    {"00000011", 30}, {"00011010", 31}, {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35},
    {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41},
    {"00101011", 42}, {"00101100", 43}, {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47},
    {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53},
    {"00100101", 54}, {"01011000", 55}, {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63},
};

constexpr Code kWhiteMakeUp[] = {
    {"11011", 64},      {"10010", 128},     {"010111", 192},    {"0110111", 256},   {"00110110", 320},
    {"00110111", 384},  {"01100100", 448},  {"01100101", 512},  {"01101000", 576},  {"01100111", 640},
    {"011001100", 704}, {"011001101", 768}, {"011010010", 832}, {"011010011", 896}, {"011010100", 960},
    {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664},   {"010011011", 1728},
};

constexpr Code kBlackTerminating[] = {
    {"0000110111", 0},    {"010", 1},           {"11", 2},            {"10", 3},            {"011", 4},
    {"0011", 5},          {"0010", 6},          {"00011", 7},         {"000101", 8},        {"000100", 9},
    {"0000100", 10},      {"0000101", 11},      {"0000111", 12},      {"00000100", 13},     {"00000111", 14},
    {"000011000", 15},    {"0000010111", 16},   {"0000011000", 17},   {"0000001000", 18},   {"00001100111", 19},
    {"00001101000", 20},  {"00001101100", 21},  {"00000110111", 22},  {"00000101000", 23},  {"00000010111", 24},
    {"00000011000", 25},  {"000011001010", 26}, {"000011001011", 27}, {"000011001100", 28}, {"000011001101", 29},
    {"000001101000", 30}, {"000001101001", 31}, {"000001101010", 32}, {"000001101011", 33}, {"000011010010", 34},
    {"000011010011", 35}, {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38}, {"000011010111", 39},
    {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43}, {"000001010100", 44},
    {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47}, {"000001100100", 48}, {"000001100101", 49},
    {"000001010010", 50}, {"000001010011", 51}, {"000000100100", 52}, {"000000110111", 53}, {"000000111000", 54},
    {"000000100111", 55}, {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59},
    {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
};

constexpr Code kBlackMakeUp[] = {
    {"0000001111", 64},      {"000011001000", 128},   {"000011001001", 192},   {"000001011011", 256},
    {"000000110011", 320},   {"000000110100", 384},   {"000000110101", 448},   {"0000001101100", 512},
    {"0000001101101", 576},  {"0000001001010", 640},  {"0000001001011", 704},  {"0000001001100", 768},
    {"0000001001101", 832},  {"0000001110010", 896},  {"0000001110011", 960},  {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up codes of both colours for runs of 1792 and more.
constexpr Code kSharedMakeUp[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

enum class Kind : uint8_t { Invalid, Terminating, MakeUp, Longer };

struct RunEntry {
    Kind kind = Kind::Invalid;
    uint8_t length = 0;
    uint16_t run = 0;
};

// A lookup of every Width-bit pattern: the code it starts with, if any.
template <int Width>
struct RunTable {
    std::array<RunEntry, size_t(1) << Width> entries{};

    void add(const Code* codes, size_t count, Kind kind)
    {
        for (size_t i = 0; i < count; ++i) {
            const int length = int(std::strlen(codes[i].bits));
            uint32_t value = 0;
            for (int b = 0; b < length; ++b) value = (value << 1) | uint32_t(codes[i].bits[b] == '1');
            if (length > Width) {
                // Marks the patterns the code starts with: look further.
                entries[value >> (length - Width)] = {Kind::Longer, 0, 0};
                continue;
            }
            const int shift = Width - length;
            for (uint32_t k = 0; k < (uint32_t(1) << shift); ++k)
                entries[(value << shift) | k] = {kind, uint8_t(length), codes[i].run};
        }
    }
};

// Per colour a small table of the first 8 bits, which holds the short
// (common) codes and stays in the nearest cache, and a full one for the
// codes it marks as longer.
constexpr int kShortBits = 8;

struct Tables {
    RunTable<kShortBits> whiteShort;
    RunTable<kShortBits> blackShort;
    RunTable<12> white;
    RunTable<13> black;
    Tables()
    {
        addWhite(whiteShort);
        addWhite(white);
        addBlack(blackShort);
        addBlack(black);
    }
    template <int W>
    static void addWhite(RunTable<W>& t)
    {
        t.add(kWhiteTerminating, std::size(kWhiteTerminating), Kind::Terminating);
        t.add(kWhiteMakeUp, std::size(kWhiteMakeUp), Kind::MakeUp);
        t.add(kSharedMakeUp, std::size(kSharedMakeUp), Kind::MakeUp);
    }
    template <int W>
    static void addBlack(RunTable<W>& t)
    {
        t.add(kBlackTerminating, std::size(kBlackTerminating), Kind::Terminating);
        t.add(kBlackMakeUp, std::size(kBlackMakeUp), Kind::MakeUp);
        t.add(kSharedMakeUp, std::size(kSharedMakeUp), Kind::MakeUp);
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// ---- 2-D mode codes ---------------------------------------------------------

enum class Mode : uint8_t { Pass, Horizontal, Vertical, Bad };

struct ModeEntry {
    Mode mode;
    uint8_t length;
    int8_t offset;  // vertical: a1 - b1
};

// The mode that a 7-bit pattern starts with. 0000001 (extension) and
// 0000000 (end of line) are bad inside a line.
constexpr ModeEntry modeOf(uint32_t p)
{
    if (p & 0x40) return {Mode::Vertical, 1, 0};           // 1
    if ((p >> 4) == 0x3) return {Mode::Vertical, 3, 1};    // 011
    if ((p >> 4) == 0x2) return {Mode::Vertical, 3, -1};   // 010
    if ((p >> 4) == 0x1) return {Mode::Horizontal, 3, 0};  // 001
    if ((p >> 3) == 0x1) return {Mode::Pass, 4, 0};        // 0001
    if ((p >> 1) == 0x3) return {Mode::Vertical, 6, 2};    // 000011
    if ((p >> 1) == 0x2) return {Mode::Vertical, 6, -2};   // 000010
    if (p == 0x3) return {Mode::Vertical, 7, 3};           // 0000011
    if (p == 0x2) return {Mode::Vertical, 7, -3};          // 0000010
    return {Mode::Bad, 7, 0};
}

constexpr std::array<ModeEntry, 128> makeModeTable()
{
    std::array<ModeEntry, 128> t{};
    for (uint32_t p = 0; p < 128; ++p) t[p] = modeOf(p);
    return t;
}

constexpr std::array<ModeEntry, 128> kModes = makeModeTable();

// ---- bits -------------------------------------------------------------------

// The next bits of the data wait in a 64-bit word, the first in its top bit;
// past the end of the data come zeros. libtiff's decoder makes up zeros for
// a code that runs past the end and stops at a code with none of its bits
// left: as no code is all zeros, a code read from zeros alone fails here
// too, and one that starts in the data reads the same bits.
struct BitReader {
    const unsigned char* next;
    const unsigned char* end;
    uint64_t word = 0;
    int count = 0;  // bits in word

    // At least 56 bits in the word.
    KAVO_INLINE void refill()
    {
        if (__builtin_expect(end - next >= 8, 1)) {
            uint64_t v;
            std::memcpy(&v, next, 8);
            word |= __builtin_bswap64(v) >> count;
            next += 7 - (unsigned(count) >> 3);  // the bytes now whole in the word
            count |= 56;
            return;
        }
        // On a copy, so that the walk's reader can stay in registers.
        BitReader last = *this;
        last.refillAtEnd();
        *this = last;
    }

    __attribute__((noinline)) void refillAtEnd()
    {
        while (count <= 56) {
            if (next < end) word |= uint64_t(*next++) << (56 - count);
            count += 8;
        }
    }

    uint32_t peek(int n) const { return uint32_t(word >> (64 - n)); }

    KAVO_INLINE void skip(int n)
    {
        word <<= n;
        count -= n;
    }
};

// One run-length code of a colour at the reader: its entry, Invalid when
// the bits are no code.
inline KAVO_INLINE RunEntry runCode(const Tables& t, const BitReader& bits, bool black)
{
    if (black) {
        const RunEntry e = t.blackShort.entries[bits.peek(kShortBits)];
        return e.kind == Kind::Longer ? t.black.entries[bits.peek(13)] : e;
    }
    const RunEntry e = t.whiteShort.entries[bits.peek(kShortBits)];
    return e.kind == Kind::Longer ? t.white.entries[bits.peek(12)] : e;
}

}  // namespace

// The quick walk: the same steps as the exact one below, with the lines kept
// as the positions of their changes instead of run lengths, so that b1 is
// read from the reference line by an index and never summed. The position
// at an index is the sum of the runs before it in the exact walk; past the
// end of the reference line, where the exact walk reads what an earlier line
// left, stand positions far past any line end, so that a walk using one
// fails. A line's changes must rise strictly (a change on the one before it,
// which no encoder writes but for an empty run at a line's end, is left to
// the exact walk). It accepts only data the exact walk accepts and fails on
// the rest, on which the exact walk then gives the verdict.
namespace {

constexpr int32_t kFar = 0x7ffffff0;  // past any line end; kFar + 3 still fits
constexpr size_t kPad = 8;            // room for the far positions

// What the next 11 bits start with, for the quick walk: a run of V0 codes
// (up to 8) and the mode code after it, found by one lookup. The walk takes
// vertical and pass codes down one path without a branch: a1 is the
// reference change `ahead` of b1 (0 is b1, 1 is b2) plus `offset`, the line
// gains `push` changes (a pass code none), and b1 moves on to the change
// after the one a1 was read from, as a rule: two tests that seldom hold
// tell when not (see the walk).
constexpr int kRunModeBits = 11;
constexpr int kMostV0 = 8;

enum RunModeKind : uint8_t { kVerticalOrPass, kHorizontal, kRunOnly, kNoCode };

struct RunMode {
    uint8_t bits = 0;  // of the V0 codes and the mode code
    uint8_t v0 = 0;    // V0 codes before the mode code
    uint8_t kind = kNoCode;  // kRunOnly: the code after the run is not within the 11 bits, or is V0
    int8_t offset = 0;
    uint8_t ahead = 0;
    uint8_t push = 0;
    uint8_t pad[2] = {};  // 8 bytes: an entry read at a scaled index
};

constexpr RunMode runMode(uint32_t p)
{
    int ones = 0;
    while (ones < kRunModeBits && (p >> (kRunModeBits - 1 - ones)) & 1) ++ones;
    RunMode e;
    e.v0 = uint8_t(ones < kMostV0 ? ones : kMostV0);
    e.bits = e.v0;
    e.kind = kRunOnly;
    if (ones >= kMostV0) return e;
    // The 7 bits after the run, zeros past the 11.
    const ModeEntry m = modeOf(((p << ones) >> (kRunModeBits - 7)) & 0x7f);
    if (ones + m.length > kRunModeBits) return e;
    e.bits = uint8_t(ones + m.length);
    if (m.mode == Mode::Horizontal) e.kind = kHorizontal;
    if (m.mode == Mode::Bad) e.kind = kNoCode;
    if (m.mode != Mode::Vertical && m.mode != Mode::Pass) return e;
    e.kind = kVerticalOrPass;
    e.offset = m.offset;
    e.ahead = m.mode == Mode::Pass;
    e.push = m.mode == Mode::Vertical;
    return e;
}

constexpr std::array<RunMode, 1 << kRunModeBits> makeRunModes()
{
    std::array<RunMode, 1 << kRunModeBits> t{};
    for (uint32_t p = 0; p < t.size(); ++p) t[p] = runMode(p);
    return t;
}

constexpr std::array<RunMode, 1 << kRunModeBits> kRunModes = makeRunModes();

// The run tables packed in one word an entry, which the walk takes apart in
// registers: run in bits 0-15, code length in 16-23, kind in 24-31. The
// short tables take 9 bits: every white code but the longest make-up ones.
constexpr int kQuickShortBits = 9;

struct QuickRuns {
    std::array<uint32_t, 1 << kQuickShortBits> shortOf[2];  // white, black
    std::array<uint32_t, 1 << 12> white;
    std::array<uint32_t, 1 << 13> black;
    template <size_t N>
    static void pack(std::array<uint32_t, N>& to, const std::array<RunEntry, N>& from)
    {
        for (size_t i = 0; i < N; ++i)
            to[i] = uint32_t(from[i].run) | uint32_t(from[i].length) << 16 | uint32_t(from[i].kind) << 24;
    }
    QuickRuns()
    {
        RunTable<kQuickShortBits> w, b;
        Tables::addWhite(w);
        Tables::addBlack(b);
        pack(shortOf[0], w.entries);
        pack(shortOf[1], b.entries);
        const Tables& t = tables();
        pack(white, t.white.entries);
        pack(black, t.black.entries);
    }
};

const QuickRuns& quickRuns()
{
    static const QuickRuns t;
    return t;
}

// The two runs of a horizontal code at once, when both are terminating
// codes within the next kPairBits bits (most pairs of a text page): per
// colour of the first run, for every pattern the first run in bits 0-5, the
// second in 6-11 and the length of both codes in 12-15; 0 when the pattern
// starts with no such pair. 12 bits are as quick as 13 on the sample page
// and take half the room in the cache (16 KB).
constexpr int kPairBits = 12;

struct PairTables {
    std::array<uint16_t, 1 << kPairBits> of[2];  // first run white, black
    static uint32_t bitsOf(const char* code)
    {
        uint32_t v = 0;
        for (; *code; ++code) v = (v << 1) | uint32_t(*code == '1');
        return v;
    }
    static void fill(std::array<uint16_t, 1 << kPairBits>& to, const Code (&first)[64], const Code (&second)[64])
    {
        for (const Code& a : first)
            for (const Code& b : second) {
                const int la = int(std::strlen(a.bits)), lb = int(std::strlen(b.bits));
                if (la + lb > kPairBits) continue;
                const uint32_t value = (bitsOf(a.bits) << lb) | bitsOf(b.bits);
                const int shift = kPairBits - la - lb;
                const uint16_t entry = uint16_t(a.run | b.run << 6 | (la + lb) << 12);
                for (uint32_t k = 0; k < (uint32_t(1) << shift); ++k) to[(value << shift) | k] = entry;
            }
    }
    PairTables()
    {
        of[0].fill(0);
        of[1].fill(0);
        fill(of[0], kWhiteTerminating, kBlackTerminating);
        fill(of[1], kBlackTerminating, kWhiteTerminating);
    }
};

const PairTables& pairTables()
{
    static const PairTables t;
    return t;
}

constexpr uint32_t kPackedInvalid = uint32_t(Kind::Invalid) << 24;
constexpr uint32_t kPackedTerminating = uint32_t(Kind::Terminating) << 24;
constexpr uint32_t kPackedLonger = uint32_t(Kind::Longer) << 24;

// One run of a colour, all its codes (make-up codes and the terminating
// one), added to a0: false for bits that are no code or make-up codes past
// the line end. Leaves at least 16 bits in the reader.
__attribute__((noinline)) bool quickLongRun(const QuickRuns& t, BitReader& bits, int32_t& a0, int32_t lastx, bool black)
{
    for (;;) {
        if (bits.count < 16) bits.refill();
        uint32_t e = t.shortOf[black][bits.peek(kQuickShortBits)];
        if ((e & 0xff000000u) == kPackedLonger) e = black ? t.black[bits.peek(13)] : t.white[bits.peek(12)];
        const uint32_t kind = e & 0xff000000u;
        if (kind == kPackedInvalid) return false;
        bits.skip(int((e >> 16) & 0xff));
        a0 += int32_t(e & 0xffff);
        if (kind == kPackedTerminating) break;
        if (a0 > lastx) return false;
    }
    if (bits.count < 16) bits.refill();
    return true;
}

// The same, quicker for a run of one short terminating code (most runs),
// from the entry `e` of the short table at the reader. Needs at least 16
// bits in the reader (the walk's steps see to it); a short code takes 9 at
// most.
inline KAVO_INLINE bool quickRunFrom(uint32_t e, const QuickRuns& t, BitReader& bits, int32_t& a0, int32_t lastx,
                                     bool black)
{
    if (__builtin_expect((e & 0xff000000u) != kPackedTerminating, 0)) {
        // Copies, so that the walk's own reader and a0 stay in registers.
        BitReader b = bits;
        int32_t a = a0;
        const bool ok = quickLongRun(t, b, a, lastx, black);
        bits = b;
        a0 = a;
        return ok;
    }
    bits.skip(int((e >> 16) & 0xff));
    a0 += int32_t(e & 0xffff);
    return true;
}

inline KAVO_INLINE bool quickRun(const QuickRuns& t, BitReader& bits, int32_t& a0, int32_t lastx, bool black)
{
    return quickRunFrom(t.shortOf[black][bits.peek(kQuickShortBits)], t, bits, a0, lastx, black);
}

// `last` when n is not 0, else `lim`, by a conditional move: the plain
// form becomes a branch, which the walk mispredicts, and masks take twice
// the instructions.
inline KAVO_INLINE int32_t lastIfAny(int32_t last, int32_t lim, ptrdiff_t n)
{
#if defined(__x86_64__)
    asm("test %[n], %[n]\n\tcmovne %[last], %[lim]" : [lim] "+r"(lim) : [n] "r"(n), [last] "r"(last) : "cc");
    return lim;
#else
    const int32_t keep = int32_t(n != 0) - 1;
    return (last & ~keep) | (lim & keep);
#endif
}

bool quickWalk(const unsigned char* data, size_t size, uint32_t width, uint32_t rows, size_t nruns)
{
    const QuickRuns& t = quickRuns();
    const PairTables& pairs = pairTables();
    const int32_t lastx = int32_t(width);
    // The changes of a line rise strictly from 0 up to its end, so that a
    // line has at most width + 2 of them (with the change past the end):
    // within the room of both walks, with the far positions and the changes
    // a step writes ahead (never fewer: the room is at least 64).
    if (size_t(width) + 2 + 2 * kPad > nruns) return false;
    // Each line: a 0 before its first change (b1 may step back to it), its
    // changes, the far positions.
    thread_local std::vector<int32_t> lines;
    const size_t stride = nruns + kPad + 2;  // even: both lines start on 8 bytes
    lines.assign(2 * stride + 2, kFar);
    int32_t* const base = lines.data() + 1 + ((reinterpret_cast<uintptr_t>(lines.data() + 1) & 4) >> 2);
    int32_t* cur = base;
    int32_t* ref = base + stride;
    cur[-1] = ref[-1] = 0;
    ref[0] = lastx;  // the line above the first is white
    ref[1] = lastx;
    const int32_t* refEnd = ref;  // the reference line's first change at its end
    BitReader bits{data, data + size};

    for (uint32_t row = 0; row < rows; ++row) {
        // What b1 and a new change must lie right of: a0, or -1 before the
        // line's first code (a line may start with a change at 0).
        int32_t lim = -1;
        int32_t a0 = 0;  // where the line ends
        int32_t* pa = cur;
        // b1: at the top of each step the first change of the reference
        // line right of lim with the colour opposite to a0's.
        const int32_t* pb = ref;

        // Steps of a run of V0 codes and the code after it. A step takes 11
        // bits at most, 23 with the pair of runs of a horizontal code: four
        // steps after one refill, unless one took a horizontal code, and a
        // refill before runs read one by one.
        for (;;) {
            bits.refill();  // 56 bits
#pragma GCC unroll 4
            for (int step = 0; step < 4; ++step) {
                const RunMode& e = kRunModes[bits.peek(kRunModeBits)];
                // A run of V0 codes (most codes of a text page) copies as many
                // changes of the reference line: its changes rise strictly up
                // to its end, so each copied change lies right of the one
                // before and is the next b1. The run that reaches the line's
                // end stops there, the codes after it start the next line.
                const ptrdiff_t n = e.v0;
                std::memcpy(pa, pb, kMostV0 * sizeof(int32_t));
                pb += n;
                // lim to the last copied change, if any, without a branch:
                // the run's length is as good as random. The line's end is
                // copied when lim reaches it (else lim lies left of it).
                lim = lastIfAny(pb[-1], lim, n);
                if (__builtin_expect(lim >= lastx, 0)) {
                    // b1 was the first change at the end or the one after it.
                    const ptrdiff_t last = n - (pb - refEnd) + 1;
                    pa += last > 0 ? last : 1;
                    bits.skip(int(last > 0 ? last : 1));
                    a0 = lastx;
                    goto lineEnd;
                }
                pa += n;
                bits.skip(e.bits);
                // The first run of a horizontal code looked up before the
                // branch to it, which is as good as random: the lookup is
                // not lost with the branch.
                // A change at an odd place, which starts a black run, has
                // its address at 4 past 8 bytes.
                const uintptr_t blackBit = reinterpret_cast<uintptr_t>(pa) & 4;
                const bool black = blackBit != 0;
                const uint32_t pair = *reinterpret_cast<const uint16_t*>(
                    reinterpret_cast<const char*>(pairs.of[0].data()) + blackBit * (sizeof(pairs.of[0]) / 4) +
                    bits.peek(kPairBits) * sizeof(uint16_t));
                if (__builtin_expect(e.kind == kVerticalOrPass, 1)) {
                    // A pass code or one to the right leaves a1 > lim: b2 >
                    // b1 > lim. A change at a0 after a pass at the start of
                    // a line (which no encoder writes) is left to the exact
                    // walk.
                    const int32_t a1 = pb[e.ahead] + e.offset;
                    if (a1 <= lim) return false;
                    *pa = a1;
                    pa += e.push;
                    if (a1 >= lastx) {
                        a0 = a1;
                        goto lineEnd;
                    }
                    lim = a1;
                    // b1 on to the change after the one read, as a rule.
                    // After an offset to the left it steps back to the
                    // change before b1 when that lies right of a1 (no other
                    // code leaves one there: b1 <= a1 and b2 <= a1); after
                    // an offset to the right it steps on while it does not
                    // lie right of a1 (no other code leaves one there).
                    const int32_t* const b = pb;
                    pb += 1 + e.ahead;
                    if (__builtin_expect(b[-1] > a1, 0))
                        pb = b - 1;
                    else if (__builtin_expect(*pb <= a1, 0))
                        while (*pb <= a1) pb += 2;
                    continue;
                }
                if (e.kind == kRunOnly) continue;
                if (e.kind == kNoCode) return false;
                // a0 is lim but before the line's first code; a run from a0
                // is not empty but at the start of the line.
                a0 = lim > 0 ? lim : 0;
                if (__builtin_expect(pair != 0, 1)) {
                    a0 += int32_t(pair & 0x3f);
                    if (a0 <= lim) return false;
                    *pa++ = a0;
                    lim = a0;
                    a0 += int32_t((pair >> 6) & 0x3f);
                    bits.skip(int(pair >> 12));
                } else {
                    bits.refill();  // the fourth step may have left 12 bits
                    if (!quickRun(t, bits, a0, lastx, black) || a0 <= lim) return false;
                    *pa++ = a0;
                    lim = a0;
                    if (!quickRun(t, bits, a0, lastx, !black)) return false;
                }
                if (a0 >= lastx) {
                    // The second run may be empty when the first reached the
                    // end (libtiff's encoder writes so): the change at the
                    // end stands once, as after any other code.
                    if (a0 > lim) *pa++ = a0;
                    goto lineEnd;
                }
                if (a0 <= lim) return false;
                *pa++ = a0;
                lim = a0;
                pb += 2 * ptrdiff_t(*pb <= lim);
                while (__builtin_expect(*pb <= lim, 0)) pb += 2;
                break;
            }
        }
    lineEnd:
        if (a0 != lastx) return false;
        if (pa == cur || pa[-1] != a0) *pa++ = a0;
        refEnd = pa - 1;
        *pa++ = a0;  // the change past the end, for the next line
        for (size_t k = 0; k < kPad; ++k) pa[k] = kFar;
        std::swap(cur, ref);
    }
    return true;
}

}  // namespace

// The walk follows libtiff's G4 decoder step by step (its run arrays of the
// same size, its bounds, its handling of the changing elements b1/b2 on the
// reference line), so that it fails exactly where the decoder reports an
// error or a warning; it stops at the first one. Runs are kept as lengths,
// as the decoder keeps them: past the runs of the reference line lie those
// of an earlier line, which a damaged line may reach as the decoder does.
static bool exactWalk(const unsigned char* data, size_t size, uint32_t width, uint32_t rows, size_t nruns)
{
    const Tables& t = tables();
    const int64_t lastx = width;
    thread_local std::vector<uint32_t> runs;
    runs.assign(2 * nruns, 0);
    uint32_t* cur = runs.data();
    uint32_t* ref = runs.data() + nruns;
    ref[0] = width;  // the line above the first is white
    ref[1] = 0;
    BitReader bits{data, data + size};

    for (uint32_t row = 0; row < rows; ++row) {
        int64_t a0 = 0;
        int64_t runStart = 0;  // where the current run began (before a0 after a pass)
        uint32_t* pa = cur;
        uint32_t* const paEnd = cur + nruns;
        const uint32_t* pb = ref;
        const uint32_t* const pbEnd = ref + nruns;
        int64_t b1 = *pb++;

        // Ends the current run at a1. A run that fills the room fails: the
        // line has no room left for a run or for the change past its end.
#define KAVO_END_RUN(a1)                          \
    do {                                          \
        const int64_t end_ = (a1);                \
        *pa++ = uint32_t(end_ - runStart);        \
        a0 = runStart = end_;                     \
        if (pa == paEnd) return false;            \
    } while (0)
        // Moves b1 to the first change of the reference line right of a0
        // with the colour opposite to a0's.
#define KAVO_FIND_B1()                                \
    do {                                              \
        if (pa != cur)                                \
            while (b1 <= a0 && b1 < lastx) {          \
                if (pb + 1 >= pbEnd) return false;    \
                b1 += int64_t(pb[0]) + pb[1];         \
                pb += 2;                              \
            }                                         \
    } while (0)

        while (a0 < lastx) {
            if (bits.count < 32) bits.refill();
            const ModeEntry m = kModes[bits.peek(7)];
            bits.skip(m.length);
            if (m.mode == Mode::Vertical) {
                // Most codes by far: a1 at b1 plus the code's offset. b1 then
                // moves one change on, or back for an offset to the left,
                // without a branch on the offset.
                KAVO_FIND_B1();
                if (b1 < a0 - m.offset) return false;  // only a left offset can fail so
                KAVO_END_RUN(b1 + m.offset);
                const bool left = m.offset < 0;
                const ptrdiff_t q = (pb - ref) - (left ? 1 : 0);
                if (size_t(q) >= nruns) return false;  // to the left only before the first change: cannot happen
                const int64_t run = ref[q];
                b1 += left ? -run : run;
                pb = ref + q + (left ? 0 : 1);
                continue;
            }
            switch (m.mode) {
            case Mode::Pass:
                KAVO_FIND_B1();
                if (pb + 1 >= pbEnd) return false;
                b1 += *pb++;
                a0 = b1;
                b1 += *pb++;
                break;
            case Mode::Horizontal: {
                bool black = ((pa - cur) & 1) != 0;
                for (int k = 0; k < 2; ++k, black = !black) {
                    for (;;) {
                        if (bits.count < 16) bits.refill();
                        const RunEntry e = runCode(t, bits, black);
                        if (e.kind == Kind::Invalid) return false;
                        bits.skip(e.length);
                        if (e.kind == Kind::Terminating) {
                            KAVO_END_RUN(a0 + e.run);
                            break;
                        }
                        a0 += e.run;
                        if (a0 > lastx) return false;  // the line can only end too long now
                    }
                }
                if (a0 > lastx) return false;
                KAVO_FIND_B1();
                break;
            }
            case Mode::Vertical:
            case Mode::Bad: return false;
            }
        }
        if (runStart != a0) KAVO_END_RUN(a0);
        if (a0 != lastx) return false;
        // The change past the end, for the next line: it may take the last
        // place of the room, as in the decoder.
        *pa++ = 0;
#undef KAVO_END_RUN
#undef KAVO_FIND_B1
        std::swap(cur, ref);
    }
    return true;
}

bool g4DecodesCleanly(const unsigned char* data, size_t size, uint32_t width, uint32_t rows)
{
    if (width == 0 || rows == 0 || width > (uint32_t(1) << 30)) return false;
    // Room for the runs of one line, as the decoder (libtiff 4.5) has it.
    const size_t nruns = size_t((uint64_t(width) + 31) / 32 * 32 * 2);
    return quickWalk(data, size, width, rows, nruns) || exactWalk(data, size, width, rows, nruns);
}

}  // namespace kavo::imaging
