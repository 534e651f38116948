// Page file speed: load + save of an A4 page at 300 dpi through the imaging
// layer against a bare libtiff round trip of the same page, and the cost of
// adding a page to a PDF that already holds 199 pages against one that
// holds 1. Each figure and its reference are timed in turn, round after
// round; the median ratio of the rounds is printed with its spread, and one
// GOAL line per goal.
//
//   G4 page:      loadImageFile + saveImageFile(15, G4)     vs TIFFReadEncodedStrip + TIFFWriteEncodedStrip
//   colour page:  loadImageFile + saveImageFile(18, JPEG)   vs the same with libtiff's JPEG codec
//   "reencode":   the same, with the page marked as edited, so its pixels are encoded again
//   "durable":    the bare round trip writing as our saves do (temporary file, fsync, rename,
//                 fsync of the folder): the same durability, so the ratio shows the layer's own cost
//   PDF:          appending page 200 vs appending page 2       (goal: equal within noise, 20 %)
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

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <fcntl.h>
#include <unistd.h>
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
    PixPtr p = bench::colourFieldPage(11, false);
    pixSetSpp(p.get(), 3);
    return p;
}

void prepare()
{
    TIFFSetWarningHandler(nullptr);
    saveImageFile(Image(bench::wordBlocksPage()), {file("g4.tif"), SaveCode::FormatTiffBitonal, SaveCode::TiffG4, 0, 10, 10, false});
    saveImageFile(Image(colourPage()),
                  {file("colour.tif"), SaveCode::FormatTiffColor, SaveCode::TiffJpeg, 0, 20, 20, false});
}

// ---- the imaging layer --------------------------------------------------------

void roundTrip(const char* source, int format, int compression, bool reencode)
{
    const SaveSettings s{file("out.tif"), format, compression, 0, 20, 20, false};
    int error = 0;
    Image img = loadImageFile(file(source), 1, error);
    if (reencode) img.edit();
    if (error != 0 || saveImageFile(img, s) != 0) std::fprintf(stderr, "round trip failed\n");
}

// ---- bare libtiff ------------------------------------------------------------

// Reads every strip of page 1 and writes the pixels as a new one-strip file
// with the same layout and compression (JPEG: YCbCr, quality 80).
// With `durable`, the file is written as every save of ours is: to a
// temporary file, flushed to disk, renamed over the target.
void bareRoundTrip(const char* source, bool jpeg, bool durable)
{
    const QByteArray in = QFile::encodeName(file(source)), out = QFile::encodeName(file("bare.tif"));
    const QByteArray temp = out + ".tmp";
    {
        TIFF* r = TIFFOpen(in.constData(), "r");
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
        TIFF* t = TIFFOpen((durable ? temp : out).constData(), "w");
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
        if (durable) {
            TIFFFlush(t);
            ::fsync(TIFFFileno(t));
        }
        TIFFClose(t);
        if (durable) {
            if (::rename(temp.constData(), out.constData()) != 0) std::fprintf(stderr, "rename failed\n");
            const int dir = ::open(QFile::encodeName(workDir().path()).constData(), O_RDONLY | O_DIRECTORY);
            ::fsync(dir);
            ::close(dir);
        }
    }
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
    struct Pair {
        const char* goal;
        std::function<void()> ours, bare;
    } pairs[] = {
        {"g4-vs-libtiff", [] { roundTrip("g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4, false); },
         [] { bareRoundTrip("g4.tif", false, false); }},
        {"g4-reencode-vs-libtiff", [] { roundTrip("g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4, true); },
         [] { bareRoundTrip("g4.tif", false, false); }},
        {"g4-vs-libtiff-durable", [] { roundTrip("g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4, false); },
         [] { bareRoundTrip("g4.tif", false, true); }},
        {"g4-reencode-vs-libtiff-durable",
         [] { roundTrip("g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4, true); },
         [] { bareRoundTrip("g4.tif", false, true); }},
        {"jpeg-tiff-vs-libtiff", [] { roundTrip("colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg, false); },
         [] { bareRoundTrip("colour.tif", true, false); }},
        {"jpeg-tiff-reencode-vs-libtiff",
         [] { roundTrip("colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg, true); },
         [] { bareRoundTrip("colour.tif", true, false); }},
        {"jpeg-tiff-vs-libtiff-durable",
         [] { roundTrip("colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg, false); },
         [] { bareRoundTrip("colour.tif", true, true); }},
        {"jpeg-tiff-reencode-vs-libtiff-durable",
         [] { roundTrip("colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg, true); },
         [] { bareRoundTrip("colour.tif", true, true); }},
    };
    std::vector<std::pair<std::string, double>> goals;
    for (const Pair& p : pairs) {
        const bench::Comparison c = bench::interleave(rounds, times(5, p.ours), times(5, p.bare));
        bench::printRatio(p.goal, c);
        goals.emplace_back(p.goal, c.ratio.median());
    }

    int error = 0;
    const Image page = loadImageFile(file("g4.tif"), 1, error);
    const PdfFile one = makePdf(1), many = makePdf(199);
    const bench::Comparison pdf =
        bench::interleave(rounds, [&] { appendPages(many, page, 16); }, [&] { appendPages(one, page, 16); });
    bench::printRatio("pdf-append-page200-vs-page2", pdf);
    goals.emplace_back("pdf-append-page200-vs-page2", pdf.ratio.median());

    for (const auto& [name, measured] : goals) bench::printGoal(name, measured, "<=", 1.20);
    return 0;
}
