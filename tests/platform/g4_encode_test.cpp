// The G4 encoder against libtiff's: the same bytes for typed pages, for every
// run length of both colours, for the modes at the edges of a line and for
// random pages whose rows carry junk past their width; and the page files
// written with it read back with libtiff to the same pixels.
#include "../../bench/sample_pages.h"
#include "imaging_test_util.h"

#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/g4_encode.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/tiff_io.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>
#include <random>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace kavo::imaging;

namespace {

// libtiff's own G4 encoder: the page written row by row as the one strip of
// a TIFF in a memory file, and that strip read back raw.
QByteArray libtiffG4(PIX* pix)
{
    const int fd = memfd_create("g4-encoder", MFD_CLOEXEC);
    if (fd < 0) return {};
    const uint32_t w = uint32_t(pixGetWidth(pix)), h = uint32_t(pixGetHeight(pix));
    TIFF* out = TIFFFdOpen(dup(fd), "g4-encoder", "w");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    const l_int32 wpl = pixGetWpl(pix);
    std::vector<l_uint32> row(size_t(wpl) + 1);
    bool ok = true;
    for (uint32_t y = 0; y < h && ok; ++y) {
        const l_uint32* line = pixGetData(pix) + size_t(y) * size_t(wpl);
        for (l_int32 i = 0; i < wpl; ++i) row[size_t(i)] = __builtin_bswap32(line[i]);
        ok = TIFFWriteScanline(out, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(out);
    TIFFClose(out);
    QByteArray raw;
    if (ok && lseek(fd, 0, SEEK_SET) == 0) {
        TIFF* in = TIFFFdOpen(dup(fd), "g4-encoder", "r");
        uint64_t* counts = nullptr;
        if (in && TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
            raw.resize(qsizetype(counts[0]));
            if (TIFFReadRawStrip(in, 0, raw.data(), raw.size()) != raw.size()) raw.clear();
        }
        if (in) TIFFClose(in);
    }
    close(fd);
    return raw;
}

PixPtr drawn(int w, int h, const std::function<bool(int, int)>& ink)
{
    PixPtr pix = adopt(pixCreate(w, h, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) pixSetPixel(pix.get(), x, y, 1);
    return pix;
}

void expectSameAsLibtiff(PIX* pix, const std::string& what)
{
    const QByteArray ours = g4EncodePix(pix), theirs = libtiffG4(pix);
    ASSERT_FALSE(theirs.isEmpty()) << what;
    EXPECT_EQ(ours.size(), theirs.size()) << what;
    EXPECT_TRUE(ours == theirs) << what;
}

}  // namespace

TEST(G4Encode, TypedPagesCodeToLibtiffsBytes)
{
    for (unsigned seed : {1u, 2u, 5u}) {
        PixPtr page = kavo::bench::textPage(seed);
        expectSameAsLibtiff(page.get(), "typed page " + std::to_string(seed));
    }
}

// Typed pages cut or widened to odd widths, with whole lines made white or
// black among the text (at the top, together, alone, at the bottom), and the
// pages the clean-up chain leaves (deskewed and despeckled), as the batch
// operations write them.
TEST(G4Encode, TypedPagesAtOddWidthsWithWhiteAndBlackLines)
{
    struct Case {
        unsigned seed;
        int width;
        std::vector<int> black, white;  // whole lines made black or white
    };
    const std::vector<Case> cases = {
        {1, 2479, {0, 1, 1700, 3507}, {2, 3, 4, 1800}},
        {2, 2481, {0, 500, 501, 502}, {1, 3506}},
        {3, 1653, {3507}, {0, 1, 2, 1000, 1001}},
        {4, 999, {10, 12, 14}, {11, 13}},
        {5, 17, {0, 2000}, {1, 2001}},
        {6, 2479, {}, {}},
    };
    for (const Case& c : cases) {
        PixPtr page = kavo::bench::textPage(c.seed);
        const int h = pixGetHeight(page.get());
        BOX* cut = boxCreate(0, 0, c.width, h);
        PixPtr sized = c.width <= pixGetWidth(page.get())
                           ? adopt(pixClipRectangle(page.get(), cut, nullptr))
                           : adopt(pixAddBorderGeneral(page.get(), 0, c.width - pixGetWidth(page.get()), 0, 0, 0));
        boxDestroy(&cut);
        ASSERT_EQ(pixGetWidth(sized.get()), c.width);
        for (int y : c.black) pixRasterop(sized.get(), 0, y, c.width, 1, PIX_SET, nullptr, 0, 0);
        for (int y : c.white) pixRasterop(sized.get(), 0, y, c.width, 1, PIX_CLR, nullptr, 0, 0);
        expectSameAsLibtiff(sized.get(), "typed page " + std::to_string(c.seed) + " at width " + std::to_string(c.width));
    }
    for (unsigned seed : {7u, 8u}) {
        PixPtr page = kavo::bench::textPage(seed);
        PixPtr straight = kavo::imaging::cleanup::StraightenBitonal(page.get(), 0.2, 50, 0xFFFFFF, false, 80);
        PixPtr clean = kavo::imaging::cleanup::RemoveSpecksBitonal(straight.get(), 2, 2);
        expectSameAsLibtiff(clean.get(), "cleaned typed page " + std::to_string(seed));
    }
    for (int w : {2479, 2480}) {
        PixPtr white = adopt(pixCreate(w, 3508, 1));
        expectSameAsLibtiff(white.get(), "white page");
        pixSetAll(white.get());
        expectSameAsLibtiff(white.get(), "black page");
    }
}

// Every run length of both colours up to past the longest make-up code: line
// 2r + 1 holds a white run of r and a black run of r (the rest white) below
// a white line, so both runs go out as run-length codes.
TEST(G4Encode, EveryRunLengthOfBothColours)
{
    constexpr int kLongest = 2700;
    PixPtr runs = drawn(2 * kLongest + 10, 2 * kLongest + 2, [](int x, int y) {
        const int r = y / 2;
        return y % 2 == 1 && x >= r && x < 2 * r;
    });
    expectSameAsLibtiff(runs.get(), "runs");
    // The same with black and white the other way round.
    pixInvert(runs.get(), runs.get());
    expectSameAsLibtiff(runs.get(), "inverted runs");
}

TEST(G4Encode, LinesAtTheEdgesOfTheCodes)
{
    struct Case {
        const char* name;
        std::function<bool(int, int)> ink;
    };
    const std::vector<Case> cases = {
        {"white", [](int, int) { return false; }},
        {"black", [](int, int) { return true; }},
        {"first and last pixel", [](int x, int) { return x == 0; }},
        {"every other pixel", [](int x, int y) { return (x + y) % 2 == 0; }},
        // Edges moving by 0 to 4 pixels from line to line: vertical modes
        // both ways, and horizontal mode past them.
        {"slanted edges", [](int x, int y) { return ((x + (y % 5) * (y % 2 ? 1 : -1) + 40) / 9) % 2 == 1; }},
        // Short marks under long ones: pass mode.
        {"pass mode", [](int x, int y) { return y % 2 ? x % 16 < 3 : x % 16 >= 5 && x % 16 < 9; }},
        {"black from the middle", [](int x, int y) { return y % 2 ? x >= 1 : x < 3 || x > 40; }},
    };
    for (int w : {1, 2, 7, 31, 32, 33, 63, 64, 65, 1728, 2623, 2624, 2625, 5300})
        for (const Case& c : cases) {
            PixPtr pix = drawn(w, 6, c.ink);
            expectSameAsLibtiff(pix.get(), std::string(c.name) + " at width " + std::to_string(w));
        }
}

// Random pages of every density; the bits past the width of each row are
// junk, which neither encoder may read.
TEST(G4Encode, RandomPagesWithJunkPastTheWidth)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        const int w = 1 + int(rng() % 300), h = 1 + int(rng() % 30), density = int(rng() % 101);
        PixPtr pix = drawn(w, h, [&](int, int) { return int(rng() % 100) < density; });
        if (w % 32) {
            l_uint32* data = pixGetData(pix.get());
            const l_int32 wpl = pixGetWpl(pix.get());
            for (int y = 0; y < h; ++y) data[size_t(y) * size_t(wpl) + size_t(wpl) - 1] |= rng() >> (w % 32);
        }
        expectSameAsLibtiff(pix.get(), "random page " + std::to_string(i));
    }
}

TEST(G4Encode, OnlyOneBitPages)
{
    EXPECT_TRUE(g4EncodePix(nullptr).isEmpty());
    PixPtr grey = adopt(pixCreate(10, 10, 8));
    EXPECT_TRUE(g4EncodePix(grey.get()).isEmpty());
}

// A page file written with the encoder reads back with libtiff (not through
// our reader) to the page's pixels, with its resolution.
TEST(G4Encode, WrittenPageFilesReadBackWithLibtiff)
{
    QTemporaryDir dir;
    PixPtr page = kavo::bench::textPage(4);
    const QString path = dir.path() + QStringLiteral("/page.tif");
    ASSERT_EQ(writeTiff(Image(adopt(pixCopy(nullptr, page.get()))), path, TiffCodec::G4, 0, false),
              ImagErr::Ok);
    PixPtr back = adopt(pixReadTiff(QFile::encodeName(path).constData(), 0));
    ASSERT_TRUE(back);
    l_int32 same = 0;
    pixEqual(back.get(), page.get(), &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(pixGetXRes(back.get()), 300);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_TRUE(tif);
    uint16_t compression = 0, photometric = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFClose(tif);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
}
