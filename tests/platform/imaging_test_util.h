/*
 * Builds test inputs and independent checks for the imaging code. makePage draws a Leptonica page
 * in memory. writeFixtureTiff writes FixturePage descriptions through libtiff one scanline at a
 * time, and fixtureRow supplies each row, so a test can predict every sample. tiffFacts reads back
 * the tags of one page of any TIFF. runTool starts external programs (qpdf, pdfinfo, pdfimages),
 * and the helpers below it read their exit code or parse their text output.
 */
#pragma once
// Helpers of the imaging tests: synthetic pages, TIFF fixtures written with
// libtiff directly, and readers that check written files independently.
#include "platform/imaging/image.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <tiffio.h>

#include <vector>

namespace kavo::imaging::testutil {

// A w x h page: 1 bit with a black block, 8 bit with a gradient, 32 bit
// with coloured quarters.
inline PixPtr makePage(int w, int h, int depth, int dpi = 300)
{
    PixPtr p = adopt(pixCreate(w, h, depth));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (depth == 1) {
                // The block covers columns w/4 up to but not including w/2, and the same fraction
                // of the rows; for w = 64 that is columns 16 to 31.
                if (x >= w / 4 && x < w / 2 && y >= h / 4 && y < h / 2) pixSetPixel(p.get(), x, y, 1);
            } else if (depth == 8) {
                // Dividing by max(1, w - 1) keeps a one-pixel-wide page from dividing by zero. For
                // w = 64, column 0 gets 0 and column 63 gets 255.
                pixSetPixel(p.get(), x, y, (x * 255) / std::max(1, w - 1));
            } else {
                const bool right = x >= w / 2, low = y >= h / 2;
                l_uint32 v = 0;
                // The quarters come out as top-left (20,40,30), top-right (200,40,220),
                // bottom-left (20,180,220) and bottom-right (200,180,30).
                composeRGBPixel(right ? 200 : 20, low ? 180 : 40, (right != low) ? 220 : 30, &v);
                pixSetPixel(p.get(), x, y, v);
            }
        }
    // Three samples per pixel marks the 32-bit page as RGB without alpha.
    if (depth == 32) pixSetSpp(p.get(), 3);
    pixSetResolution(p.get(), dpi, dpi);
    return p;
}

struct FixturePage {
    int width = 64, height = 48;
    uint16_t bps = 8, spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    int dpi = 200;  // 0: no resolution tags
    // The default 48 rows make three strips of 16.
    uint32_t rowsPerStrip = 16;
};

// The sample of the fixture at (x, y): 1 bit: 1 in the left half (black for
// MinIsWhite); 8 bit: x * 3; RGB: (x * 3, y * 5, 100).
inline void fixtureRow(const FixturePage& p, int y, std::vector<uint8_t>& row)
{
    // A 1-bit row is packed and rounded up to whole bytes (width 65 gives 9 bytes); deeper rows
    // take width * spp bytes.
    const size_t n = p.bps == 1 ? size_t(p.width + 7) / 8 : size_t(p.width) * p.spp;
    row.assign(n, 0);
    for (int x = 0; x < p.width; ++x) {
        if (p.bps == 1) {
            // Pixels go most significant bit first; x = 9 sets 0x40 in byte 1.
            if (x < p.width / 2) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        } else if (p.spp == 1) {
            // The cast wraps, so x = 90 stores 270 - 256 = 14.
            row[size_t(x)] = uint8_t(x * 3);
        } else {
            row[size_t(x) * 3] = uint8_t(x * 3);
            row[size_t(x) * 3 + 1] = uint8_t(y * 5);
            row[size_t(x) * 3 + 2] = 100;
        }
    }
}

inline bool writeFixtureTiff(const QString& path, const std::vector<FixturePage>& pages)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif) return false;
    bool ok = true;
    for (const auto& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bps);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.spp);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
        uint16_t photometric = p.photometric;
        // JPEG with three samples is stored as YCbCr with libtiff converting the RGB scanlines as
        // it writes, so p.photometric is not used here.
        if (p.compression == COMPRESSION_JPEG && p.spp == 3) {
            photometric = PHOTOMETRIC_YCBCR;
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        }
        if (photometric == PHOTOMETRIC_PALETTE) {
            // The tables are static, so the pointers passed as the colour map stay valid.
            // Multiplying by 257 widens 8 bits to 16 (255 * 257 = 65535).
            static std::vector<uint16_t> r(256), g(256), b(256);
            for (int i = 0; i < 256; ++i) {
                r[size_t(i)] = uint16_t(i * 257);
                g[size_t(i)] = uint16_t((255 - i) * 257);
                b[size_t(i)] = uint16_t(128 * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        // With dpi 0 the resolution tags are left out, and tiffFacts then reports xres and yres as
        // 0.
        if (p.dpi > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(p.dpi));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(p.dpi));
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        std::vector<uint8_t> row;
        for (int y = 0; y < p.height; ++y) {
            fixtureRow(p, y, row);
            // After the first failed scanline, the && skips every later write, and the function
            // returns false.
            ok = ok && TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
        // Ending the directory closes this page, so the next loop pass starts a new one.
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// Facts of one TIFF page, read with libtiff.
struct TiffFacts {
    bool ok = false;
    int pages = 0;
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, bps = 0, spp = 0, photometric = 0;
    float xres = 0, yres = 0;
};

inline TiffFacts tiffFacts(const QString& path, int page = 1)
{
    TiffFacts f;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif) return f;
    // The page count is filled in even when the requested page does not exist.
    f.pages = TIFFNumberOfDirectories(tif);
    // page is 1-based; 0 or a page past the last leaves ok false and the tag fields at 0.
    if (TIFFSetDirectory(tif, tdir_t(page - 1))) {
        f.ok = true;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
        // The defaulted reads give the TIFF default when a tag is absent; photometric and the
        // resolutions stay 0 instead.
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f.yres);
    }
    TIFFClose(tif);
    return f;
}

// Runs a checker program; empty result when it is not installed.
inline bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

inline QString runTool(const QString& name, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(name, args);
    p.waitForFinished(60000);
    if (exitCode) *exitCode = p.exitCode();
    // Standard output comes first, then standard error, in one string.
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

// qpdf --check passes.
inline bool pdfValid(const QString& path)
{
    int code = -1;
    runTool("qpdf", {"--check", path}, &code);
    return code == 0;
}

inline int pdfPageCount(const QString& path)
{
    const QString out = runTool("pdfinfo", {path});
    for (const QString& line : out.split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    // -1 also results when pdfinfo prints nothing.
    return -1;
}

// One line per image from pdfimages -list: encoding ("ccitt", "jpeg",
// "image"), bits per component, colour space and x-ppi.
struct PdfImage {
    QString encoding, color;
    int width = 0, height = 0, bpc = 0, xppi = 0;
};

inline std::vector<PdfImage> pdfImages(const QString& path)
{
    std::vector<PdfImage> out;
    const QStringList lines = runTool("pdfimages", {"-list", path}).split('\n');
    // Starting at 2 skips the header and separator lines that pdfimages -list prints.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // simplified collapses runs of spaces so the columns can be taken by index.
        const QStringList f = lines[i].simplified().split(' ');
        // Blank or short lines, such as the trailing empty one, have fewer than 14 fields and are
        // skipped.
        if (f.size() < 14) continue;
        PdfImage im;
        im.width = f[3].toInt();
        im.height = f[4].toInt();
        im.color = f[5];
        im.bpc = f[7].toInt();
        im.encoding = f[8];
        im.xppi = f[12].toInt();
        out.push_back(im);
    }
    return out;
}

}  // namespace kavo::imaging::testutil
