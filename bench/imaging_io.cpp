// Page file speed: load + save of an A4 page at 300 dpi through the imaging
// layer against a bare libtiff round trip of the same page, and the cost of
// adding a page to a PDF that already holds 199 pages against one that
// holds 1. Prints each ratio beside its goal.
//
//   G4 page:      loadImageFile + saveImageFile(15, G4)     vs TIFFReadEncodedStrip + TIFFWriteEncodedStrip
//   colour page:  loadImageFile + saveImageFile(18, JPEG)   vs the same with libtiff's JPEG codec
//   "reencode":   the same, with the page marked as edited, so its pixels are encoded again
//   "durable":    the bare round trip writing as our saves do (temporary file, fsync, rename,
//                 fsync of the folder): the same durability, so the ratio shows the layer's own cost
//   PDF:          appending page 200 vs appending page 2       (goal: equal within noise)
#include "platform/imaging/image.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace kavo::imaging;

namespace {

constexpr int kW = 2480, kH = 3508, kDpi = 300;

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}
QString file(const char* name) { return workDir().filePath(QString::fromLatin1(name)); }

// Lines of word-like black blocks on white.
PixPtr textPage()
{
    PixPtr p = adopt(pixCreate(kW, kH, 1));
    std::mt19937 rng(7);
    for (int y = 250; y + 40 < kH - 250; y += 70)
        for (int x = 250; x < kW - 400;) {
            const int w = 40 + int(rng() % 200);
            BOX* b = boxCreate(x, y, w, 35);
            pixSetInRectArbitrary(p.get(), b, 1);
            boxDestroy(&b);
            x += w + 30;
        }
    pixSetResolution(p.get(), kDpi, kDpi);
    return p;
}

// A smooth colour field with light noise and dark text blocks.
PixPtr colourPage()
{
    PixPtr p = adopt(pixCreate(kW, kH, 32));
    std::mt19937 rng(11);
    l_uint32* data = pixGetData(p.get());
    const int wpl = pixGetWpl(p.get());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int n = int(rng() % 9);
            l_uint32 v = 0;
            composeRGBPixel(200 + (x * 40) / kW + n, 190 + (y * 50) / kH + n, 170 + n, &v);
            data[y * wpl + x] = v;
        }
    for (int y = 300; y < kH - 300; y += 80) {
        BOX* b = boxCreate(250, y, kW - 500, 30);
        pixSetInRectArbitrary(p.get(), b, 0x20202000);
        boxDestroy(&b);
    }
    pixSetSpp(p.get(), 3);
    pixSetResolution(p.get(), kDpi, kDpi);
    return p;
}

void prepare()
{
    static bool done = false;
    if (done) return;
    done = true;
    TIFFSetWarningHandler(nullptr);
    saveImageFile(Image(textPage()), {file("g4.tif"), SaveCode::FormatTiffBitonal, SaveCode::TiffG4, 0, 10, 10, false});
    saveImageFile(Image(colourPage()),
                  {file("colour.tif"), SaveCode::FormatTiffColor, SaveCode::TiffJpeg, 0, 20, 20, false});
}

// ---- the imaging layer --------------------------------------------------------

void roundTrip(benchmark::State& state, const char* source, int format, int compression, bool reencode)
{
    prepare();
    const SaveSettings s{file("out.tif"), format, compression, 0, 20, 20, false};
    for (auto _ : state) {
        int error = 0;
        Image img = loadImageFile(file(source), 1, error);
        if (reencode) img.edit();
        if (error != 0 || saveImageFile(img, s) != 0) state.SkipWithError("round trip failed");
    }
}

void BM_Ours_G4(benchmark::State& s) { roundTrip(s, "g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4, false); }
void BM_Ours_G4_reencode(benchmark::State& s) { roundTrip(s, "g4.tif", SaveCode::FormatTiffBitonal, SaveCode::TiffG4, true); }
void BM_Ours_JpegTiff(benchmark::State& s) { roundTrip(s, "colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg, false); }
void BM_Ours_JpegTiff_reencode(benchmark::State& s) { roundTrip(s, "colour.tif", SaveCode::FormatTiffColor, SaveCode::TiffJpeg, true); }

// ---- bare libtiff ------------------------------------------------------------

// Reads every strip of page 1 and writes the pixels as a new one-strip file
// with the same layout and compression (JPEG: YCbCr, quality 80).
// With `durable`, the file is written as every save of ours is: to a
// temporary file, flushed to disk, renamed over the target.
void bareRoundTrip(benchmark::State& state, const char* source, bool jpeg, bool durable)
{
    prepare();
    const QByteArray in = QFile::encodeName(file(source)), out = QFile::encodeName(file("bare.tif"));
    const QByteArray temp = out + ".tmp";
    for (auto _ : state) {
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
        if (TIFFWriteEncodedStrip(t, 0, buf.data(), tmsize_t(buf.size())) < 0) state.SkipWithError("bare write failed");
        if (durable) {
            TIFFFlush(t);
            ::fsync(TIFFFileno(t));
        }
        TIFFClose(t);
        if (durable) {
            if (::rename(temp.constData(), out.constData()) != 0) state.SkipWithError("rename failed");
            const int dir = ::open(QFile::encodeName(workDir().path()).constData(), O_RDONLY | O_DIRECTORY);
            ::fsync(dir);
            ::close(dir);
        }
    }
}

void BM_Bare_G4(benchmark::State& s) { bareRoundTrip(s, "g4.tif", false, false); }
void BM_Bare_G4_durable(benchmark::State& s) { bareRoundTrip(s, "g4.tif", false, true); }
void BM_Bare_JpegTiff(benchmark::State& s) { bareRoundTrip(s, "colour.tif", true, false); }
void BM_Bare_JpegTiff_durable(benchmark::State& s) { bareRoundTrip(s, "colour.tif", true, true); }

// ---- PDF append ---------------------------------------------------------------

// Adds pages to a PDF that holds `pages` pages at the start; every 16 pages
// the file is cut back to that start (an append writes only past the old
// end), so the file stays within 16 pages of its start size.
void pdfAppend(benchmark::State& state, int pages)
{
    prepare();
    int error = 0;
    const Image page = loadImageFile(file("g4.tif"), 1, error);  // kept G4 data: the file work shows
    const QString pdf = file(pages == 1 ? "one.pdf" : "many.pdf");
    SaveSettings s{pdf, SaveCode::FormatPdf, 0, SaveCode::PdfG4, 10, 10, true};
    QFile::remove(pdf);
    for (int i = 0; i < pages; ++i) saveImageFile(page, s);
    const qint64 size = QFileInfo(pdf).size();
    const QByteArray name = QFile::encodeName(pdf);
    int added = 0;
    for (auto _ : state) {
        if (saveImageFile(page, s) != 0) state.SkipWithError("append failed");
        if (++added == 16) {
            state.PauseTiming();
            if (::truncate(name.constData(), size) != 0) state.SkipWithError("truncate failed");
            added = 0;
            state.ResumeTiming();
        }
    }
    state.counters["start_MB"] = double(size) / 1e6;
}

void BM_PdfAppend_page2(benchmark::State& s) { pdfAppend(s, 1); }
void BM_PdfAppend_page200(benchmark::State& s) { pdfAppend(s, 199); }

BENCHMARK(BM_Bare_G4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_G4_durable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_G4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_G4_reencode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_JpegTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_JpegTiff_durable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_JpegTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_JpegTiff_reencode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfAppend_page2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PdfAppend_page200)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's time per iteration for the ratios.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const auto ratio = [&](const char* a, const char* b, const char* goal) {
        const auto x = collector.times.find(a), y = collector.times.find(b);
        if (x == collector.times.end() || y == collector.times.end() || y->second <= 0) return;
        std::printf("%-28s / %-20s = %5.2f   (goal: %s)\n", a, b, x->second / y->second, goal);
    };
    std::printf("\nRatios (real time per iteration; PDF: medians of 5):\n");
    ratio("BM_Ours_G4", "BM_Bare_G4", "at most 1.2");
    ratio("BM_Ours_G4_reencode", "BM_Bare_G4", "at most 1.2");
    ratio("BM_Ours_G4", "BM_Bare_G4_durable", "at most 1.2");
    ratio("BM_Ours_G4_reencode", "BM_Bare_G4_durable", "at most 1.2");
    ratio("BM_Ours_JpegTiff", "BM_Bare_JpegTiff", "at most 1.2");
    ratio("BM_Ours_JpegTiff_reencode", "BM_Bare_JpegTiff", "at most 1.2");
    ratio("BM_Ours_JpegTiff", "BM_Bare_JpegTiff_durable", "at most 1.2");
    ratio("BM_Ours_JpegTiff_reencode", "BM_Bare_JpegTiff_durable", "at most 1.2");
    ratio("BM_PdfAppend_page200", "BM_PdfAppend_page2", "equal within noise");
    benchmark::Shutdown();
    return 0;
}
