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
//
// Each kind is damage that a lenient reader takes without a word: it shows a
// page (partly grey, partly garbled, or only the first one).
#include "platform/cleanup_pages.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_save.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <vector>

namespace kavo::test {

enum class Damage { G4Codes, JpegStrip, JpegStrips, CutChain };

struct DamageCase {
    const char* name;
    Damage damage;
};

inline const std::vector<DamageCase>& damageCases()
{
    static const std::vector<DamageCase> cases = {{"damaged G4 codes", Damage::G4Codes},
                                                  {"damaged single-strip JPEG", Damage::JpegStrip},
                                                  {"damaged multi-strip JPEG", Damage::JpegStrips},
                                                  {"3-page TIFF cut short", Damage::CutChain}};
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
    }
}

}  // namespace kavo::test
