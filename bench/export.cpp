// Export speed on the sample A4 pages at 300 dpi (1-bit G4 text pages of
// about 90 KB, colour JPEG pages of about 2 MB), each figure timed in turn
// with a reference doing at least the same work, round after round:
//
// As whole processes (start-up included): the figure is this benchmark
// program started again as a child process that exports one batch and ends
// (the export code of the export tool, without its window):
//   1-bit PDF of 200 pages        vs tiff2pdf as a process making the same PDF
//                                    from the pages (a multi-page TIFF), while
//                                    every page file is read and decoded with
//                                    libtiff on as many threads as the export's
//                                    page workers (the export checks every code
//                                    of every page; tiff2pdf copies the coded
//                                    data and reads none); outputs flushed
//                                    (goal <= 1.0), and the same at 20 pages
//   the same against tiff2pdf alone, for the record
//   colour PDF of 20 pages        vs the same pages decoded and encoded at the
//                                    export's strength (same threads) and then
//                                    img2pdf as a process, output flushed
// In the program (batches of 4 documents x 25 pages), for the record:
//   1-bit, one PDF per document    vs tiff2pdf run on each document's pages
// And (goals):
//   colour, one TIFF per page      vs a plain libtiff/libjpeg program on as many
//   colour, one PDF per document      threads as the export's page workers: each
//                                     page's coded strip read, decoded, encoded at
//                                     the export's strength, written and flushed
//                                     (per page, or once per document)
// and the memory a colour export process holds at its peak above what it
// held before the export.
// Prints the median ratio of the rounds with its spread, the core count, and
// one GOAL line per goal.
#include "export/batch_export.h"
#include "export/naming.h"
#include "export/page_pool.h"
#include "export/page_writers.h"
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_save.h"

#include "interleaved.h"
#include "sample_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <jpeglib.h>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <tiffio.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace kavo;
using namespace kavo::orvend;

namespace {

constexpr int kDpi = 300;
// Distinct sample pages of each kind; a batch's pages are links to them in turn.
constexpr int kDistinct = 10;

struct BatchSpec {
    QString id;
    bool bitonal;
    int documents, pages;
    int total() const { return documents * pages; }
};
const BatchSpec kG4{QStringLiteral("G4"), true, 4, 25};
const BatchSpec kRgb{QStringLiteral("RGB"), false, 4, 25};
const BatchSpec kText20{QStringLiteral("T20"), true, 1, 20};
const BatchSpec kText200{QStringLiteral("T200"), true, 1, 200};
const BatchSpec kColour20{QStringLiteral("C20"), false, 1, 20};

QString documentName(int d) { return QStringLiteral("D%1").arg(d, 2, 10, QLatin1Char('0')); }

// Flushes a file's data, or a folder's entries, to disk.
void flushPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) std::fprintf(stderr, "cannot flush %s\n", qPrintable(path));
    if (fd >= 0) ::close(fd);
}

void writeFlushed(const QString& path, const QByteArray& data, bool flush)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size() &&
                    (!flush || ::fsync(fd) == 0);
    if (fd >= 0) ::close(fd);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The coded strip of a one-strip JPEG page file, read with libtiff.
QByteArray rawStrip(const QString& file)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    if (!tif) return {};
    uint64_t* sizes = nullptr;
    QByteArray bytes;
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes)) {
        bytes.resize(qsizetype(sizes[0]));
        if (TIFFReadRawStrip(tif, 0, bytes.data(), bytes.size()) < 0) bytes.clear();
    }
    TIFFClose(tif);
    return bytes;
}

struct Fixture {
    QTemporaryDir dir;
    QString out, peerOut;
    std::vector<QString> sources[2];  // the distinct page files: [0] colour, [1] 1-bit
    // Per batch and document: the page files, and the peer tool's input
    // (1-bit: one multi-page TIFF; colour: the pages' JPEG files).
    std::map<QString, std::vector<QStringList>> pages, peerInput;

    Fixture()
    {
        setProgramFolder(dir.path());
        app().title = kOrvendTitle;
        out = dir.filePath(QStringLiteral("out"));
        peerOut = dir.filePath(QStringLiteral("peer-out"));
        QDir().mkpath(out);
        QDir().mkpath(peerOut);
        QDir().mkpath(dir.filePath(QStringLiteral("peer")));
        CheckConnection();
    }

    const std::vector<QString>& distinct(bool bitonal)
    {
        std::vector<QString>& files = sources[bitonal ? 1 : 0];
        if (!files.empty()) return files;
        QDir().mkpath(dir.filePath(QStringLiteral("sources")));
        for (int i = 0; i < kDistinct; ++i) {
            imaging::SaveSettings s;
            s.fileName = dir.filePath(QStringLiteral("sources/%1%2.tif").arg(bitonal ? "t" : "c").arg(i));
            s.format = bitonal ? imaging::SaveCode::FormatTiffBitonal : imaging::SaveCode::FormatTiffColor;
            s.tiffCompression = bitonal ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffJpeg;
            s.durable = false;
            const imaging::Image page(bitonal ? bench::textPage(unsigned(40 + i)) : bench::colourPage(unsigned(40 + i)));
            if (imaging::saveImageFile(page, s) != 0) std::fprintf(stderr, "cannot write %s\n", qPrintable(s.fileName));
            files.push_back(s.fileName);
        }
        return files;
    }

    // Builds a batch the first time a case needs it.
    void ensureBatch(const BatchSpec& b)
    {
        if (pages.count(b.id)) return;
        const std::vector<QString>& src = distinct(b.bitonal);
        AddBatchInfo(b.id);
        for (int d = 1; d <= b.documents; ++d) {
            const QString folder = dir.filePath(QStringLiteral("Batchs/") + b.id + u'/' + documentName(d));
            QDir().mkpath(folder);
            QString list;
            QStringList files, peer;
            for (int p = 1; p <= b.pages; ++p) {
                const QString name = QStringLiteral("P%1").arg(p, 3, 10, QLatin1Char('0'));
                const QString file = folder + u'/' + name + QStringLiteral(".tif");
                const QString& from = src[size_t((d * 7 + p) % kDistinct)];
                if (::link(QFile::encodeName(from).constData(), QFile::encodeName(file).constData()) != 0)
                    QFile::copy(from, file);
                list += name + u'$';
                files << file;
                if (!b.bitonal) {
                    const QString jpeg = dir.filePath(QStringLiteral("peer/%1-%2-%3.jpg").arg(b.id, documentName(d), name));
                    writeFlushed(jpeg, rawStrip(file), false);
                    peer << jpeg;
                }
            }
            QFile f(folder + QStringLiteral("/Doc.dat"));
            f.open(QIODevice::WriteOnly);
            f.write(list.toUtf8());
            if (b.bitonal) {
                const QString tiff = dir.filePath(QStringLiteral("peer/%1-%2.tif").arg(b.id, documentName(d)));
                QProcess::execute(QStringLiteral("tiffcp"), QStringList(files) << tiff);
                peer << tiff;
            }
            pages[b.id].push_back(files);
            peerInput[b.id].push_back(peer);
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// One export case: a batch, its output format and whether one file per document.
struct ExportCase {
    BatchSpec batch;
    int format;
    bool multi;
};

// Untimed before each run: the output folders emptied, the case's batch the
// only one waiting for export.
void resetBatch(const ExportCase& c)
{
    Fixture& f = fixture();
    for (const QString& folder : {f.out, f.peerOut}) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateCatalogued});
    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=? WHERE BatchID=?"), {kStateScanned, c.batch.id});
}

// Runs the export into `out`; the number of documents exported.
int exportInto(const QString& out, int format, bool multi)
{
    ExportOptions o;
    o.SavePath = out;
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
    run.run();
    return exported;
}

void exportBatch(const ExportCase& c)
{
    if (exportInto(fixture().out, c.format, c.multi) != c.batch.documents)
        std::fprintf(stderr, "not every document was exported\n");
}

long statusKb(const char* key);

// The export as a whole process: this program started again to export the
// waiting batch of the program folder and end. Returns the megabytes the
// process held at its peak above what it held before the export.
double exportProcess(const ExportCase& c)
{
    Fixture& f = fixture();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setReadChannel(QProcess::StandardOutput);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), f.dir.path(), f.out, QString::number(c.format), QString::number(int(c.multi)),
             QString::number(c.batch.documents)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) std::fprintf(stderr, "the export process failed\n");
    const QList<QByteArray> kb = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    return kb.size() == 2 ? double(kb[1].toLong() - kb[0].toLong()) / 1024.0 : -1;
}

// This program started again with the arguments, until it ends.
void runChild(const QStringList& args)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) std::fprintf(stderr, "the child process failed\n");
}

int childMain(const QStringList& args)
{
    // args: folder, output folder, format, one file per document, documents expected
    setProgramFolder(args[0]);
    app().title = kOrvendTitle;
    if (!CheckConnection()) return 2;
    const long before = statusKb("VmRSS");
    const bool ok = exportInto(args[1], args[2].toInt(), args[3].toInt() != 0) == args[4].toInt();
    // For the parent: kilobytes held before the export and at the peak.
    std::printf("%ld %ld\n", before, statusKb("VmHWM"));
    return ok ? 0 : 1;
}

// tiff2pdf as a process on each document's TIFF, its output flushed, the
// folder flushed at the end (as the export flushes what it delivers).
void tiff2pdf(const BatchSpec& b)
{
    Fixture& f = fixture();
    for (const QStringList& doc : f.peerInput[b.id]) {
        const QString pdf = f.peerOut + u'/' + QFileInfo(doc[0]).completeBaseName() + QStringLiteral(".pdf");
        QProcess::execute(QStringLiteral("tiff2pdf"), {QStringLiteral("-o"), pdf, doc[0]});
        flushPath(pdf, false);
    }
    flushPath(f.peerOut, true);
}

struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg alone: a page's JPEG stream decoded and encoded again.
QByteArray jpegRoundTrip(const QByteArray& in, int quality)
{
    jpeg_decompress_struct d{};
    jpeg_compress_struct c{};
    JpegFailure failure{};
    std::vector<unsigned char> pixels;
    unsigned char* outBuf = nullptr;
    unsigned long outSize = 0;
    d.err = jpeg_std_error(&failure.mgr);
    c.err = d.err;
    failure.mgr.error_exit = [](j_common_ptr x) { std::longjmp(reinterpret_cast<JpegFailure*>(x->err)->jump, 1); };
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&d);
        jpeg_destroy_compress(&c);
        std::free(outBuf);
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(in.constData()), (unsigned long)in.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    const size_t stride = size_t(d.output_width) * size_t(d.output_components);
    pixels.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_mem_dest(&c, &outBuf, &outSize);
    c.image_width = d.output_width;
    c.image_height = d.output_height;
    c.input_components = d.output_components;
    c.in_color_space = d.output_components == 3 ? JCS_RGB : JCS_GRAYSCALE;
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
    QByteArray result(reinterpret_cast<const char*>(outBuf), qsizetype(outSize));
    jpeg_destroy_decompress(&d);
    jpeg_destroy_compress(&c);
    std::free(outBuf);
    return result;
}

int exportQuality()
{
    int f1 = 0, f2 = 0;
    jpegFactors(0, f1, f2);
    return imaging::jpegQualityFromFactors(f1, f2);
}

// Runs work(i) for i in 0..count-1 on as many threads as the export's page workers.
void onPageThreads(int count, const std::function<void(int)>& work)
{
    std::atomic_int next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < std::max(1, pageWorkerCount()); ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) work(i);
        });
    for (std::thread& t : threads) t.join();
}

// Every page file of the batch read and decoded with libtiff (every strip,
// every pixel), on as many threads as the export's page workers.
void decodePages(const BatchSpec& b)
{
    std::vector<QString> files;
    for (const QStringList& doc : fixture().pages[b.id])
        for (const QString& f : doc) files.push_back(f);
    std::atomic<int> failed{0};
    onPageThreads(int(files.size()), [&](int i) {
        TIFF* tif = TIFFOpen(QFile::encodeName(files[size_t(i)]).constData(), "r");
        if (!tif) {
            ++failed;
            return;
        }
        std::vector<unsigned char> strip(size_t(std::max<tmsize_t>(TIFFStripSize(tif), 1)));
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
            if (TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size())) < 0) ++failed;
        TIFFClose(tif);
    });
    if (failed) std::fprintf(stderr, "libtiff could not decode %d pages\n", failed.load());
}

// tiff2pdf as a process on the batch's one document, while every page is
// decoded (decodePages); its output flushed.
void tiff2pdfAndDecode(const BatchSpec& b)
{
    Fixture& f = fixture();
    const QString input = f.peerInput[b.id].front().front();
    const QString pdf = f.peerOut + u'/' + QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
    QProcess peer;
    peer.start(QStringLiteral("tiff2pdf"), {QStringLiteral("-o"), pdf, input});
    decodePages(b);
    if (!peer.waitForFinished(-1) || peer.exitCode() != 0) std::fprintf(stderr, "tiff2pdf failed\n");
    flushPath(pdf, false);
    flushPath(f.peerOut, true);
}

// The plain libtiff/libjpeg program: every page's coded strip read, decoded
// and encoded at the export's strength, written to a file of its own in
// `folder`; flushed per page, or with `perDocument` once per document (its
// last page file); the folder flushed at the end. Files written: their paths.
QStringList libjpeg(const BatchSpec& b, bool perDocument, const QString& folder)
{
    Fixture& f = fixture();
    const int quality = exportQuality();
    const std::vector<QStringList>& docs = f.pages[b.id];
    QStringList written;
    for (int d = 0; d < int(docs.size()); ++d)
        for (int p = 0; p < docs[size_t(d)].size(); ++p)
            written << folder + QStringLiteral("/%1-%2.jpg").arg(d).arg(p, 3, 10, QLatin1Char('0'));
    onPageThreads(b.total(), [&](int i) {
        const int d = i / b.pages, p = i % b.pages;
        const QByteArray jpeg = jpegRoundTrip(rawStrip(docs[size_t(d)][p]), quality);
        if (jpeg.isEmpty()) std::fprintf(stderr, "libjpeg round trip failed\n");
        writeFlushed(written[i], jpeg, !perDocument || p == b.pages - 1);
    });
    flushPath(folder, true);
    return written;
}

// The colour pages re-encoded as libjpeg does above, then img2pdf as a
// process making each document's PDF from them, its output flushed.
void img2pdf(const BatchSpec& b)
{
    Fixture& f = fixture();
    const QString work = f.peerOut + QStringLiteral("/pages");
    QDir().mkpath(work);
    const QStringList pages = libjpeg(b, true, work);
    for (int d = 0; d < b.documents; ++d) {
        const QString pdf = f.peerOut + u'/' + documentName(d + 1) + QStringLiteral(".pdf");
        QProcess::execute(QStringLiteral("img2pdf"),
                          pages.mid(d * b.pages, b.pages) + QStringList{QStringLiteral("-o"), pdf});
        flushPath(pdf, false);
    }
    flushPath(f.peerOut, true);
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

// Megabytes an export process of the case held at its peak above what it
// held before the export.
double runMemoryMB(const ExportCase& c)
{
    resetBatch(c);
    return exportProcess(c);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--child") return childMain(application.arguments().mid(2));
    // Start-up alone: the libraries loaded and the application made (--bare),
    // and also the program folder's database opened (--idle).
    if (argc > 1 && std::string(argv[1]) == "--bare") return 0;
    if (argc > 2 && std::string(argv[1]) == "--idle") {
        setProgramFolder(QString::fromLocal8Bit(argv[2]));
        return CheckConnection() ? 0 : 2;
    }
    TIFFSetWarningHandler(nullptr);
    // Arguments: the rounds (5), and "g4" or "colour" for one half alone.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    const bool doG4 = only != "colour", doColour = only != "g4";
    Fixture& f = fixture();
    if (doG4)
        for (const BatchSpec& b : {kG4, kText20, kText200}) f.ensureBatch(b);
    if (doColour)
        for (const BatchSpec& b : {kRgb, kColour20}) f.ensureBatch(b);

    // Processor time over wall time of the export runs: the cores they kept busy.
    static double cpuSeconds = 0, wallSeconds = 0;
    const auto inProgram = [](const ExportCase& c) {
        return [c] {
            const double cpu0 = processSeconds();
            wallSeconds += bench::timed([&] { exportBatch(c); });
            cpuSeconds += processSeconds() - cpu0;
        };
    };
    const auto asProcess = [](const ExportCase& c) { return [c] { exportProcess(c); }; };
    const auto coresUsed = [] {
        const double used = wallSeconds > 0 ? cpuSeconds / wallSeconds : 0;
        cpuSeconds = wallSeconds = 0;
        return used;
    };
    const auto reset = [](const ExportCase& c) { return [c] { resetBatch(c); }; };
    const auto rate = [](const BatchSpec& b, const bench::Series& s) {
        return s.median() > 0 ? b.total() / s.median() : 0.0;
    };

    std::printf("A4 %d dpi sample pages; %u cores, %d page threads; %d rounds\n", kDpi, bench::cores(),
                pageWorkerCount(), rounds);
    std::vector<std::tuple<std::string, double, double>> goals;  // name, measured, limit
    if (doG4) {
        // For the record: the export in this program against tiff2pdf alone,
        // which reads none of the coded data the export checks.
        const ExportCase g4Pdf{kG4, kSavePdf, true};
        const bench::Comparison g4 = bench::interleave(rounds, inProgram(g4Pdf), [] { tiff2pdf(kG4); }, reset(g4Pdf));
        bench::printRatio("1-bit G4, PDF per document / tiff2pdf", g4);
        std::printf("    cores kept busy: %.1f; pages/s %.1f, tiff2pdf %.1f\n", coresUsed(), rate(kG4, g4.figure),
                    rate(kG4, g4.reference));
        for (const BatchSpec& b : {kText20, kText200}) {
            const ExportCase c{b, kSavePdf, true};
            const std::string pages = std::to_string(b.total()) + "-pages";
            const bench::Comparison plain = bench::interleave(rounds, asProcess(c), [b] { tiff2pdf(b); }, reset(c));
            bench::printRatio("g4-pdf-" + pages + "-bench-process-vs-tiff2pdf (record)", plain);
            const bench::Comparison fair =
                bench::interleave(rounds, asProcess(c), [b] { tiff2pdfAndDecode(b); }, reset(c));
            const std::string name = "g4-pdf-" + pages + "-bench-process-vs-tiff2pdf-and-decode";
            bench::printRatio(name, fair);
            if (b.total() >= 200) goals.emplace_back(name, fair.ratio.median(), 1.0);
        }
        // What of the whole-process figures is start-up, which a program with
        // a window pays once and not per export.
        const QString folder = fixture().dir.path();
        const bench::Series bare = bench::repeat(rounds, [] { runChild({QStringLiteral("--bare")}); });
        const bench::Series idle =
            bench::repeat(rounds, [&] { runChild({QStringLiteral("--idle"), folder}); });
        bench::printSeries("start-up: libraries loaded, application made", bare);
        bench::printSeries("start-up: and the program folder's database opened", idle);
    }
    if (doColour) {
        const ExportCase colourTif{kRgb, kSaveTif, false};
        const ExportCase colourPdf{kRgb, kSavePdf, true};
        const QString plainOut = fixture().peerOut;
        const bench::Comparison tif = bench::interleave(
            rounds, inProgram(colourTif), [&] { libjpeg(kRgb, false, plainOut); }, reset(colourTif));
        bench::printRatio("colour, TIFF per page / libjpeg", tif);
        std::printf("    cores kept busy: %.1f; pages/s %.1f, libjpeg %.1f\n", coresUsed(), rate(kRgb, tif.figure),
                    rate(kRgb, tif.reference));
        const bench::Comparison pdf = bench::interleave(
            rounds, inProgram(colourPdf), [&] { libjpeg(kRgb, true, plainOut); }, reset(colourPdf));
        bench::printRatio("colour, PDF per document / libjpeg", pdf);
        std::printf("    cores kept busy: %.1f; pages/s %.1f, libjpeg %.1f\n", coresUsed(), rate(kRgb, pdf.figure),
                    rate(kRgb, pdf.reference));

        // The same colour PDF export with one page thread on both sides, for the speed-up.
        setPageWorkerCount(1);
        const bench::Comparison single = bench::interleave(
            std::max(1, rounds / 2), inProgram(colourPdf), [&] { libjpeg(kRgb, true, plainOut); }, reset(colourPdf));
        setPageWorkerCount(0);
        bench::printRatio("colour, PDF per document, 1 thread", single);
        std::printf("    cores kept busy: %.1f\n", coresUsed());

        const ExportCase c20{kColour20, kSavePdf, true};
        const bench::Comparison w = bench::interleave(rounds, asProcess(c20), [] { img2pdf(kColour20); }, reset(c20));
        bench::printRatio("colour-pdf-20-pages-bench-process-vs-img2pdf", w);

        const double memory = std::max(runMemoryMB(colourTif), runMemoryMB(colourPdf));
        std::printf("memory held by a colour export above the process's own: %.0f MB (%d pages per document)\n", memory,
                    kRgb.pages);
        goals.emplace_back("colour-tif-vs-libjpeg", tif.ratio.median(), 1.2);
        goals.emplace_back("colour-pdf-vs-libjpeg", pdf.ratio.median(), 1.2);
        goals.emplace_back("colour-pdf-20-pages-bench-process-vs-img2pdf", w.ratio.median(), 1.2);
        goals.emplace_back("colour-run-memory-MB", memory, 300);
    }
    kavo::bench::printLoad();
    for (const auto& [name, measured, limit] : goals) bench::printGoal(name, measured, "<=", limit);
    return 0;
}
