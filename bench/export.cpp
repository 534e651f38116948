// Export speed: a batch of 20 documents of 25 pages, once with 1-bit G4 pages
// and once with colour JPEG pages, per page as TIFF and per document as PDF,
// each beside a yardstick measured in the same run on the same pages:
//   1-bit PDF   : tiff2pdf (libtiff-tools) on each document's pages, which
//                 passes the G4 data through           goal: ratio <= 1.0
//   colour pages: a bare libjpeg decode and encode of each page at the
//                 chosen strength                      goal: ratio <= 1.2
// (ratio = our time / yardstick time; pages per second are printed for all.)
#include "export/batch_export.h"
#include "export/naming.h"
#include "export/page_writers.h"
#include "foundation/core/numbers.h"
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_save.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <map>
#include <set>
#include <vector>

using namespace kavo;
using namespace kavo::orvend;

namespace {

constexpr int kDocuments = 20;
constexpr int kPages = 25;
constexpr int kTotalPages = kDocuments * kPages;
// A4 portrait at 300 dpi.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kDpi = 300;

const QString kBitonalBatch = QStringLiteral("G4");
const QString kColourBatch = QStringLiteral("RGB");

// A page with text-like structure, so the encoders see a realistic load.
imaging::Image makePage(bool bitonal, int seed)
{
    imaging::Image img = imaging::Image::blank(kWidth, kHeight, bitonal ? 1 : 24, kSystemWindowColor);
    PIX* pix = img.edit();
    for (int line = 0; line < 60; ++line) {
        const int y0 = 200 + line * 52;
        for (int word = 0; word < 14; ++word) {
            const int x0 = 200 + word * 150 + ((line * 7 + word * 13 + seed) % 40);
            const int w = 60 + (line * 11 + word * 5 + seed) % 70;
            BOX* box = boxCreate(x0, y0, w, 30);
            if (bitonal)
                pixSetInRect(pix, box);
            else
                pixSetInRectArbitrary(pix, box, 0x30405000u + ((word * 40 + seed) % 200) * 0x10000u);
            boxDestroy(&box);
        }
    }
    if (!bitonal) {  // a soft photo-like gradient band
        for (int y = 3300; y < 3450; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixSetPixel(pix, x, y, (l_uint32(x * 255 / kWidth) << 24) | (l_uint32((y - 3300) * 255 / 150) << 16) | 0x8000u);
    }
    img.setResolution(kDpi, kDpi);
    return img;
}

struct Fixture {
    QTemporaryDir dir;
    QString out;
    std::vector<QByteArray> colourJpegs;  // the colour pages as JPEG streams, for the libjpeg yardstick
    std::vector<QString> bitonalDocTiffs;  // each 1-bit document as one multi-page G4 TIFF, for tiff2pdf
    std::set<QString> built;

    Fixture()
    {
        setProgramFolder(dir.path());
        app().title = kOrvendTitle;
        out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        CheckConnection();
    }

    // Builds a batch the first time a case needs it.
    void ensureBatch(const QString& batch, bool bitonal)
    {
        if (!built.insert(batch).second) return;
        {
            AddBatchInfo(batch);
            for (int d = 1; d <= kDocuments; ++d) {
                const QString doc = QStringLiteral("D%1").arg(d, 2, 10, QLatin1Char('0'));
                const QString folder = dir.filePath(QStringLiteral("Batchs/") + batch + u'/' + doc);
                QDir().mkpath(folder);
                QString list;
                QStringList files;
                for (int p = 1; p <= kPages; ++p) {
                    const imaging::Image page = makePage(bitonal, d * 31 + p);
                    const QString name = QStringLiteral("P%1").arg(p, 3, 10, QLatin1Char('0'));
                    imaging::SaveSettings s;
                    s.fileName = folder + u'/' + name + QStringLiteral(".tif");
                    s.format = bitonal ? imaging::SaveCode::FormatTiffBitonal : imaging::SaveCode::FormatTiffColor;
                    s.tiffCompression = bitonal ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffJpeg;
                    if (imaging::saveImageFile(page, s) != 0) std::fprintf(stderr, "cannot write %s\n", qPrintable(s.fileName));
                    list += name + u'$';
                    files << s.fileName;
                    if (!bitonal) colourJpegs.push_back(imaging::encodeJpeg(page, imaging::jpegQualityFromFactors(
                                                                                       imaging::kDefaultJpegFactor,
                                                                                       imaging::kDefaultJpegFactor)));
                }
                QFile f(folder + QStringLiteral("/Doc.dat"));
                f.open(QIODevice::WriteOnly);
                f.write(list.toUtf8());
                if (bitonal) {
                    const QString tiff = dir.filePath(QStringLiteral("tiff2pdf/") + doc + QStringLiteral(".tif"));
                    QDir().mkpath(dir.filePath(QStringLiteral("tiff2pdf")));
                    QProcess::execute(QStringLiteral("tiffcp"), QStringList(files) << tiff);
                    bitonalDocTiffs.push_back(tiff);
                }
            }
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

std::map<std::string, double> seconds;  // last measured time of each case

void exportBatch(benchmark::State& state, const QString& batch, int format, bool multi, const char* key)
{
    Fixture& f = fixture();
    f.ensureBatch(batch, batch == kBitonalBatch);
    for (auto _ : state) {
        state.PauseTiming();
        QDir(f.out).removeRecursively();
        QDir().mkpath(f.out);
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateCatalogued});
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=? WHERE BatchID=?"), {kStateScanned, batch});
        ExportOptions o;
        o.SavePath = f.out;
        o.SaveFileType = format;
        o.IsMutiPage = multi;
        o.renameRule = allNamingRules()[3];
        o.ReNameSp1 = o.ReNameSp2 = QStringLiteral("-");
        o.digitsText = QStringLiteral("3");
        o.IsCreateDocFolder = false;
        imaging::ImageControl control;
        BatchExportRun run(o, control);
        int exported = 0;
        run.addLine = [&](const QString& line, bool) {
            if (line.endsWith(QStringLiteral(" 导出成功！"))) ++exported;
        };
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        run.run();
        seconds[key] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (exported != kDocuments) state.SkipWithError("not every document was exported");
    }
    state.counters["pages/s"] = benchmark::Counter(kTotalPages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Bitonal_PerPageTiff(benchmark::State& s) { exportBatch(s, kBitonalBatch, kSaveTif, false, "g4-tif"); }
void BM_Bitonal_PerDocumentPdf(benchmark::State& s) { exportBatch(s, kBitonalBatch, kSavePdf, true, "g4-pdf"); }
void BM_Colour_PerPageTiff(benchmark::State& s) { exportBatch(s, kColourBatch, kSaveTif, false, "rgb-tif"); }
void BM_Colour_PerDocumentPdf(benchmark::State& s) { exportBatch(s, kColourBatch, kSavePdf, true, "rgb-pdf"); }

void BM_Yardstick_tiff2pdf(benchmark::State& state)
{
    Fixture& f = fixture();
    f.ensureBatch(kBitonalBatch, true);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const QString& tiff : f.bitonalDocTiffs)
            QProcess::execute(QStringLiteral("tiff2pdf"),
                              {QStringLiteral("-o"), f.dir.filePath(QStringLiteral("tiff2pdf/out.pdf")), tiff});
        seconds["tiff2pdf"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["pages/s"] = benchmark::Counter(kTotalPages, benchmark::Counter::kIsIterationInvariantRate);
}

struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg alone: decode a page's JPEG stream and encode it again.
size_t jpegRoundTrip(const QByteArray& in, int quality, std::vector<unsigned char>& pixels)
{
    jpeg_decompress_struct d;
    JpegErr err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); };
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return 0;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(in.constData()), in.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    const size_t stride = size_t(d.output_width) * d.output_components;
    pixels.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    const JDIMENSION w = d.output_width, h = d.output_height;
    const int comps = d.output_components;
    jpeg_destroy_decompress(&d);

    jpeg_compress_struct c;
    c.err = jpeg_std_error(&err.mgr);
    unsigned char* outBuf = nullptr;
    unsigned long outSize = 0;
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &outBuf, &outSize);
    c.image_width = w;
    c.image_height = h;
    c.input_components = comps;
    c.in_color_space = comps == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = kDpi;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = pixels.data() + stride * c.next_scanline;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(outBuf);
    return outSize;
}

void BM_Yardstick_libjpeg(benchmark::State& state)
{
    Fixture& f = fixture();
    f.ensureBatch(kColourBatch, false);
    int f1 = 0, f2 = 0;
    jpegFactors(0, f1, f2);
    const int quality = imaging::jpegQualityFromFactors(f1, f2);
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        size_t total = 0;
        for (const QByteArray& page : f.colourJpegs) total += jpegRoundTrip(page, quality, pixels);
        benchmark::DoNotOptimize(total);
        seconds["libjpeg"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["pages/s"] = benchmark::Counter(kTotalPages, benchmark::Counter::kIsIterationInvariantRate);
}

#define EXPORT_CASE(fn) BENCHMARK(fn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
EXPORT_CASE(BM_Bitonal_PerPageTiff);
EXPORT_CASE(BM_Bitonal_PerDocumentPdf);
EXPORT_CASE(BM_Yardstick_tiff2pdf);
EXPORT_CASE(BM_Colour_PerPageTiff);
EXPORT_CASE(BM_Colour_PerDocumentPdf);
EXPORT_CASE(BM_Yardstick_libjpeg);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto rate = [](const char* k) { return seconds.count(k) ? kTotalPages / seconds[k] : 0.0; };
    auto ratio = [](const char* a, const char* b) {
        return seconds.count(a) && seconds.count(b) && seconds[b] > 0 ? seconds[a] / seconds[b] : 0.0;
    };
    std::printf("\n%d documents x %d pages, A4 %d dpi\n", kDocuments, kPages, kDpi);
    std::printf("%-28s %10s %10s %8s\n", "case", "pages/s", "yardstick", "ratio");
    std::printf("%-28s %10.1f\n", "1-bit G4, per page TIFF", rate("g4-tif"));
    std::printf("%-28s %10.1f %10.1f %8.2f  (goal <= 1.00, tiff2pdf)\n", "1-bit G4, per document PDF", rate("g4-pdf"),
                rate("tiff2pdf"), ratio("g4-pdf", "tiff2pdf"));
    std::printf("%-28s %10.1f %10.1f %8.2f  (goal <= 1.20, libjpeg)\n", "colour, per page TIFF", rate("rgb-tif"),
                rate("libjpeg"), ratio("rgb-tif", "libjpeg"));
    std::printf("%-28s %10.1f %10.1f %8.2f  (goal <= 1.20, libjpeg)\n", "colour, per document PDF", rate("rgb-pdf"),
                rate("libjpeg"), ratio("rgb-pdf", "libjpeg"));
    return 0;
}
