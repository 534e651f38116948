// Speed of a scan run: a 10-sheet feeder run of SANE's test backend at
// 300 dpi grey (200 x 200 mm, the backend's largest area, grid picture) into
// a new document, beside `scanimage --batch` of the same 10 sheets, each
// measured interleaved with the others, several repetitions.
//   plain:      the run without scan-time processing / scanimage  (goal <= 1.2)
//   processing: the page handler's extra time per page with the blank test,
//               border removal and deskew / the bare clean-up chain (the same
//               functions on the same page, no controls)          (goal <= 1.2)
//   paced:      a feeder that gives 2 pages per second: the run with
//               processing / the run without (goal <= 1.2): processing of
//               page n overlaps the reading of page n + 1, so the feeder never waits.
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/scanner/device_settings.h"
#include "platform/scanner/sane_backend.h"
#include "scanning/scan_runner.h"
#include "scanning/scanner_kind.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kavo;
using namespace kavo::scanner;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSheets = 10;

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
    void pageShown() override { shownAt = Clock::now(); }
    void RefreshScanButtons() override {}
    QString scannerLabel(int) override { return QStringLiteral("test:0"); }
    void showScanStatus(const QString& text) override { std::fprintf(stderr, "status: %s\n", qPrintable(text)); }
    void ScanedNewDocumentEvent() override {}
    void AppendPageScanedEvent() override {}
    void InsertPageScanedEvent() override {}
    void AddScanPageScanedEvent() override
    {
        ++pages;
        handling += since(shownAt);
        if (trace) std::fprintf(stderr, "  page %d stored at %.1f ms\n", pages, 1000 * since(start));
    }
    int pages = 0;
    bool trace = qEnvironmentVariableIsSet("KAVO_BENCH_TRACE");
    Clock::time_point start = Clock::now();
    // Time from the page's arrival in the handler to its part being stored.
    Clock::time_point shownAt;
    double handling = 0;
};

// A feeder that gives one sheet every `period` (reading ahead of the pace is
// not possible: a sheet is there when it is there).
class PacedBackend : public ScannerBackend {
public:
    explicit PacedBackend(std::chrono::milliseconds period) : period_(period) {}
    std::vector<SourceInfo> sources() override { return saneBackend()->sources(); }
    std::unique_ptr<ScannerDevice> open(const QString& name) override
    {
        class Paced : public ScannerDevice {
        public:
            Paced(std::unique_ptr<ScannerDevice> d, std::chrono::milliseconds p) : d_(std::move(d)), p_(p) {}
            QString name() const override { return d_->name(); }
            std::vector<DeviceOption> options() override { return d_->options(); }
            void setOption(const QString& n, const QVariant& v) override { d_->setOption(n, v); }
            bool isFeeder() override { return d_->isFeeder(); }
            std::optional<imaging::Image> readPage(const std::atomic_bool& stop) override
            {
                if (next_ == Clock::time_point()) next_ = Clock::now();
                next_ += p_;
                auto page = d_->readPage(stop);
                std::this_thread::sleep_until(next_);
                return page;
            }
            void cancel() override { d_->cancel(); }

        private:
            std::unique_ptr<ScannerDevice> d_;
            std::chrono::milliseconds p_;
            Clock::time_point next_;
        };
        return std::make_unique<Paced>(saneBackend()->open(name), period_);
    }

private:
    std::chrono::milliseconds period_;
};

// A feeder whose sheets were all read before the acquisition: the handler's
// time is then measured without the reading thread competing for the CPU.
class PrereadBackend : public ScannerBackend {
public:
    std::vector<SourceInfo> sources() override { return saneBackend()->sources(); }
    std::unique_ptr<ScannerDevice> open(const QString& name) override
    {
        class Preread : public ScannerDevice {
        public:
            explicit Preread(std::unique_ptr<ScannerDevice> d) : d_(std::move(d)) {}
            QString name() const override { return d_->name(); }
            std::vector<DeviceOption> options() override { return d_->options(); }
            void setOption(const QString& n, const QVariant& v) override { d_->setOption(n, v); }
            bool isFeeder() override { return d_->isFeeder(); }
            std::optional<imaging::Image> readPage(const std::atomic_bool& stop) override
            {
                if (!read_) {
                    read_ = true;
                    while (auto page = d_->readPage(stop)) pages_.push_back(std::move(*page));
                }
                if (next_ >= pages_.size()) return std::nullopt;
                return std::move(pages_[next_++]);
            }
            void cancel() override { d_->cancel(); }

        private:
            std::unique_ptr<ScannerDevice> d_;
            std::vector<imaging::Image> pages_;
            size_t next_ = 0;
            bool read_ = false;
        };
        return std::make_unique<Preread>(saneBackend()->open(name));
    }
};

const QStringList kScanArgs = {QStringLiteral("--source"), QStringLiteral("Automatic Document Feeder"),
                               QStringLiteral("--mode"),   QStringLiteral("Gray"),
                               QStringLiteral("--depth"),  QStringLiteral("8"),
                               QStringLiteral("--resolution"), QStringLiteral("300"),
                               QStringLiteral("-x"), QStringLiteral("200"), QStringLiteral("-y"), QStringLiteral("200"),
                               QStringLiteral("--test-picture"), QStringLiteral("Grid")};

double runScanimage(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    const auto t = Clock::now();
    p.start(QStringLiteral("scanimage"), QStringList{QStringLiteral("-d"), QStringLiteral("test:0")} + kScanArgs
                                             + QStringList{QStringLiteral("--batch=%1/p%d.pnm").arg(folder)});
    p.waitForFinished(-1);
    const double s = since(t);
    const int files = int(QDir(folder).entryList({QStringLiteral("*.pnm")}, QDir::Files).size());
    if (files != kSheets) std::fprintf(stderr, "scanimage wrote %d pages\n", files);
    return s;
}

// The run's wall time; `handling` gets the time the page handler spent on its pages.
double runOurs(ScannerSession& session, bool processing, int& counter, double* handling = nullptr)
{
    Screen screen;
    ScanRunner runner(screen, session);
    runner.options.chkDeleteBlankPage = processing;
    runner.options.chkBackClear = processing;
    runner.options.chkAutoDeskew = processing;
    ScannerKind = ScannerKindGaoSu;
    runner.DocumentID = QStringLiteral("doc%1").arg(counter++);
    const auto t = Clock::now();
    runner.ScanNewDocument(ScannerKindGaoSu);
    const double s = since(t);
    if (screen.pages != kSheets) std::fprintf(stderr, "run stored %d pages\n", screen.pages);
    if (handling) *handling = screen.handling;
    QDir(GetDocumentFolder(runner.DocumentID)).removeRecursively();
    return s;
}

// The clean-up chain of the page handler on bare functions: blank test on a
// copy, border, deskew (the save is the same on both sides and left out).
double bareChain(PIX* page)
{
    const auto t = Clock::now();
    for (int i = 0; i < kSheets; ++i) {
        imaging::PixPtr bin = imaging::cleanup::ConvertBitDepth(page, 1, 1, 0);
        BOX* b = boxCreate(50, 50, pixGetWidth(bin.get()) - 300, pixGetHeight(bin.get()) - 300);
        imaging::PixPtr cut(pixClipRectangle(bin.get(), b, nullptr));
        boxDestroy(&b);
        imaging::cleanup::DetectBlankPage(cut.get(), 5, 20, 5, false);
        imaging::PixPtr clean = imaging::cleanup::RemoveBlackBorder(page, 0.3f, 1);
        imaging::PixPtr straight = imaging::cleanup::StraightenImage(clean.get(), 0);
    }
    return since(t);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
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
    qputenv("SANE_CONFIG_DIR", dir.filePath(QStringLiteral("sane")).toLocal8Bit());
    setProgramFolder(dir.filePath(QStringLiteral("prog")));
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

    // One page of the run for the bare chain.
    imaging::Image page;
    {
        ScannerSession s;
        s.LoadSourceList();
        s.OpenSession();
        s.PostScan = [&](bool& cancel) {
            page = s.PageDIB();
            cancel = true;
        };
        s.StartAcquire();
        std::printf("page %d x %d, %d bit, %d dpi\n", page.width(), page.height(), page.bitsPerPixel(), page.dpiX());
    }

    const int reps = argc > 1 ? std::max(3, atoi(argv[1])) : 9;
    ScannerSession session;
    ScannerSession preread(std::make_shared<PrereadBackend>());
    int counter = 0;
    std::vector<double> plainRatio, procRatio;
    std::vector<double> tScan, tPlain, tProc, tBare, hPlain, hProc;
    runOurs(session, false, counter);  // warm-up: SANE loaded, caches filled
    for (int r = 0; r < reps; ++r) {
        const double a = runScanimage(dir.filePath(QStringLiteral("scanimage")));
        double hb = 0, hc = 0;
        const double b = runOurs(session, false, counter);
        const double c = runOurs(session, true, counter);
        runOurs(preread, false, counter, &hb);
        runOurs(preread, true, counter, &hc);
        const double d = bareChain(page.pix());
        tScan.push_back(a), tPlain.push_back(b), tProc.push_back(c), tBare.push_back(d);
        hPlain.push_back(hb), hProc.push_back(hc);
        plainRatio.push_back(b / a);
        procRatio.push_back((hc - hb) / d);  // the handler's extra time for the processing
    }
    std::printf("10 pages: scanimage %.3f s, run %.3f s, run with processing %.3f s, bare chain %.3f s (medians)\n",
                median(tScan), median(tPlain), median(tProc), median(tBare));
    std::printf("handler per page: %.1f ms plain (the page save), %.1f ms with processing; bare chain %.1f ms\n",
                1000 * median(hPlain) / kSheets, 1000 * median(hProc) / kSheets, 1000 * median(tBare) / kSheets);
    report("plain", plainRatio);
    report("processing", procRatio);

    // A feeder at 2 pages per second.
    std::vector<double> pacedRatio;
    auto paced = std::make_shared<PacedBackend>(std::chrono::milliseconds(500));
    for (int r = 0; r < 3; ++r) {
        ScannerSession a(paced), b(paced);
        const double plain = runOurs(a, false, counter);
        const double proc = runOurs(b, true, counter);
        pacedRatio.push_back(proc / plain);
    }
    report("paced", pacedRatio);

    std::printf("GOAL scan-run-vs-scanimage %.2f <= 1.20\n", median(plainRatio));
    std::printf("GOAL scan-processing-vs-bare-chain %.2f <= 1.20\n", median(procRatio));
    std::printf("GOAL paced-feeder-with-vs-without-processing %.2f <= 1.20\n", median(pacedRatio));
    return 0;
}
