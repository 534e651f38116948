#pragma once
// Damaged page files, made from good scanned-looking pages (lines of text, a
// ruled table, a round stamp, specks, a slight skew) the way damage happens
// on a disk: code words of the page data overwritten, or a file cut short.
//
//   G4Codes      a G4 page whose code words are zeroed in the middle
//   JpegStrip    a colour JPEG-in-TIFF page in one strip, a run of its coded
//                data overwritten with 0xFF in the middle
//   JpegStrips   the same page in strips of 64 rows, one strip overwritten
//   CutChain     a 3-page G4 TIFF cut off in its second page: the first page
//                is whole, the chain of pages is broken
//   JpegCut      the single-strip JPEG page with the last 40 % of its coded
//                data gone, its end marker kept (so the strip looks whole)
//   JpegFlipped  the same with a few bytes of its coded data changed
//   JpegMarker   the same with a marker of no known kind in its headers
//   JpegTrailing the same with junk bytes before its end marker: every row
//                decodes as it should, and the decoder warns of the junk
//
// Each kind is damage that a lenient reader takes without a word: it shows a
// page (partly grey, partly garbled, or only the first one).
#include "platform/cleanup_pages.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/jpeg_codec.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace kavo::test {

enum class Damage { G4Codes, JpegStrip, JpegStrips, CutChain, JpegCut, JpegFlipped, JpegMarker, JpegTrailing };

struct DamageCase {
    const char* name;
    Damage damage;
};

inline const std::vector<DamageCase>& damageCases()
{
    static const std::vector<DamageCase> cases = {{"damaged G4 codes", Damage::G4Codes},
                                                  {"damaged single-strip JPEG", Damage::JpegStrip},
                                                  {"damaged multi-strip JPEG", Damage::JpegStrips},
                                                  {"3-page TIFF cut short", Damage::CutChain},
                                                  {"JPEG strip cut short, end marker kept", Damage::JpegCut},
                                                  {"JPEG strip with flipped bytes", Damage::JpegFlipped},
                                                  {"JPEG strip with an unknown marker", Damage::JpegMarker},
                                                  {"JPEG strip that warns of junk but decodes", Damage::JpegTrailing}};
    return cases;
}

// A small scanned page, 1 bit at 300 dpi; seed varies the text.
inline imaging::PixPtr scannedPage(int seed = 1)
{
    namespace tp = imaging::testpages;
    constexpr int kW = 1000, kH = 1400;
    imaging::PixPtr p = imaging::adopt(pixCreate(kW, kH, 1));
    pixSetResolution(p.get(), 300, 300);
    L_BMF* bmf = bmfCreate(nullptr, 10);
    l_int32 overflow = 0;
    pixSetTextblock(p.get(), bmf, tp::paragraph(900 + 100 * seed).c_str(), 1, 90, 110, 820, 0, &overflow);
    bmfDestroy(&bmf);
    // A table of 4 rows and 3 columns.
    for (int r = 0; r <= 4; ++r) pixRenderLine(p.get(), 90, 900 + 60 * r, 910, 900 + 60 * r, 2, L_SET_PIXELS);
    for (int c : {90, 360, 640, 910}) pixRenderLine(p.get(), c, 900, c, 1140, 2, L_SET_PIXELS);
    // A round stamp, a ring 6 pixels wide.
    for (int dy = -90; dy <= 90; ++dy)
        for (int dx = -90; dx <= 90; ++dx) {
            const double d = std::sqrt(double(dx * dx + dy * dy));
            if (d <= 90 && d >= 84) pixSetPixel(p.get(), 780 + dx, 1270 + dy, 1);
        }
    for (int i = 0; i < 15; ++i) pixSetPixel(p.get(), 40 + 61 * i, 60 + (i * 83) % 1300, 1);  // specks
    return tp::turned(p.get(), 0.6);
}

// The page as a colour scan with a little noise.
inline imaging::PixPtr scannedColourPage(int seed = 1)
{
    namespace tp = imaging::testpages;
    const imaging::PixPtr bin = scannedPage(seed);
    imaging::PixPtr c = tp::asColour(bin.get());
    tp::addNoise(c.get(), 3.0, unsigned(seed));
    return c;
}

// Overwrites bytes of strip `strip` of page `page` (from 1) of a TIFF,
// starting at `fraction` of the strip, with `junk`.
inline void overwriteStrip(const QString& file, int page, int strip, double fraction, const QByteArray& junk)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    ASSERT_NE(tif, nullptr);
    ASSERT_TRUE(TIFFSetDirectory(tif, tdir_t(page - 1)));
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
    ASSERT_LT(uint32_t(strip), TIFFNumberOfStrips(tif));
    const qint64 at = qint64(offsets[strip] + uint64_t(double(counts[strip]) * fraction));
    ASSERT_LT(junk.size(), qint64(counts[strip]) / 2);
    TIFFClose(tif);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(junk), junk.size());
}

// A colour page as JPEG-in-TIFF (YCbCr) in strips of `rowsPerStrip` rows,
// written with libtiff's own JPEG codec.
inline void writeJpegStrips(const QString& file, PIX* colour, uint32_t rowsPerStrip)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    ASSERT_NE(tif, nullptr);
    const uint32_t w = uint32_t(pixGetWidth(colour)), h = uint32_t(pixGetHeight(colour));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 80);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> line(size_t(w) * 3);
    for (uint32_t y = 0; y < h; ++y) {
        const l_uint32* src = pixGetData(colour) + size_t(y) * size_t(pixGetWpl(colour));
        for (uint32_t x = 0; x < w; ++x) {
            line[3 * x] = uint8_t(src[x] >> 24);
            line[3 * x + 1] = uint8_t(src[x] >> 16);
            line[3 * x + 2] = uint8_t(src[x] >> 8);
        }
        ASSERT_GE(TIFFWriteScanline(tif, line.data(), y, 0), 0);
    }
    TIFFClose(tif);
}

// Where the coded data of a JPEG stream lies: from after its (first) scan
// header to its end marker.
inline std::pair<qsizetype, qsizetype> jpegCodedData(const QByteArray& stream)
{
    const qsizetype sos = stream.indexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype eoi = stream.lastIndexOf(QByteArray("\xFF\xD9", 2));
    if (sos < 0 || eoi < sos) return {-1, -1};
    return {sos + 2 + ((uchar(stream[sos + 2]) << 8) | uchar(stream[sos + 3])), eoi};
}

// The colour scan of page `seed` as a one-strip JPEG-in-TIFF page (YCbCr,
// 2x2, as our saver writes it) whose stream `damage` changes first; the
// strip is written as it is, by libtiff.
inline void writeJpegPageWith(const QString& file, int seed, const std::function<void(QByteArray&)>& damage)
{
    const imaging::Image colour(scannedColourPage(seed));
    QByteArray stream = imaging::encodeJpegStream(colour, 80, false);
    ASSERT_GT(stream.size(), 10000);
    damage(stream);
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(colour.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(colour.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(colour.height()));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(2), uint16_t(2));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    EXPECT_GE(TIFFWriteRawStrip(tif, 0, stream.data(), stream.size()), 0);
    EXPECT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);
}

// Writes the damaged file of that kind at `file` (made from page `seed`).
inline void writeDamagedPage(const QString& file, Damage damage, int seed = 1)
{
    using namespace imaging;
    QFile::remove(file);
    switch (damage) {
    case Damage::G4Codes: {
        ASSERT_EQ(saveImageFile(Image(scannedPage(seed)),
                                {file, SaveCode::FormatTiffBitonal, SaveCode::TiffG4, 0, 10, 10, false}),
                  0);
        overwriteStrip(file, 1, 0, 0.4, QByteArray(24, '\0'));
        break;
    }
    case Damage::JpegStrip: {
        ASSERT_EQ(saveImageFile(Image(scannedColourPage(seed)),
                                {file, SaveCode::FormatTiffColor, SaveCode::TiffJpeg, 0, 10, 10, false}),
                  0);
        overwriteStrip(file, 1, 0, 0.33, QByteArray("\xFF\0", 2).repeated(12));
        break;
    }
    case Damage::JpegStrips: {
        const PixPtr colour = scannedColourPage(seed);
        writeJpegStrips(file, colour.get(), 64);
        overwriteStrip(file, 1, 8, 0.33, QByteArray("\xFF\0", 2).repeated(12));
        break;
    }
    case Damage::CutChain: {
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(saveImageFile(Image(scannedPage(seed + i)),
                                    {file, SaveCode::FormatTiffBitonal, SaveCode::TiffG4, 0, 10, 10, i > 0}),
                      0);
        QFile f(file);
        ASSERT_TRUE(f.resize(f.size() * 6 / 10));
        break;
    }
    case Damage::JpegCut:
        writeJpegPageWith(file, seed, [](QByteArray& s) {
            const auto [begin, end] = jpegCodedData(s);
            ASSERT_GT(begin, 0);
            s.remove(begin + (end - begin) * 6 / 10, end - begin - (end - begin) * 6 / 10);
        });
        break;
    case Damage::JpegFlipped:
        writeJpegPageWith(file, seed, [](QByteArray& s) {
            const auto [begin, end] = jpegCodedData(s);
            ASSERT_GT(begin, 0);
            // Eight bytes changed, none of them into or out of a marker.
            int changed = 0;
            for (qsizetype i = begin + (end - begin) * 4 / 10; changed < 8 && i < end; i += 97) {
                const uchar b = uchar(s[i]), flipped = b ^ 0x5A;
                if (b == 0xFF || flipped == 0xFF || uchar(s[i - 1]) == 0xFF) continue;
                s[i] = char(flipped);
                ++changed;
            }
        });
        break;
    case Damage::JpegMarker:
        writeJpegPageWith(file, seed, [](QByteArray& s) {
            const qsizetype dht = s.indexOf(QByteArray("\xFF\xC4", 2));
            ASSERT_GT(dht, 0);
            s[dht + 1] = char(0x4B);
        });
        break;
    case Damage::JpegTrailing:
        writeJpegPageWith(file, seed, [](QByteArray& s) {
            const auto [begin, end] = jpegCodedData(s);
            ASSERT_GT(begin, 0);
            s.insert(end, QByteArray(16, '\x11'));
        });
        break;
    }
}

// BMP pages cut short, of the kinds Windows programs write: 8-bit grey and
// 24-bit colour (read by Leptonica), 16-bit colour and run-length coded grey
// (read by Qt's reader, which fills what is missing without a word).
enum class BmpKind { Grey8, Colour24, Colour16, Rle8 };

struct BmpCase {
    const char* name;
    BmpKind kind;
};

inline const std::vector<BmpCase>& cutShortBmpCases()
{
    static const std::vector<BmpCase> cases = {{"8-bit grey BMP cut short", BmpKind::Grey8},
                                               {"24-bit BMP cut short", BmpKind::Colour24},
                                               {"16-bit BMP cut short", BmpKind::Colour16},
                                               {"run-length BMP cut short", BmpKind::Rle8}};
    return cases;
}

// The colour scan of page `seed` as a whole BMP file of that kind (rows
// bottom-up, 2835 pixels per metre).
inline QByteArray bmpPage(BmpKind kind, int seed = 1)
{
    const imaging::PixPtr colour = scannedColourPage(seed);
    const int w = pixGetWidth(colour.get()), h = pixGetHeight(colour.get());
    const bool palette = kind == BmpKind::Grey8 || kind == BmpKind::Rle8;
    const int bpp = palette ? 8 : kind == BmpKind::Colour16 ? 16 : 24;
    const auto rgb = [&](int x, int y) {
        l_uint32 v = 0;
        pixGetPixel(colour.get(), x, y, &v);
        return std::array<int, 3>{int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255)};
    };
    QByteArray bits;
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < w; ++x) {
            const auto c = rgb(x, y);
            if (palette) {
                row.append(char((c[0] + c[1] + c[2]) / 3));
            } else if (bpp == 16) {
                const int v = ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3);
                row.append(char(v & 255)).append(char(v >> 8));
            } else {
                row.append(char(c[2])).append(char(c[1])).append(char(c[0]));
            }
        }
        if (kind == BmpKind::Rle8) {
            for (int x = 0; x < w;) {  // runs of equal values, then the end of the line
                int n = 1;
                while (x + n < w && n < 255 && row[x + n] == row[x]) ++n;
                bits.append(char(n)).append(row[x]);
                x += n;
            }
            bits.append('\0').append('\0');
        } else {
            while (row.size() % 4) row.append('\0');
            bits.append(row);
        }
    }
    if (kind == BmpKind::Rle8) bits.append('\0').append('\1');
    QByteArray table;
    for (int i = 0; palette && i < 256; ++i) table.append(char(i)).append(char(i)).append(char(i)).append('\0');
    const auto le = [](QByteArray& b, quint32 v, int n) {
        for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 255));
    };
    QByteArray f("BM");
    const quint32 offset = 14 + 40 + quint32(table.size());
    le(f, offset + quint32(bits.size()), 4);
    le(f, 0, 4);
    le(f, offset, 4);
    le(f, 40, 4);
    le(f, quint32(w), 4);
    le(f, quint32(h), 4);
    le(f, 1, 2);
    le(f, quint32(bpp), 2);
    le(f, kind == BmpKind::Rle8 ? 1 : 0, 4);
    le(f, quint32(bits.size()), 4);
    le(f, 2835, 4);
    le(f, 2835, 4);
    le(f, palette ? 256 : 0, 4);
    le(f, 0, 4);
    return f + table + bits;
}

// Writes a BMP page of that kind cut off at 60% of its length.
inline void writeCutShortBmp(const QString& file, BmpKind kind, int seed = 1)
{
    const QByteArray whole = bmpPage(kind, seed);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(whole.left(whole.size() * 6 / 10)), whole.size() * 6 / 10);
}

}  // namespace kavo::test
