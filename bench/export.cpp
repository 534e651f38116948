// Export speed on all cores: a batch of documents of 25 A4 pages at 300 dpi,
// once with 1-bit G4 pages and once with colour JPEG pages, each figure timed
// in turn with its yardstick on the same pages, round after round:
//   1-bit, one PDF per document  vs tiff2pdf (libtiff-tools) on each document's
//                                   pages, which passes the G4 data through
//   colour, one TIFF per page     vs a bare single-core libjpeg decode and
//   colour, one PDF per document     encode of each page at the chosen strength
// and the memory a colour run holds above what the program held before it.
// Prints the median ratio of the rounds with its spread, the core count, and
// one GOAL line per goal.
#include "export/batch_export.h"
#include "export/naming.h"
#include "export/page_pool.h"
#include "export/page_writers.h"
#include "foundation/core/numbers.h"
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_save.h"

#include "interleaved.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <sys/resource.h>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace kavo;
using namespace kavo::orvend;

namespace {

constexpr int kDocuments = 4;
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

// Runs the export of one batch (its state set back to committed and the
// output folder emptied first, untimed). False when a document failed.
struct ExportCase {
    QString batch;
    int format;
    bool multi;
};

void resetBatch(const ExportCase& c)
{
    Fixture& f = fixture();
    QDir(f.out).removeRecursively();
    QDir().mkpath(f.out);
    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateCatalogued});
    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=? WHERE BatchID=?"), {kStateScanned, c.batch});
}

bool exportBatch(const ExportCase& c)
{
    Fixture& f = fixture();
    ExportOptions o;
    o.SavePath = f.out;
    o.SaveFileType = c.format;
    o.IsMutiPage = c.multi;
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
    run.run();
    if (exported != kDocuments) std::fprintf(stderr, "not every document was exported\n");
    return exported == kDocuments;
}

void tiff2pdf()
{
    Fixture& f = fixture();
    for (const QString& tiff : f.bitonalDocTiffs)
        QProcess::execute(QStringLiteral("tiff2pdf"),
                          {QStringLiteral("-o"), f.dir.filePath(QStringLiteral("tiff2pdf/out.pdf")), tiff});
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

// libjpeg alone, on one core: every colour page decoded and encoded again.
void libjpeg()
{
    Fixture& f = fixture();
    int f1 = 0, f2 = 0;
    jpegFactors(0, f1, f2);
    const int quality = imaging::jpegQualityFromFactors(f1, f2);
    static std::vector<unsigned char> pixels;
    size_t total = 0;
    for (const QByteArray& page : f.colourJpegs) total += jpegRoundTrip(page, quality, pixels);
    if (total == 0) std::fprintf(stderr, "libjpeg round trip failed\n");
}

// Processor time of the whole process so far, all threads.
double processSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Kilobytes of one line of /proc/self/status ("VmHWM", "VmRSS").
long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Megabytes the process held at its peak during one run, above what it held
// before (the peak is set back to the present first).
double runMemoryMB(const ExportCase& c)
{
    resetBatch(c);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = statusKb("VmRSS");
    exportBatch(c);
    const long peak = statusKb("VmHWM");
    return before < 0 || peak < 0 ? -1 : double(peak - before) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Arguments: the rounds (5), and "g4" or "colour" for one half alone.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool doG4 = only != "colour", doColour = only != "g4";
    Fixture& f = fixture();
    if (doG4) f.ensureBatch(kBitonalBatch, true);
    if (doColour) f.ensureBatch(kColourBatch, false);

    const ExportCase g4Pdf{kBitonalBatch, kSavePdf, true};
    const ExportCase colourTif{kColourBatch, kSaveTif, false};
    const ExportCase colourPdf{kColourBatch, kSavePdf, true};
    // Processor time over wall time of the export runs: the cores they kept busy.
    static double cpuSeconds = 0, wallSeconds = 0;
    const auto run = [](const ExportCase& c) {
        return [c] {
            const double cpu0 = processSeconds();
            wallSeconds += bench::timed([&] { exportBatch(c); });
            cpuSeconds += processSeconds() - cpu0;
        };
    };
    const auto coresUsed = [] {
        const double used = wallSeconds > 0 ? cpuSeconds / wallSeconds : 0;
        cpuSeconds = wallSeconds = 0;
        return used;
    };
    const auto reset = [](const ExportCase& c) { return [c] { resetBatch(c); }; };

    std::printf("%d documents x %d pages, A4 %d dpi; %u cores, %d page threads; %d rounds\n", kDocuments, kPages,
                kDpi, bench::cores(), pageWorkerCount(), rounds);
    const auto rate = [](const bench::Series& s) { return s.median() > 0 ? kTotalPages / s.median() : 0.0; };
    std::vector<std::tuple<std::string, double, double>> goals;  // name, measured, limit
    if (doG4) {
        const bench::Comparison g4 = bench::interleave(rounds, run(g4Pdf), tiff2pdf, reset(g4Pdf));
        bench::printRatio("1-bit G4, PDF per document / tiff2pdf", g4);
        std::printf("    cores kept busy: %.1f; pages/s %.1f, tiff2pdf %.1f\n", coresUsed(), rate(g4.figure),
                    rate(g4.reference));
        goals.emplace_back("g4-pdf-vs-tiff2pdf", g4.ratio.median(), 0.50);
    }
    if (doColour) {
        const bench::Comparison tif = bench::interleave(rounds, run(colourTif), libjpeg, reset(colourTif));
        bench::printRatio("colour, TIFF per page / libjpeg", tif);
        std::printf("    cores kept busy: %.1f; pages/s %.1f, libjpeg %.1f\n", coresUsed(), rate(tif.figure),
                    rate(tif.reference));
        const bench::Comparison pdf = bench::interleave(rounds, run(colourPdf), libjpeg, reset(colourPdf));
        bench::printRatio("colour, PDF per document / libjpeg", pdf);
        std::printf("    cores kept busy: %.1f; pages/s %.1f, libjpeg %.1f\n", coresUsed(), rate(pdf.figure),
                    rate(pdf.reference));

        // The same colour PDF export on one page thread, for the speed-up.
        setPageWorkerCount(1);
        const bench::Comparison single =
            bench::interleave(std::max(1, rounds / 2), run(colourPdf), libjpeg, reset(colourPdf));
        setPageWorkerCount(0);
        bench::printRatio("colour, PDF per document, 1 thread", single);
        std::printf("    cores kept busy: %.1f\n", coresUsed());

        const double memory = std::max(runMemoryMB(colourTif), runMemoryMB(colourPdf));
        std::printf("memory held by a colour run above the program's own: %.0f MB (%d pages per document)\n", memory,
                    kPages);
        goals.emplace_back("colour-tif-vs-libjpeg", tif.ratio.median(), 0.33);
        goals.emplace_back("colour-pdf-vs-libjpeg", pdf.ratio.median(), 0.33);
        goals.emplace_back("colour-run-memory-MB", memory, 300);
    }
    for (const auto& [name, measured, limit] : goals) bench::printGoal(name, measured, "<=", limit);
    return 0;
}
