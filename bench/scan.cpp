// Speed of a scan run: a 10-sheet feeder run of SANE's test backend at
// 300 dpi grey (200 x 200 mm, the backend's largest area, grid picture) into
// a new document, beside `scanimage --batch` of the same 10 sheets, each
// measured interleaved with the others, several repetitions.
//   whole run:  both sides cold, as processes: this benchmark program started
//               again as a child process (not the main program: the scan code
//               without its window) that loads SANE, opens the device, scans
//               the feeder's pages, stores them as JPEG-in-TIFF pages into a
//               new document and ends / scanimage run as a process writing the
//               same pages as JPEG files: once with no flush on either side
//               (flushes turned off in the child), once flushed on both
//               (scanimage's files and folder flushed after it, as the run
//               flushes its pages once at the end)              (goal <= 1.2)
//               Each side has a time limit: a round whose scanimage does not
//               end within it (it has hung inside the test backend) is
//               stopped and dropped, and said; a run of ours that does not end
//               is said and fails the benchmark.
//   processing: colour A4 300 dpi sample pages (text, a table, a stamp,
//               specks, a slight skew) handed over at once, blank test,
//               border removal and deskew on: the run's extra time for the
//               processing (the same run without it subtracted) / the bare
//               clean-up chain (the same functions on the same pages, no
//               controls) on as many threads as the run processes pages on,
//               each taking the next page                          (goal <= 1.2)
//               and the same with process CPU time             (goal <= 1.3)
//   paced colour: a feeder of the same colour pages at 2 pages per second,
//               blank test, border removal and deskew on: the run's time /
//               the feeder's own time (goal <= 1.1), and the pages stored in
//               the order they were fed.
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/image_file.h"
#include "foundation/document/document.h"
#include "platform/scanner/device_settings.h"
#include "platform/scanner/sane_backend.h"
#include "scanning/scan_runner.h"
#include "scanning/scanner_kind.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "interleaved.h"
#include "sample_pages.h"

#include <sys/syscall.h>
#include <tiffio.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace kavo;
using namespace kavo::scanner;
using Clock = std::chrono::steady_clock;

// Flushes to disk can be turned off for the whole program (the product's
// own saves and this program's alike), to compare runs without them.
namespace {
std::atomic_bool flushesOff{false};
}
extern "C" int fsync(int fd) { return flushesOff ? 0 : int(syscall(SYS_fsync, fd)); }
extern "C" int fdatasync(int fd) { return flushesOff ? 0 : int(syscall(SYS_fdatasync, fd)); }

namespace {

constexpr int kSheets = 10;
// A whole run takes well under a second; one that has not ended in this
// time has hung.
constexpr int kRunLimitMs = 60000;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median and spread (max - min) / median of a series of ratios.
void report(const char* name, const std::vector<double>& r)
{
    const double m = median(r);
    const double spread = (*std::max_element(r.begin(), r.end()) - *std::min_element(r.begin(), r.end())) / m;
    std::printf("%-12s median ratio %.3f  spread %.0f %%  (", name, m, 100 * spread);
    for (double x : r) std::printf(" %.3f", x);
    std::printf(" )\n");
}

class Screen : public ScanScreen {
public:
    void ClearAll() override {}
    DocumentPtr Document() override { return nullptr; }
    void LoadImage(const QString&, int) override {}
    int PageCount() override { return 0; }
    int SelectedPageNum() override { return 0; }
    void showScanning(bool) override {}
    void pageShown() override {}
    void RefreshScanButtons() override {}
    QString scannerLabel(int) override { return QStringLiteral("test:0"); }
    void showScanStatus(const QString& text) override { std::fprintf(stderr, "status: %s\n", qPrintable(text)); }
    void ScanedNewDocumentEvent() override {}
    void AppendPageScanedEvent() override {}
    void InsertPageScanedEvent() override {}
    void AddScanPageScanedEvent() override
    {
        ++pages;
        if (trace) std::fprintf(stderr, "  page %d stored at %.1f ms\n", pages, 1000 * since(start));
    }
    int pages = 0;
    bool trace = qEnvironmentVariableIsSet("KAVO_BENCH_TRACE");
    Clock::time_point start = Clock::now();
};

// A feeder of prepared pages, one every `period` (a sheet is there when it
// is there; period 0: all at once); the options are the test backend's.
class FeederBackend : public ScannerBackend {
public:
    FeederBackend(std::vector<imaging::Image> pages, std::chrono::milliseconds period)
        : pages_(std::move(pages)), period_(period)
    {
    }
    std::vector<SourceInfo> sources() override { return saneBackend()->sources(); }
    std::unique_ptr<ScannerDevice> open(const QString& name) override
    {
        class Feeder : public ScannerDevice {
        public:
            Feeder(std::unique_ptr<ScannerDevice> d, const std::vector<imaging::Image>& pages,
                   std::chrono::milliseconds p)
                : d_(std::move(d)), pages_(pages), p_(p)
            {
            }
            QString name() const override { return d_->name(); }
            std::vector<DeviceOption> options() override { return d_->options(); }
            void setOption(const QString& n, const QVariant& v) override { d_->setOption(n, v); }
            bool isFeeder() override { return true; }
            std::optional<imaging::Image> readPage(const std::atomic_bool&) override
            {
                if (next_ >= pages_.size()) return std::nullopt;
                if (due_ == Clock::time_point()) due_ = Clock::now();
                due_ += p_;
                std::this_thread::sleep_until(due_);
                return pages_[next_++];
            }
            void cancel() override {}

        private:
            std::unique_ptr<ScannerDevice> d_;
            const std::vector<imaging::Image>& pages_;
            std::chrono::milliseconds p_;
            Clock::time_point due_;
            size_t next_ = 0;
        };
        return std::make_unique<Feeder>(saneBackend()->open(name), pages_, period_);
    }

private:
    std::vector<imaging::Image> pages_;
    std::chrono::milliseconds period_;
};

// A page reduced to a small grey thumbnail, to tell the pages apart.
imaging::PixPtr thumbnail(PIX* page)
{
    imaging::PixPtr grey = pixGetDepth(page) == 32 ? imaging::adopt(pixConvertRGBToLuminance(page))
                                                   : imaging::adopt(pixClone(page));
    imaging::PixPtr small = imaging::adopt(pixScaleToSize(grey.get(), 124, 175));
    return small ? imaging::adopt(pixBlockconv(small.get(), 2, 2)) : nullptr;
}

// Whether each stored page is closest to the fed page of its place.
bool storedInOrder(const QStringList& files, const std::vector<imaging::PixPtr>& fed)
{
    if (files.size() != int(fed.size())) return false;
    for (int i = 0; i < files.size(); ++i) {
        int error = 0;
        const imaging::Image stored = imaging::loadImageFile(files[i], 1, error);
        if (error != 0 || !stored.pix()) return false;
        imaging::PixPtr t = thumbnail(stored.pix());
        int best = -1;
        l_float32 bestDiff = 1e9f;
        for (size_t k = 0; k < fed.size(); ++k) {
            l_int32 same = 0;
            l_float32 diff = 0;
            if (pixCompareGrayOrRGB(t.get(), fed[k].get(), L_COMPARE_ABS_DIFF, 0, &same, &diff, nullptr, nullptr) == 0 &&
                diff < bestDiff) {
                bestDiff = diff;
                best = int(k);
            }
        }
        if (best != i) return false;
    }
    return true;
}

const QStringList kScanArgs = {QStringLiteral("--source"), QStringLiteral("Automatic Document Feeder"),
                               QStringLiteral("--mode"),   QStringLiteral("Gray"),
                               QStringLiteral("--depth"),  QStringLiteral("8"),
                               QStringLiteral("--resolution"), QStringLiteral("300"),
                               QStringLiteral("-x"), QStringLiteral("200"), QStringLiteral("-y"), QStringLiteral("200"),
                               QStringLiteral("--test-picture"), QStringLiteral("Grid")};

// Flushes a file's data, or a folder's entries, to disk.
void flushPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) std::fprintf(stderr, "cannot flush %s\n", qPrintable(path));
    if (fd >= 0) ::close(fd);
}

// scanimage run as a process, writing the pages as JPEG files into the
// (empty) folder; with `flush` every page file and then the folder flushed to
// disk after it. False when it did not end within the time limit (it is
// stopped then).
bool runScanimage(const QString& folder, bool flush)
{
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("scanimage"), QStringList{QStringLiteral("-d"), QStringLiteral("test:0")} + kScanArgs
                                             + QStringList{QStringLiteral("--format=jpeg"),
                                                           QStringLiteral("--batch=%1/p%d.jpg").arg(folder)});
    if (!p.waitForFinished(kRunLimitMs)) {
        p.kill();
        p.waitForFinished(-1);
        std::printf("scanimage did not end within %d s: stopped, its round dropped\n", kRunLimitMs / 1000);
        return false;
    }
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    if (flush) {
        for (const QString& f : files) flushPath(folder + u'/' + f, false);
        flushPath(folder, true);
    }
    if (files.size() != kSheets) std::fprintf(stderr, "scanimage wrote %d pages\n", int(files.size()));
    return true;
}

// Runs of ours that did not end within the time limit.
int ourHangs = 0;

// This program started again to make one whole run into document `id` and
// end. False when it did not end within the time limit (it is stopped then).
bool runOursAsProcess(const QString& folder, const QString& id, bool flush)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), folder, id, flush ? QStringLiteral("1") : QStringLiteral("0")});
    if (!p.waitForFinished(kRunLimitMs)) {
        p.kill();
        p.waitForFinished(-1);
        ++ourHangs;
        std::printf("OUR RUN did not end within %d s: stopped, its round dropped\n", kRunLimitMs / 1000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "the run process failed (exit %d)\n", p.exitCode());
    return true;
}

// Called, when set, with the page files a run stored, in the order of its
// document, before they are removed.
std::function<void(const QStringList&)> onStoredPages;

// Seconds of CPU the whole process has used.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The run's wall time; `cpu` gets the process's CPU time during it.
double runOurs(ScannerSession& session, bool processing, int& counter, double* cpu = nullptr, bool remove = true)
{
    Screen screen;
    ScanRunner runner(screen, session);
    runner.options.chkDeleteBlankPage = processing;
    runner.options.chkBackClear = processing;
    runner.options.chkAutoDeskew = processing;
    ScannerKind = ScannerKindGaoSu;
    runner.DocumentID = QStringLiteral("doc%1").arg(counter++);
    const double c = cpuSeconds();
    const auto t = Clock::now();
    runner.ScanNewDocument(ScannerKindGaoSu);
    const double s = since(t);
    if (cpu) *cpu = cpuSeconds() - c;
    if (screen.pages != kSheets) std::fprintf(stderr, "run stored %d pages\n", screen.pages);
    Document doc;
    if (onStoredPages && doc.LoadDocument(runner.DocumentID, false)) {
        QStringList files;
        for (int i = 1; i <= doc.PageCount(); ++i) files << GetPageImagePath(runner.DocumentID, doc.GetPage(i));
        onStoredPages(files);
    }
    if (remove) QDir(GetDocumentFolder(runner.DocumentID)).removeRecursively();
    return s;
}

// The clean-up chain of the page handler on bare functions, one page: blank
// test on a 1-bit copy, border, deskew (the page file is written alike with
// and without the processing and is left out).
void bareChain(PIX* page)
{
    imaging::PixPtr bin = imaging::cleanup::ConvertBitDepth(page, 1, 1, 0);
    BOX* b = boxCreate(50, 50, pixGetWidth(bin.get()) - 300, pixGetHeight(bin.get()) - 300);
    imaging::PixPtr cut(pixClipRectangle(bin.get(), b, nullptr));
    boxDestroy(&b);
    imaging::cleanup::DetectBlankPage(cut.get(), 5, 20, 5, false);
    imaging::PixPtr clean = imaging::cleanup::RemoveBlackBorder(page, 0.3f, 1);
    imaging::PixPtr straight = imaging::cleanup::StraightenImage(clean.get(), 0);
}

// Threads of this program's own, started once and kept, as the run keeps
// its: threads that end hand their memory arenas on to new threads, the
// scanner driver's readers among them.
class KeptThreads {
public:
    explicit KeptThreads(int count)
    {
        for (int i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
        std::unique_lock lock(m_);
        done_.wait(lock, [&] { return threads_ == count; });
    }
    // Runs `job` once on every thread and waits for all of them.
    void runOnAll(const std::function<void()>& job)
    {
        std::unique_lock lock(m_);
        job_ = &job;
        pending_ = threads_;
        ++round_;
        cv_.notify_all();
        done_.wait(lock, [&] { return pending_ == 0; });
    }
    int count()
    {
        std::lock_guard lock(m_);
        return threads_;
    }

private:
    void work()
    {
        std::unique_lock lock(m_);
        ++threads_;
        done_.notify_all();
        long seen = round_;
        for (;;) {
            cv_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            lock.unlock();
            (*job_)();
            lock.lock();
            if (--pending_ == 0) done_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_, done_;
    const std::function<void()>* job_ = nullptr;
    long round_ = 0;
    int pending_ = 0, threads_ = 0;
};

// The bare chain on every page, on the threads given, each taking the next page.
void bareChainOnAll(const std::vector<imaging::Image>& pages, KeptThreads& threads)
{
    std::atomic<size_t> next{0};
    threads.runOnAll([&] {
        for (size_t i; (i = next++) < pages.size();) bareChain(pages[i].pix());
    });
}

// The program folder below `folder`, its batch, and the device's settings
// (those of the scanimage command line), in this process.
void useProgramFolder(const QString& folder)
{
    setProgramFolder(folder + QStringLiteral("/prog"));
    app().RootPath = app().BatchsPath + QStringLiteral("/B1");
    QDir().mkpath(app().RootPath);

    QVariantMap settings;
    for (int i = 0; i + 1 < kScanArgs.size(); i += 2) {
        QString key = kScanArgs[i].mid(kScanArgs[i].startsWith(QStringLiteral("--")) ? 2 : 1);
        if (key == QStringLiteral("x")) key = OptionName::Right;
        if (key == QStringLiteral("y")) key = OptionName::Bottom;
        settings[key] = kScanArgs[i + 1];
    }
    settings[OptionName::Depth] = 8.0;
    settings[OptionName::Resolution] = 300.0;
    settings[OptionName::Right] = 200.0;
    settings[OptionName::Bottom] = 200.0;
    keepSettings(QStringLiteral("test:0"), settings);
}

// The child process: one whole run into document `id`, flushed or not; exit
// code 0 when the document lists every sheet.
int childMain(const QStringList& args)
{
    useProgramFolder(args[0]);
    flushesOff = args[2] != QStringLiteral("1");
    Screen screen;
    ScannerSession session;
    ScanRunner runner(screen, session);
    ScannerKind = ScannerKindGaoSu;
    runner.DocumentID = args[1];
    runner.ScanNewDocument(ScannerKindGaoSu);
    Document doc;
    return doc.LoadDocument(runner.DocumentID, false) && doc.PageCount() == kSheets ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    if (argc > 4 && std::string(argv[1]) == "--child") return childMain(qapp.arguments().mid(2));
    // Start-up alone: the libraries loaded and the application made.
    if (argc > 1 && std::string(argv[1]) == "--bare") return 0;
    QTemporaryDir dir;
    {
        QDir().mkpath(dir.filePath(QStringLiteral("sane")));
        QFile f(dir.filePath(QStringLiteral("sane/dll.conf")));
        f.open(QIODevice::WriteOnly);
        f.write("test\n");
        QFile c(dir.filePath(QStringLiteral("sane/test.conf")));
        c.open(QIODevice::WriteOnly);
        c.write("resolution 300.0\n");
    }
    // Child processes and scanimage find the same configuration.
    qputenv("SANE_CONFIG_DIR", dir.filePath(QStringLiteral("sane")).toLocal8Bit());
    useProgramFolder(dir.path());

    // One page of the test backend's, for the record. The run is let end by
    // itself: a stop in the middle of a page cancels the backend's reading
    // thread, which can leave it hanging for good inside the C library.
    imaging::Image page;
    {
        ScannerSession s;
        s.LoadSourceList();
        s.OpenSession();
        s.PostScan = [&](bool&) {
            if (page.isNull()) page = s.PageDIB();
        };
        s.StartAcquire();
        std::printf("page %d x %d, %d bit, %d dpi\n", page.width(), page.height(), page.bitsPerPixel(), page.dpiX());
    }

    const int reps = argc > 1 ? std::max(3, atoi(argv[1])) : 9;
    int counter = 0;
    {
        ScannerSession warm;
        runOurs(warm, false, counter);  // warm-up: SANE loaded, caches filled
    }
    // The page format of a run, for the record.
    onStoredPages = [](const QStringList& files) {
        TIFF* t = files.isEmpty() ? nullptr : TIFFOpen(QFile::encodeName(files[0]).constData(), "r");
        uint16_t compression = 0;
        if (t) TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        if (t) TIFFClose(t);
        std::printf("the run stores its pages as TIFF, compression %d (7: JPEG)\n", int(compression));
    };
    {
        ScannerSession once;
        runOurs(once, false, counter);
    }
    onStoredPages = nullptr;

    // Whole runs, both cold: each round this program started again for one
    // run and scanimage, without and with flushes. Untimed before each side:
    // the batch and scanimage's folder emptied.
    const QString scanFolder = dir.filePath(QStringLiteral("scanimage"));
    const auto clear = [&] {
        for (const QString& folder : {app().RootPath, scanFolder}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
    };
    const auto ourProcess = [&](bool flush) {
        return [&, flush] { return runOursAsProcess(dir.path(), QStringLiteral("run%1").arg(counter++), flush); };
    };
    const auto peer = [&](bool flush) { return [&, flush] { return runScanimage(scanFolder, flush); }; };
    const bench::Comparison noFlush = bench::interleaveOrDrop(reps, ourProcess(false), peer(false), clear);
    const bench::Comparison flushed = bench::interleaveOrDrop(reps, ourProcess(true), peer(true), clear);
    bench::printRatio("whole run process / scanimage, no flush", noFlush, "s", 1);
    bench::printRatio("whole run process / scanimage, flushed", flushed, "s", 1);
    // What of the run process is its start-up, which the main program pays
    // once and not per run.
    const bench::Series startUp = bench::repeat(reps, [] {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
        p.waitForFinished(kRunLimitMs);
    });
    bench::printSeries("start-up of the run process: libraries loaded, application made", startUp, "s", 1);

    // Colour A4 sample pages.
    std::vector<imaging::Image> colour;
    std::vector<imaging::PixPtr> thumbs;
    for (int i = 0; i < kSheets; ++i) {
        imaging::PixPtr p = bench::colourPage(unsigned(21 + i));
        thumbs.push_back(thumbnail(p.get()));
        colour.emplace_back(std::move(p));
    }

    // The run's extra time for the processing against the bare chain with the
    // same parallelism: the pages handed over at once, so that neither side
    // waits for a sheet.
    auto atOnce = std::make_shared<FeederBackend>(colour, std::chrono::milliseconds(0));
    // Never destroyed: its threads wait on it until the program ends.
    KeptThreads& chainThreads = *new KeptThreads(ScannerSession::preparingThreads());
    std::printf("the run processes up to %d pages at once; the bare chain runs on as many threads\n",
                chainThreads.count());
    // Each round: the run without and with processing, and the bare chain, in
    // turn (each of the three first in every third round).
    std::vector<double> procRatio, cpuRatio, wPlain, wProc, wBare;
    for (int r = 0; r < reps; ++r) {
        double plain = 0, proc = 0, bare = 0, cPlain = 0, cProc = 0, cBare = 0;
        const auto runPlain = [&] {
            ScannerSession s(atOnce);
            plain = runOurs(s, false, counter, &cPlain);
        };
        const auto runProc = [&] {
            ScannerSession s(atOnce);
            proc = runOurs(s, true, counter, &cProc);
        };
        const auto runBare = [&] {
            const double c = cpuSeconds();
            bare = bench::timed([&] { bareChainOnAll(colour, chainThreads); });
            cBare = cpuSeconds() - c;
        };
        const std::function<void()> order[3] = {runPlain, runProc, runBare};
        for (int k = 0; k < 3; ++k) order[(k + r) % 3]();
        wPlain.push_back(plain), wProc.push_back(proc), wBare.push_back(bare);
        procRatio.push_back((proc - plain) / bare);
        cpuRatio.push_back((cProc - cPlain) / cBare);
    }
    std::printf("run of %d colour pages: %.0f ms plain, %.0f ms with processing; bare chain %.0f ms\n", kSheets,
                1000 * median(wPlain), 1000 * median(wProc), 1000 * median(wBare));
    report("processing", procRatio);
    report("processing CPU", cpuRatio);

    // The same pages fed at 2 pages per second, processing on.
    constexpr auto kPeriod = std::chrono::milliseconds(500);
    const double feederSeconds = kSheets * std::chrono::duration<double>(kPeriod).count();
    auto feeder = std::make_shared<FeederBackend>(colour, kPeriod);
    bench::Series paced;
    bool inOrder = true;
    onStoredPages = [&](const QStringList& files) { inOrder = inOrder && storedInOrder(files, thumbs); };
    for (int r = 0; r < 3; ++r) {
        ScannerSession session(feeder);
        paced.values.push_back(runOurs(session, true, counter) / feederSeconds);
    }
    onStoredPages = nullptr;
    bench::printSeries("paced colour run / feeder's time", paced, "", 1);
    std::printf("paced colour pages stored in the order fed: %s\n", inOrder ? "yes" : "NO");

    kavo::bench::printLoad();
    bench::printGoal("scan-run-bench-process-vs-scanimage", noFlush.ratio.median(), "<=", 1.2);
    bench::printGoal("scan-run-bench-process-flushed-vs-scanimage-flushed", flushed.ratio.median(), "<=", 1.2);
    bench::printGoal("scan-processing-vs-bare-chain", median(procRatio), "<=", 1.2);
    bench::printGoal("scan-processing-cpu-vs-bare-chain", median(cpuRatio), "<=", 1.3);
    bench::printGoal("paced-colour-run-vs-feeder", paced.median(), "<=", 1.1);
    return inOrder && ourHangs == 0 ? 0 : 1;
}
