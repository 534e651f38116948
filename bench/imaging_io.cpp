// Page file speed: load + save of an A4 page at 300 dpi through the imaging
// layer against a bare libtiff round trip of the same page, and the cost of
// adding a page to a PDF that already holds 199 pages against one that
// holds 1. Each figure and its reference are timed in turn, round after
// round; the median ratio of the rounds is printed with its spread, and one
// GOAL line per goal.
//
// The pages are the sample pages: a typed page as a 1-bit scan (G4, about
// 90 KB) and as a colour scan (JPEG in TIFF, about 2 MB). Each figure and its
// reference do the same work, with the same flushes:
//   copy:      loadImageFile + saveImageFile of the page as it is: our save
//              passes the coded data through, and every read checks that
//              the data is sound (no page with damaged codes is ever taken)
//                                                    vs libtiff's raw strip read + raw strip write,
//              with the same check as a plain program makes it: G4 strips
//              decoded by libtiff (its only reader of the codes), JPEG strips
//              decoded by libjpeg at 1/8 (every code read, as ours does);
//              the raw copy without any check is printed beside, not a goal
//   reencode:  the same with the page loaded to be changed, as the batch page
//              operations load it (decoded at once, that strict decode being
//              its check), marked as edited and encoded again
//                                                    vs TIFFReadEncodedStrip + TIFFWriteEncodedStrip
//   each once without flushes and once "durable", as our page saves write
//   (temporary file, fsync, rename, fsync of the folder) on both sides.
//   PDF:       appending page 200 vs appending page 2       (goal: equal within noise, 20 %)
#include "platform/imaging/image.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include "interleaved.h"
#include "sample_pages.h"

#include <tiffio.h>
#include <jpeglib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <tuple>
#include <vector>

using namespace kavo::imaging;
namespace bench = kavo::bench;

namespace {

constexpr int kW = 2480, kH = 3508, kDpi = 300;

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}
QString file(const char* name) { return workDir().filePath(QString::fromLatin1(name)); }

PixPtr colourPage()
{
    PixPtr p = bench::colourPage(11);
    pixSetSpp(p.get(), 3);
    return p;
}

void prepare()
{
    TIFFSetWarningHandler(nullptr);
    saveImageFile(Image(bench::textPage(11)), {file("g4.tif"), SaveCode::FormatTiffBitonal, SaveCode::TiffG4, 0, 10, 10, false});
    saveImageFile(Image(colourPage()),
                  {file("colour.tif"), SaveCode::FormatTiffColor, SaveCode::TiffJpeg, 0, kDefaultJpegFactor, kDefaultJpegFactor, false});
    std::printf("pages: G4 %lld bytes, JPEG in TIFF %lld bytes\n", QFileInfo(file("g4.tif")).size(),
                QFileInfo(file("colour.tif")).size());
}

// ---- the imaging layer --------------------------------------------------------

void roundTrip(const char* source, int format, int compression, bool reencode, bool durable)
{
    SaveSettings s{file("out.tif"), format, compression, 0, 20, 20, false};
    s.durable = durable;
    int error = 0;
    Image img = loadImageFile(file(source), 1, error, reencode ? DataCheck::ByDecode : DataCheck::OnLoad);
    if (reencode) img.edit();
    if (error != 0 || saveImageFile(img, s) != 0) std::fprintf(stderr, "round trip failed\n");
}

// ---- bare libtiff ------------------------------------------------------------

// Where a bare write goes: the target itself, or with `durable` a temporary
// file beside it that finishWrite flushes and renames over the target.
QByteArray bareTarget(bool durable)
{
    const QByteArray out = QFile::encodeName(file("bare.tif"));
    return durable ? out + ".tmp" : out;
}

// Closes the written file; with `durable` as every save of ours: flushed to
// disk, renamed over the target, the folder flushed.
void finishWrite(TIFF* t, bool durable)
{
    if (durable) {
        TIFFFlush(t);
        ::fsync(TIFFFileno(t));
    }
    TIFFClose(t);
    if (durable) {
        if (::rename(bareTarget(true).constData(), bareTarget(false).constData()) != 0) std::fprintf(stderr, "rename failed\n");
        const int dir = ::open(QFile::encodeName(workDir().path()).constData(), O_RDONLY | O_DIRECTORY);
        ::fsync(dir);
        ::close(dir);
    }
}

// Copies the tags that describe page 1's pixels and coding.
void copyLayout(TIFF* r, TIFF* t)
{
    uint32_t w = 0, h = 0, rowsPerStrip = 0;
    uint16_t bps = 1, spp = 1, compression = 1, photometric = 0, planar = 1, unit = RESUNIT_INCH;
    float xres = 0, yres = 0;
    TIFFGetField(r, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(r, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(r, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(r, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(r, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(r, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(r, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(r, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetField(r, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(r, TIFFTAG_YRESOLUTION, &yres);
    TIFFGetFieldDefaulted(r, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, xres);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, yres);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
    if (compression == COMPRESSION_JPEG) {
        uint16_t sh = 2, sv = 2;
        TIFFGetFieldDefaulted(r, TIFFTAG_YCBCRSUBSAMPLING, &sh, &sv);
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, sh, sv);
        uint32_t n = 0;
        void* tables = nullptr;
        if (TIFFGetField(r, TIFFTAG_JPEGTABLES, &n, &tables) && n > 0) TIFFSetField(t, TIFFTAG_JPEGTABLES, n, tables);
    }
}

// Reads every code of a JPEG strip as the cheapest libjpeg decode does: at
// 1/8 with the fast transform (the sample pages are sound, so the default
// error exit never runs).
void readJpegStrip(const uint8_t* data, size_t size, const uint8_t* tables, uint32_t tableSize)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    if (tables && tableSize > 0) {
        jpeg_mem_src(&d, tables, tableSize);
        jpeg_read_header(&d, FALSE);
    }
    jpeg_mem_src(&d, data, (unsigned long)size);
    jpeg_read_header(&d, TRUE);
    d.scale_num = 1;
    d.scale_denom = 8;
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    std::vector<JSAMPLE> row(size_t(d.output_width) * size_t(d.output_components));
    JSAMPROW rows[1] = {row.data()};
    while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, rows, 1);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

// Checks the coded data of page 1 of an open file by reading every code:
// G4 strips through libtiff's decoder, JPEG strips through libjpeg.
void checkCodes(TIFF* r, const std::vector<std::vector<uint8_t>>& strips)
{
    uint16_t compression = 1;
    TIFFGetFieldDefaulted(r, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG) {
        uint32_t n = 0;
        void* tables = nullptr;
        TIFFGetField(r, TIFFTAG_JPEGTABLES, &n, &tables);
        for (const auto& strip : strips) readJpegStrip(strip.data(), strip.size(), static_cast<uint8_t*>(tables), n);
        return;
    }
    std::vector<uint8_t> pixels(size_t(TIFFStripSize(r)));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(r); ++s)
        if (TIFFReadEncodedStrip(r, s, pixels.data(), tmsize_t(pixels.size())) < 0) std::fprintf(stderr, "check failed\n");
}

// Copies page 1 as it is coded: every strip read raw and written raw into a
// new file of the same layout, as a program does that keeps the coded data;
// with `check` the data is checked as well, before the copy is finished.
void bareRawCopy(const char* source, bool durable, bool check = false)
{
    TIFF* r = TIFFOpen(QFile::encodeName(file(source)).constData(), "r");
    TIFF* t = TIFFOpen(bareTarget(durable).constData(), "w");
    copyLayout(r, t);
    std::vector<std::vector<uint8_t>> strips(TIFFNumberOfStrips(r));
    uint64_t* sizes = nullptr;
    TIFFGetField(r, TIFFTAG_STRIPBYTECOUNTS, &sizes);
    for (uint32_t s = 0; s < strips.size(); ++s) {
        strips[s].resize(size_t(sizes[s]));
        if (TIFFReadRawStrip(r, s, strips[s].data(), tmsize_t(strips[s].size())) < 0) std::fprintf(stderr, "raw read failed\n");
    }
    if (check) checkCodes(r, strips);
    TIFFClose(r);
    for (uint32_t s = 0; s < strips.size(); ++s)
        if (TIFFWriteRawStrip(t, s, strips[s].data(), tmsize_t(strips[s].size())) < 0) std::fprintf(stderr, "raw write failed\n");
    finishWrite(t, durable);
}

// Reads every strip of page 1 decoded and writes the pixels as a new
// one-strip file with the same layout and compression (JPEG: YCbCr 2x2,
// quality 80, as our save of an edited page).
void bareRoundTrip(const char* source, bool jpeg, bool durable)
{
    TIFF* r = TIFFOpen(QFile::encodeName(file(source)).constData(), "r");
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1;
    float xres = 0, yres = 0;
    TIFFGetField(r, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(r, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(r, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(r, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(r, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(r, TIFFTAG_YRESOLUTION, &yres);
    if (jpeg) TIFFSetField(r, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const tmsize_t stripSize = TIFFStripSize(r);
    std::vector<uint8_t> buf(size_t(TIFFScanlineSize(r)) * h);
    tmsize_t at = 0;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(r); ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(r, s, buf.data() + at, stripSize);
        if (n < 0) break;
        at += n;
    }
    TIFFClose(r);
    TIFF* t = TIFFOpen(bareTarget(durable).constData(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, xres);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, yres);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (jpeg) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(2), uint16_t(2));
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 80);
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    }
    if (TIFFWriteEncodedStrip(t, 0, buf.data(), tmsize_t(buf.size())) < 0) std::fprintf(stderr, "bare write failed\n");
    finishWrite(t, durable);
}

// The bare copy must be the page: read back through the imaging layer.
void checkBareCopy(const char* source)
{
    bareRawCopy(source, false);
    int e1 = 0, e2 = 0;
    const Image a = loadImageFile(file(source), 1, e1), b = loadImageFile(file("bare.tif"), 1, e2);
    l_int32 same = 0;
    if (e1 || e2 || !a.pix() || !b.pix() || pixEqual(a.pix(), b.pix(), &same) != 0 || !same)
        std::fprintf(stderr, "the raw copy of %s is not the page\n", source);
}

// ---- PDF append ---------------------------------------------------------------

// A PDF holding `pages` pages; appendPages adds pages to it and cuts it back
// to its start (an append writes only past the old end), so every round
// appends to a file of the same size.
struct PdfFile {
    QString path;
    qint64 size = 0;
};

PdfFile makePdf(int pages)
{
    int error = 0;
    const Image page = loadImageFile(file("g4.tif"), 1, error);  // kept G4 data: the file work shows
    PdfFile pdf{file(pages == 1 ? "one.pdf" : "many.pdf")};
    const SaveSettings s{pdf.path, SaveCode::FormatPdf, 0, SaveCode::PdfG4, 10, 10, true};
    QFile::remove(pdf.path);
    for (int i = 0; i < pages; ++i) saveImageFile(page, s);
    pdf.size = QFileInfo(pdf.path).size();
    return pdf;
}

void appendPages(const PdfFile& pdf, const Image& page, int count)
{
    const SaveSettings s{pdf.path, SaveCode::FormatPdf, 0, SaveCode::PdfG4, 10, 10, true};
    for (int i = 0; i < count; ++i)
        if (saveImageFile(page, s) != 0) std::fprintf(stderr, "append failed\n");
    if (::truncate(QFile::encodeName(pdf.path).constData(), pdf.size) != 0) std::fprintf(stderr, "truncate failed\n");
}

// Calls of one function in a row: one timing of a round.
std::function<void()> times(int n, std::function<void()> f)
{
    return [n, f] {
        for (int i = 0; i < n; ++i) f();
    };
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    prepare();
    std::printf("A4 %d dpi, %d rounds, 5 round trips a round\n", kDpi, rounds);
    checkBareCopy("g4.tif");
    checkBareCopy("colour.tif");
    struct Pair {
        std::string goal;
        std::function<void()> ours, bare;
    };
    std::vector<Pair> pairs;
    for (const bool durable : {false, true}) {
        const std::string tail = durable ? "-durable" : "";
        const auto add = [&](const std::string& name, const char* source, int format, int compression, bool jpeg,
                             bool reencode) {
            pairs.push_back({name + tail,
                             [=] { roundTrip(source, format, compression, reencode, durable); },
                             [=] { reencode ? bareRoundTrip(source, jpeg, durable) : bareRawCopy(source, durable, true); }});
        };
        add("g4-copy-vs-libtiff-raw-checked", "g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4, false, false);
        add("g4-reencode-vs-libtiff", "g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4, false, true);
        add("jpeg-tiff-copy-vs-libtiff-raw-checked", "colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg, true, false);
        add("jpeg-tiff-reencode-vs-libtiff", "colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg, true, true);
    }
    std::vector<std::pair<std::string, double>> goals;
    for (const Pair& p : pairs) {
        const bench::Comparison c = bench::interleave(rounds, times(5, p.ours), times(5, p.bare));
        bench::printRatio(p.goal, c);
        goals.emplace_back(p.goal, c.ratio.median());
    }
    // What the check costs: the same copies against a raw copy that checks nothing.
    for (const auto& [name, source, format, compression] :
         {std::tuple{"g4-copy-vs-unchecked-raw-copy", "g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4},
          std::tuple{"jpeg-tiff-copy-vs-unchecked-raw-copy", "colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg}}) {
        const bench::Comparison c = bench::interleave(
            rounds, times(5, [=] { roundTrip(source, format, compression, false, false); }),
            times(5, [=] { bareRawCopy(source, false); }));
        bench::printRatio(name, c);
    }

    int error = 0;
    const Image page = loadImageFile(file("g4.tif"), 1, error);
    const PdfFile one = makePdf(1), many = makePdf(199);
    const bench::Comparison pdf =
        bench::interleave(rounds, [&] { appendPages(many, page, 16); }, [&] { appendPages(one, page, 16); });
    bench::printRatio("pdf-append-page200-vs-page2", pdf);
    goals.emplace_back("pdf-append-page200-vs-page2", pdf.ratio.median());

    kavo::bench::printLoad();
    for (const auto& [name, measured] : goals) bench::printGoal(name, measured, "<=", 1.20);
    return 0;
}
