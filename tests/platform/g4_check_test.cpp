// The G4 code walker against libtiff: pages from libtiff's own encoder pass,
// damaged and crafted strips get the verdict of libtiff's strict decode.
#include "g4_reference.h"
#include "imaging_test_util.h"

#include "platform/imaging/g4_check.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/tiff_io.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

using namespace kavo::imaging;
using namespace kavo::imaging::testutil;

namespace {

bool walk(const QByteArray& s, uint32_t width, uint32_t rows)
{
    return g4DecodesCleanly(reinterpret_cast<const unsigned char*>(s.constData()), size_t(s.size()), width, rows);
}

bool reference(const QByteArray& s, uint32_t width, uint32_t rows)
{
    return libtiffDecodesG4Cleanly(reinterpret_cast<const unsigned char*>(s.constData()), size_t(s.size()), width,
                                   rows);
}

// A 1-bit page whose pixel (x, y) is black where ink(x, y) says so.
Image page(int w, int h, const std::function<bool(int, int)>& ink)
{
    PixPtr pix = adopt(pixCreate(w, h, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) pixSetPixel(pix.get(), x, y, 1);
    return Image(std::move(pix));
}

Image noise(int w, int h, int blackPercent, unsigned seed)
{
    std::mt19937 rng(seed);
    return page(w, h, [&](int, int) { return int(rng() % 100) < blackPercent; });
}

// Lines of "words": blocks of varying width and height, as printed text gives.
Image text(int w, int h)
{
    return page(w, h, [](int x, int y) {
        const int line = y / 23, inLine = y % 23;
        if (inLine < 4 || inLine > 4 + 12 + line % 5) return false;
        const int word = (x + line * 17) / 41;
        return (x + line * 17) % 41 < 12 + (word * 7 + line) % 25 && (x * 3 + y) % 11 != 0;
    });
}

// A stream built code by code ("0010011": bits, most significant first).
struct Bits {
    QByteArray bytes;
    int used = 8;
    Bits& operator<<(const char* code)
    {
        for (const char* c = code; *c; ++c) {
            if (used == 8) {
                bytes.append('\0');
                used = 0;
            }
            if (*c == '1') bytes[bytes.size() - 1] = char(uchar(bytes.back()) | (0x80 >> used));
            ++used;
        }
        return *this;
    }
};

constexpr const char* kV0 = "1";
constexpr const char* kHorizontal = "001";
constexpr const char* kPass = "0001";
constexpr const char* kWhite0 = "00110101";
constexpr const char* kBlack0 = "0000110111";
constexpr const char* kWhite2 = "0111";
constexpr const char* kBlack2 = "11";
constexpr const char* kEol = "000000000001";
constexpr const char* kH = kHorizontal;
// On a white line above: white 2, black 2, white 2, black 2, white to the end.
constexpr const char* kStripes = "001" "0111" "11" "001" "0111" "11" "1";

}  // namespace

// Every terminating and make-up code of both colours, as libtiff's encoder
// writes them: on a white reference line a row of `white` white, `black`
// black, 4 white and 4 black pixels is coded in two horizontal modes that
// end exactly at the line's end. Read one pixel narrower the last run goes
// past the end; one pixel wider the line ends short.
TEST(G4Check, EveryRunLengthCodeOfBothColours)
{
    for (int white = 0; white <= 2700; ++white) {
        const int black = 1 + (white * 37) % 2700;
        const int w = white + black + 8;
        const QByteArray s = encodeG4(page(w, 1, [&](int x, int) {
            return (x >= white && x < white + black) || x >= w - 4;
        }));
        ASSERT_FALSE(s.isEmpty());
        ASSERT_TRUE(walk(s, uint32_t(w), 1)) << "white " << white << " black " << black;
        ASSERT_FALSE(walk(s, uint32_t(w - 1), 1)) << white;
        ASSERT_FALSE(walk(s, uint32_t(w + 1), 1)) << white;
    }
}

// Pages written by libtiff's encoder pass, as libtiff's decoder reads them;
// read with another width or more rows they fail.
TEST(G4Check, PagesOfLibtiffsEncoderPass)
{
    struct Case {
        const char* name;
        Image img;
    } cases[] = {
        {"all white A4", page(2480, 3508, [](int, int) { return false; })},
        {"all black", page(1000, 700, [](int, int) { return true; })},
        {"noise 50%", noise(613, 401, 50, 1)},
        {"noise 3%", noise(1024, 300, 3, 2)},
        {"noise, width 1", noise(1, 257, 50, 3)},
        {"noise, width 7", noise(7, 100, 50, 4)},
        {"noise, width 9", noise(9, 100, 30, 5)},
        {"text, width 2479", text(2479, 900)},
        {"text, width 2481", text(2481, 64)},
        {"vertical stripes", page(333, 200, [](int x, int) { return (x / 3) % 2 == 0; })},
        {"one-pixel checkerboard", page(257, 129, [](int x, int y) { return (x + y) % 2 == 0; })},
        {"diagonal edges", page(640, 480, [](int x, int y) { return (x + 2 * y) % 97 < 40; })},
        {"one row", text(1500, 1)},
        {"one black row", page(70, 1, [](int, int) { return true; })},
        {"tall and narrow", page(13, 20000, [](int x, int y) { return (x * y) % 7 == 1; })},
        {"long black runs past 2560", page(6000, 4, [](int x, int y) { return x > 100 + y && x < 5900; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray s = encodeG4(c.img);
        ASSERT_FALSE(s.isEmpty());
        const auto w = uint32_t(c.img.width()), h = uint32_t(c.img.height());
        EXPECT_TRUE(reference(s, w, h));
        EXPECT_TRUE(walk(s, w, h));
        EXPECT_FALSE(walk(s, w, h + 1));  // the end-of-block code where a line should be
        EXPECT_EQ(walk(s, w + 1, h), reference(s, w + 1, h));
        EXPECT_EQ(walk(s, w - 1, h), reference(s, w - 1, h));
    }
}

// Damaged strips of libtiff-written pages fail, exactly where libtiff's
// strict decode fails; what lies past the last line is read by neither.
TEST(G4Check, DamagedStripsFailAsLibtiffsDecodeDoes)
{
    const Image textPage = text(1700, 2200);
    const Image noisePage = noise(500, 300, 40, 7);
    for (const Image* img : {&textPage, &noisePage}) {
        const QByteArray s = encodeG4(*img);
        const auto w = uint32_t(img->width()), h = uint32_t(img->height());
        const qsizetype n = s.size();
        auto flipped = [&](qsizetype at, char mask) {
            QByteArray d = s;
            d[at] = char(d[at] ^ mask);
            return d;
        };
        enum Verdict { Fails, Passes, Either };
        struct Case {
            std::string name;
            QByteArray data;
            Verdict verdict;
        } cases[] = {
            {"first byte flipped", flipped(0, char(0xFF)), Fails},
            {"byte at a tenth flipped", flipped(n / 10, char(0x5A)), Fails},
            {"middle byte flipped", flipped(n / 2, char(0xFF)), Fails},
            // one flipped bit may well give another valid picture
            {"one bit at three quarters", flipped(n * 3 / 4, char(0x10)), Either},
            {"cut to a half", s.left(n / 2), Fails},
            {"cut by 8 bytes", s.left(n - 8), Fails},
            {"zeros over a stretch", QByteArray(s).replace(n / 3, 40, QByteArray(40, '\0')), Fails},
            {"ones over a stretch", QByteArray(s).replace(n / 3, 40, QByteArray(40, char(0xFF))), Either},
            {"empty", QByteArray(), Fails},
            // The end-of-block code (3 bytes) follows the last line: without it
            // and with junk after it, every line is still whole.
            {"without the end-of-block code", s.left(n - 3), Passes},
            {"junk after the end-of-block code", s + QByteArray("\x12\x34\xFF\x00junk", 8), Passes},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (img == &textPage ? " (text)" : " (noise)"));
            const bool expected = reference(c.data, w, h);
            if (c.verdict != Either) { EXPECT_EQ(expected, c.verdict == Passes); }
            EXPECT_EQ(walk(c.data, w, h), expected);
        }
    }
}

// Streams written code by code at the edges of the decoder: codes that
// appear only in damaged data, zero-length runs up to the room the decoder
// has for one line, a pass at the end of a line.
TEST(G4Check, CraftedStreamsGetLibtiffsVerdict)
{
    // `pairs` horizontal codes of two zero-length runs, then the row: white
    // (2, 32, 33 or 64 pixels), black 0.
    auto zeroRuns = [](int pairs, uint32_t w) {
        Bits b;
        for (int i = 0; i < pairs; ++i) b << kHorizontal << kWhite0 << kBlack0;
        b << kHorizontal;
        if (w == 64)
            b << "11011" << kWhite0;
        else if (w == 32)
            b << "00011011";
        else if (w == 33)
            b << "00010010";
        else
            b << kWhite2;
        b << kBlack0;
        return b.bytes;
    };
    struct Case {
        std::string name;
        QByteArray data;
        uint32_t width, rows;
        bool clean;
    };
    std::vector<Case> cases = {
        {"white row by horizontal mode", (Bits() << kHorizontal << kWhite2 << kBlack0).bytes, 2, 1, true},
        {"black row, white 0 first", (Bits() << kHorizontal << kWhite0 << kBlack2).bytes, 2, 1, true},
        {"end of line inside a row", (Bits() << kEol << kEol).bytes, 2, 1, false},
        {"end of line for the second row", (Bits() << kV0 << kEol << kEol).bytes, 5, 2, false},
        {"extension code", (Bits() << "0000001111" << kV0).bytes, 5, 1, false},
        {"no code for the black run", (Bits() << kHorizontal << kWhite2 << "0000000000001").bytes, 5, 1, false},
        {"a white code that is no code", (Bits() << kHorizontal << "000000000000").bytes, 5, 1, false},
        {"VL1 then V0: one black pixel at the end", (Bits() << "010" << kV0).bytes, 5, 1, true},
        {"VL1 and nothing more", (Bits() << "010").bytes, 5, 1, false},
        {"VL3 on a 2-pixel line", (Bits() << "0000010").bytes, 2, 1, false},
        {"VR1 past the end", (Bits() << "011").bytes, 5, 1, false},
        {"pass to the end of the line", (Bits() << kPass).bytes, 5, 1, true},
        {"pass then V0", (Bits() << kPass << kV0).bytes, 5, 2, true},
        {"a pass for each row, a code left over", (Bits() << kPass << kPass << kV0).bytes, 5, 2, true},
        {"make-up run past the line end", (Bits() << kHorizontal << "11011" << kWhite0 << kBlack0).bytes, 63, 1, false},
        {"rows fewer than the strip holds", (Bits() << kV0 << kV0 << kV0).bytes, 9, 2, true},
        // A run of V0 codes and its ends. Line 1 on the white line above:
        // white 2, black 2, white 2, black 2, white to the end (12).
        {"pass, V0 codes to the end, a line of V0 codes", (Bits() << kStripes << kPass << kV0 << kV0 << kV0
                                                          << kV0 << kV0 << kV0).bytes, 12, 3, true},
        {"pass, V0 codes one short of the end", (Bits() << kStripes << kPass << kV0 << kV0).bytes, 12, 2, false},
        {"a line of V0 codes, then a line cut short", (Bits() << kStripes << kV0 << kV0 << kV0 << kV0 << kV0 << kV0
                                                        << kV0 << kV0).bytes, 12, 3, false},
        {"a line of V0 codes where two lines are", (Bits() << kStripes << kV0 << kV0 << kV0 << kV0 << kV0).bytes, 12,
         3, false},
        // Line 1: white 3, black 2, white to the end (10). Line 2 moves the
        // first change 3 right, past the second: b1 for the V0 after it is
        // the second change at the end of line 1.
        {"VR3 past a change, then V0 at the end", (Bits() << kH << "1000" << kBlack2 << kV0 << "0000011" << kV0).bytes,
         10, 2, true},
        {"VR3 past a change, nothing more", (Bits() << kH << "1000" << kBlack2 << kV0 << "0000011").bytes, 10, 2, false},
        {"VR3 past a change, V0 at the end, a line of V0 codes one short",
         (Bits() << kH << "1000" << kBlack2 << kV0 << "0000011" << kV0 << kV0).bytes, 10, 3, false},
        // Line 1: white 1, black 5, white 1, black to the end (12). Line 2:
        // white 1, black 1, then VL2 from b1 at 7 to 5, left of the change
        // at 6 before b1, which is the next b1.
        {"VL2 left of the change before b1, V0 codes to the end",
         (Bits() << kH << "000111" << "0011" << kH << "000111" << "0011" << kH << "000111" << "010" << "000010" << kV0
                 << kV0 << kV0).bytes, 12, 2, true},
        {"VL2 left of the change before b1, one V0 code", (Bits() << kH << "000111" << "0011" << kH << "000111"
                                                              << "0011" << kH << "000111" << "010" << "000010" << kV0)
                                                                 .bytes, 12, 2, false},
        // Runs that are empty: the first run of a line, the second run at
        // the end (libtiff's encoder writes both), the second run inside a
        // line, and a change where a pass at the start of a line ended.
        {"empty second run at the end", (Bits() << kH << "1100" << kBlack0).bytes, 5, 1, true},
        {"empty white run first, then V0 codes", (Bits() << kH << kWhite0 << kBlack2 << kV0 << kH << kWhite0 << kBlack2
                                                   << kV0).bytes, 5, 2, true},
        {"empty second run inside the line", (Bits() << kH << kWhite2 << kBlack0 << kV0).bytes, 5, 1, true},
        {"a change where a pass at the start ended", (Bits() << kStripes << kPass << "000010" << kV0 << kV0).bytes, 12,
         2, true},
        // Both runs of a horizontal code read at once when both are short
        // terminating codes, and the pairs where one is not.
        {"a pair to the end", (Bits() << kH << "00010010" << kBlack2).bytes, 35, 1, true},
        {"a pair past the end", (Bits() << kH << "00010010" << kBlack2).bytes, 3, 1, false},
        {"a pair whose second run crosses the end", (Bits() << kH << "1000" << "10").bytes, 5, 1, false},
        {"a pair with a flipped bit", (Bits() << kH << "1001" << kBlack2 << kV0 << kV0).bytes, 5, 2, false},
        {"a black run first, to the end", (Bits() << kH << "000111" << "010" << kV0 << kV0 << kH << kBlack2 << kWhite2)
                                              .bytes, 5, 2, true},
        {"a black run first, past the end", (Bits() << kH << "000111" << "010" << kV0 << kV0 << kH << kBlack2 << "1000")
                                                .bytes, 5, 2, false},
        {"a make-up code first", (Bits() << kH << "11011" << kWhite0 << kBlack2).bytes, 66, 1, true},
        {"a make-up code second", (Bits() << kH << kWhite2 << "0000001111" << kBlack0).bytes, 66, 1, true},
        {"a make-up code second, past the end", (Bits() << kH << kWhite2 << "0000001111" << kBlack0).bytes, 65, 1,
         false},
    };
    // The walk reads four steps after one refill of its bits. Line 1: white
    // 10, black 10 and so on (ending with an empty black run at 170). Line
    // 2: three steps of 11 bits (four V0 codes and VR3 each: the changes at
    // 10-40, 53, 60-90, 103, 110-140, 153), then the codes of `fourth`.
    auto fourSteps = [](uint32_t width, std::initializer_list<const char*> fourth) {
        Bits b;
        for (uint32_t x = 0; x + 20 <= width; x += 20) b << kH << "00111" << "0000100";
        if (width % 20) b << kH << "00111" << kBlack0;
        for (int i = 0; i < 3; ++i) b << "1111" << "0000011";
        for (const char* code : fourth) b << code;
        return b.bytes;
    };
    // Eight V0 codes (160-230) and a horizontal code whose runs (black 15,
    // white 31) are too long to be read as a pair, then black 124 to the end.
    const char* const black15 = "000011000";
    cases.push_back({"V0 codes to the end in the fourth step", fourSteps(170, {"11"}), 170, 2, true});
    cases.push_back({"V0 codes one short of the end in the fourth step", fourSteps(170, {"1"}), 170, 2, false});
    cases.push_back({"a horizontal code read run by run in the fourth step",
                     fourSteps(400, {"11111111", kH, black15, "00011010", kH, "0000001111", "000000101100", kWhite0}), 400,
                     2, true});
    cases.push_back({"the same with its second run one longer (white 32)",
                     fourSteps(400, {"11111111", kH, black15, "00011011", kH, "0000001111", "000000101100", kWhite0}), 400,
                     2, false});
    cases.push_back({"the same with a bit flipped in its first run",
                     fourSteps(400, {"11111111", kH, "000011001", "00011010", kH, "0000001111", "000000101100", kWhite0}),
                     400, 2, false});
    // Line 2 on the stripes: white 9, black 1, so that b1 moves past the
    // changes at 2, 4, 6 and 8 to the one at the end; a V0 code ends it.
    cases.push_back({"a horizontal code past four changes of the line above, V0 at the end",
                     (Bits() << kStripes << kH << "10100" << "010" << kV0).bytes, 12, 2, true});
    cases.push_back({"the same with VL1 for the V0", (Bits() << kStripes << kH << "10100" << "010" << "010").bytes, 12,
                     2, false});
    // Three V0 codes after it: the first ends line 2, the other two start
    // line 3, where the horizontal code (white 12, black 0) runs past the
    // end. Read with b1 left at a change before a0, line 2 would take all
    // three and line 3 would be whole.
    cases.push_back({"a horizontal code past four changes, then V0 codes of two lines",
                     (Bits() << kStripes << kH << "10100" << "010" << kV0 << kV0 << kV0 << kH << "001000" << kBlack0)
                         .bytes, 12, 3, false});
    // Zero-length runs fill the decoder's run array of one line: it holds
    // twice the width rounded up to 32 runs.
    // The same ended by a V0 code: the line's one run and the change past
    // its end may take the last two places of the room.
    auto zeroRunsThenV0 = [](int pairs) {
        Bits b;
        for (int i = 0; i < pairs; ++i) b << kHorizontal << kWhite0 << kBlack0;
        b << kV0;
        return b.bytes;
    };
    for (const uint32_t w : {2u, 32u, 33u, 64u}) {
        const int room = int((w + 31) / 32 * 32 * 2);
        for (int pairs = room / 2 - 3; pairs <= room / 2 + 1; ++pairs) {
            cases.push_back({"zero runs x" + std::to_string(pairs) + " width " + std::to_string(w), zeroRuns(pairs, w),
                             w, 1, pairs * 2 + 3 <= room});
            cases.push_back({"zero runs x" + std::to_string(pairs) + " then V0, width " + std::to_string(w),
                             zeroRunsThenV0(pairs), w, 1, pairs * 2 + 2 <= room});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reference(c.data, c.width, c.rows), c.clean);
        EXPECT_EQ(walk(c.data, c.width, c.rows), c.clean);
    }
}

// Random damage to pages of several kinds: one byte replaced, one bit
// flipped, the strip cut short; the walker's verdict is libtiff's each time.
TEST(G4Check, RandomDamageGetsLibtiffsVerdict)
{
    const Image pages[] = {text(700, 400), noise(173, 97, 45, 11), noise(64, 150, 4, 12),
                           page(301, 203, [](int x, int y) { return (x / 5 + y / 7) % 3 == 0; })};
    std::mt19937 rng(20261212);
    int trials = 0, damaged = 0, disagreements = 0;
    for (const Image& img : pages) {
        const QByteArray s = encodeG4(img);
        const auto w = uint32_t(img.width()), h = uint32_t(img.height());
        for (int i = 0; i < 1000; ++i) {
            QByteArray d = s;
            const auto at = qsizetype(rng() % uint32_t(s.size()));
            switch (i % 4) {
            case 0:
            case 1: d[at] = char(uchar(d[at]) ^ uchar(1 + rng() % 255)); break;
            case 2: d[at] = char(uchar(d[at]) ^ uchar(1u << (rng() % 8))); break;
            case 3: d.truncate(at); break;
            }
            const bool expected = reference(d, w, h);
            const bool got = walk(d, w, h);
            ++trials;
            damaged += expected ? 0 : 1;
            if (got != expected) {
                ++disagreements;
                ADD_FAILURE() << "page " << w << "x" << h << " damage " << i % 4 << " at " << at << ": libtiff "
                              << expected << ", walker " << got;
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(damaged, trials * 9 / 10);  // nearly every damage is seen
}

// Through the image: a page read from a G4 file keeps its data and is
// checked without its pixels; its damaged copy is Corrupt. A page in
// FillOrder 2 is decoded when read and keeps no data to check.
TEST(G4Check, CheckEncodedDataOfPagesReadFromFiles)
{
    const Image img = text(800, 600);
    const QByteArray file = encodeTiff(img, TiffCodec::G4, 0);
    int error = ImagErr::Ok;
    const Image kept = readTiffPageMemory(file, 1, error);
    ASSERT_EQ(error, ImagErr::Ok);
    ASSERT_EQ(kept.encoded().kind, EncodedData::Kind::G4);
    EXPECT_EQ(checkEncodedData(kept), ImagErr::Ok);
    EXPECT_TRUE(kept.isDecodePending());
    EncodedData broken = kept.encoded();
    broken.bytes[broken.bytes.size() / 2] = char(~broken.bytes[broken.bytes.size() / 2]);
    EXPECT_EQ(checkEncodedData(Image::fromEncoded(broken, 800, 600, 1, 300, 300)), ImagErr::Corrupt);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fill2.tif"));
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 800u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 600u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 600u);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    PIX* p = img.pix();
    for (uint32_t y = 0; y < 600; ++y) {
        std::vector<uint8_t> row(100);
        const l_uint32* line = pixGetData(p) + y * uint32_t(pixGetWpl(p));
        for (int x = 0; x < 100; ++x) row[size_t(x)] = uint8_t(GET_DATA_BYTE(line, x));
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    TIFFClose(t);
    const Image fill2 = readTiffPageFile(path, 1, error);
    ASSERT_EQ(error, ImagErr::Ok);
    EXPECT_EQ(fill2.encoded().kind, EncodedData::Kind::None);
    EXPECT_FALSE(fill2.isDecodePending());
    l_int32 same = 0;
    pixEqual(fill2.pix(), img.pix(), &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(checkEncodedData(fill2), ImagErr::Ok);
}
