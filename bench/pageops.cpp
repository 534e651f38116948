// Batch-mode page operations: ImageView's IO_Deskew(True) then
// IO_Despeckle(True) over 100 1-bit A4 pages at 300 dpi (the sample typed
// pages, all chosen in the page dialog), each page loaded from its file,
// cleaned and written back atomically with the progress frame painted,
// beside a plain one-pass program doing the same work on one thread: per
// page decode (libtiff through Leptonica), deskew, despeckle (the same
// operations), G4 encode, write to a temporary file flushed to disk and
// renamed over the page, and the folder flushed once at the end, as the
// batch flushes it. Figure and reference run in turn, round after round (the
// number of rounds is the argument, 5 by default); the program prints the
// wall and CPU time (all threads) per page of each, their ratios per round,
// the medians and spread, and checks that the batch wrote the pages the
// plain program makes. The despeckle run takes the pages the deskew run
// wrote from memory (their files unchanged): each page is decoded once and
// encoded and written twice, once by each operation, as the operator's two
// commands require.
//
// Then where a batch page's time goes: each step alone on one thread over
// the same pages (decode, deskew, despeckle, G4 encode, atomic write), in
// ms per page and as a share of deskew + despeckle.
//
// Goal: the batch's CPU time (all threads) <= 1.3x the plain program's.
// The wall-time ratio is printed for the record only: the batch reads ahead
// and writes on helper threads while the plain program uses one, so it is
// no measure of the batch's own cost.
#include "interleaved.h"
#include "sample_pages.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "imageview/frm_page_area.h"
#include "imageview/image_view.h"
#include "platform/fs/atomic_file.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/tiff_io.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace kavo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 100;
const QString kDoc = QStringLiteral("D1");

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double cpuClock(clockid_t which)
{
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
// CPU time of the whole process, all threads.
double processCpu() { return cpuClock(CLOCK_PROCESS_CPUTIME_ID); }

// Four sample pages, in turn.
std::vector<imaging::PixPtr> makeVariants()
{
    std::vector<imaging::PixPtr> out;
    for (unsigned i = 1; i <= 4; ++i) out.push_back(bench::textPage(i));
    return out;
}

// Writes the pages as G4 page files of the document and returns their names.
QStringList writeDocument(const std::vector<imaging::PixPtr>& variants)
{
    Document doc;
    doc.CreateDocument(kDoc);
    QDir().mkpath(GetDocumentFolder(kDoc));
    QStringList names;
    for (int i = 0; i < kPages; ++i) {
        const QString name = GeneratePageName(GetDocumentFolder(kDoc));
        imaging::SaveSettings s;
        s.fileName = GetPageImagePath(kDoc, name);
        s.format = imaging::SaveCode::FormatTiffBitonal;
        s.tiffCompression = imaging::SaveCode::TiffG4;
        imaging::Image page(imaging::adopt(pixCopy(nullptr, variants[size_t(i) % variants.size()].get())));
        if (imaging::saveImageFile(page, s) != 0) return {};
        doc.AddPage(name);
        names << name;
    }
    doc.SaveDocument();
    return names;
}

QString pristineFile(const QString& pristine, const QString& name) { return pristine + u'/' + name + QStringLiteral(".tif"); }

// Puts the original page files back (not timed).
void restorePages(const QString& pristine, const QStringList& names)
{
    for (const QString& name : names) {
        const QString target = GetPageImagePath(kDoc, name);
        QFile::remove(target);
        QFile::copy(pristineFile(pristine, name), target);
    }
}

// Confirms the page dialog (all pages chosen) whenever it comes up.
void confirmPageDialogs()
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<frmPageArea*>(QApplication::activeModalWidget())) d->btnOK_Click();
    });
    timer->start();
}

// The pages as the batch finds them, decoded into memory (not timed).
std::vector<imaging::PixPtr> decodedPages(const QString& pristine, const QStringList& names)
{
    std::vector<imaging::PixPtr> out;
    for (const QString& name : names) {
        int error = 0;
        const imaging::Image img = imaging::loadImageFile(pristineFile(pristine, name), 1, error);
        out.push_back(imaging::adopt(pixCopy(nullptr, img.pix())));
    }
    return out;
}

imaging::PixPtr bareChainPage(PIX* page)
{
    imaging::PixPtr straight = imaging::cleanup::StraightenBitonal(page, 0.2, 50, 0xFFFFFF, false, 80);
    return straight ? imaging::cleanup::RemoveSpecksBitonal(straight.get(), 2, 2) : nullptr;
}

// The plain one-pass program: every page read and decoded, deskewed,
// despeckled, G4 encoded and written to a temporary file that is flushed and
// renamed over the page in `folder`; the folder flushed once at the end.
void plainProgram(const QString& pristine, const QStringList& names, const QString& folder)
{
    for (const QString& name : names) {
        imaging::PixPtr page = imaging::adopt(pixRead(QFile::encodeName(pristineFile(pristine, name)).constData()));
        imaging::PixPtr clean = page ? bareChainPage(page.get()) : nullptr;
        l_uint8* data = nullptr;
        size_t size = 0;
        if (!clean || pixWriteMemTiff(&data, &size, clean.get(), IFF_TIFF_G4) != 0) {
            std::fprintf(stderr, "plain program failed on %s\n", qPrintable(name));
            continue;
        }
        const QByteArray target = QFile::encodeName(folder + u'/' + name + QStringLiteral(".tif"));
        const QByteArray temp = target + ".tmp";
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool ok = fd >= 0 && ::write(fd, data, size) == ssize_t(size) && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        lept_free(data);
        if (!ok || ::rename(temp.constData(), target.constData()) != 0) std::fprintf(stderr, "plain write failed\n");
    }
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
}

// Pages whose file after the batch differs from the bare chain's result.
int differingPages(const std::vector<imaging::PixPtr>& pages, const QStringList& names)
{
    int differing = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        int error = 0;
        const imaging::Image written = imaging::loadImageFile(GetPageImagePath(kDoc, names[int(i)]), 1, error);
        const imaging::PixPtr expected = bareChainPage(pages[i].get());
        l_int32 same = 0;
        if (!written.pix() || !expected || pixEqual(written.pix(), expected.get(), &same) != 0 || !same) ++differing;
    }
    return differing;
}

// Each step of a batch page alone, in ms per page (sums over the pages).
struct Split {
    double decode = 0, deskew = 0, despeckle = 0, encode = 0, write = 0, writeNoFlush = 0;
    double chain() const { return deskew + despeckle; }
};

Split splitPerPage(const QString& pristine, const QStringList& names, const QString& scratch)
{
    Split s;
    for (const QString& name : names) {
        auto t = Clock::now();
        int error = 0;
        const imaging::Image img = imaging::loadImageFile(pristineFile(pristine, name), 1, error);
        PIX* pix = img.pix();
        s.decode += seconds(t);
        t = Clock::now();
        imaging::PixPtr straight = imaging::cleanup::StraightenBitonal(pix, 0.2, 50, 0xFFFFFF, false, 80);
        s.deskew += seconds(t);
        t = Clock::now();
        imaging::PixPtr clean = imaging::cleanup::RemoveSpecksBitonal(straight.get(), 2, 2);
        s.despeckle += seconds(t);
        t = Clock::now();
        const QByteArray bytes = imaging::encodeTiff(imaging::Image(std::move(clean)), imaging::TiffCodec::G4, 0);
        s.encode += seconds(t);
        const QString target = scratch + u'/' + name + QStringLiteral(".tif");
        t = Clock::now();
        writeFileAtomically(target, bytes);
        s.write += seconds(t);
        t = Clock::now();
        writeFileAtomically(target, bytes, nullptr, false);
        s.writeNoFlush += seconds(t);
    }
    const double perPage = 1e3 / double(names.size());
    for (double* v : {&s.decode, &s.deskew, &s.despeckle, &s.encode, &s.write, &s.writeNoFlush}) *v *= perPage;
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication qapp(argc, argv);
    setMsgSeverity(L_SEVERITY_WARNING);
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    app().RootPath = dir.path() + QStringLiteral("/Batchs/B1");
    const auto variants = makeVariants();
    const QStringList names = writeDocument(variants);
    if (names.size() != kPages) {
        std::fprintf(stderr, "could not write the pages\n");
        return 1;
    }
    const QString pristine = dir.path() + QStringLiteral("/pristine");
    QDir().mkpath(pristine);
    for (const QString& name : names) QFile::copy(GetPageImagePath(kDoc, name), pristineFile(pristine, name));
    const auto pages = decodedPages(pristine, names);
    // Pending paints are made while the batch runs, as in the program.
    setEventPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    ImageView view;
    view.resize(1000, 700);
    view.show();
    view.LoadImage(kDoc, 1);
    confirmPageDialogs();

    double batchCpu = 0;
    int folderFlushes = 0;
    const auto batch = [&] {
        const double p0 = processCpu();
        const int f0 = detail::folderFlushCount();
        view.IO_Deskew(true);
        view.IO_Despeckle(true);
        batchCpu = processCpu() - p0;
        folderFlushes = detail::folderFlushCount() - f0;
    };
    const QString plainFolder = dir.path() + QStringLiteral("/plain");
    QDir().mkpath(plainFolder);
    double plainCpu = 0;
    const auto plain = [&] {
        const double p0 = processCpu();
        plainProgram(pristine, names, plainFolder);
        plainCpu = processCpu() - p0;
    };
    // Each round times the batch and the plain program once, in alternating order.
    bench::Comparison wall;
    bench::Series cpuRatio;
    for (int r = 0; r < rounds; ++r) {
        restorePages(pristine, names);
        view.LoadImage(kDoc, 1);
        double f = 0, ref = 0;
        if (r % 2) ref = bench::timed(plain);
        f = bench::timed(batch);
        if (r % 2 == 0) ref = bench::timed(plain);
        wall.figure.values.push_back(f / kPages);
        wall.reference.values.push_back(ref / kPages);
        wall.ratio.values.push_back(f / ref);
        cpuRatio.values.push_back(batchCpu / plainCpu);
        std::printf("round %d: batch %.2f ms/page wall, %.2f ms/page CPU; plain program %.2f ms/page wall, %.2f "
                    "ms/page CPU; wall ratio %.3f, CPU ratio %.3f\n",
                    r + 1, f / kPages * 1e3, batchCpu / kPages * 1e3, ref / kPages * 1e3, plainCpu / kPages * 1e3,
                    wall.ratio.values.back(), cpuRatio.values.back());
    }
    const int differing = differingPages(pages, names);

    const QString scratch = dir.path() + QStringLiteral("/scratch");
    QDir().mkpath(scratch);
    const Split s = splitPerPage(pristine, names, scratch);
    const double chain = s.chain();
    const auto share = [chain](double v) { return chain > 0 ? v / chain : 0; };
    std::printf("\nper page, each step alone on one thread (ms, and share of deskew + despeckle):\n");
    std::printf("  decode (read + G4)   %6.2f  %5.2f\n", s.decode, share(s.decode));
    std::printf("  deskew               %6.2f  %5.2f\n", s.deskew, share(s.deskew));
    std::printf("  despeckle            %6.2f  %5.2f\n", s.despeckle, share(s.despeckle));
    std::printf("  G4 encode            %6.2f  %5.2f\n", s.encode, share(s.encode));
    std::printf("  atomic write         %6.2f  %5.2f  (of which flushes %.2f)\n", s.write, share(s.write),
                std::max(0.0, s.write - s.writeNoFlush));
    // The second operation takes the pages the first wrote from memory: one
    // decode, two encodes and writes.
    const double work = s.decode + 2 * (s.encode + s.write) + chain;
    std::printf("  batch work, two runs %6.2f  %5.2f  (decode + 2 x (encode + write) + deskew + despeckle)\n", work,
                share(work));
    std::printf("  one pass             %6.2f  %5.2f  (decode + deskew + despeckle + encode + write)\n",
                work - (s.encode + s.write), share(work - (s.encode + s.write)));

    std::printf("\n");
    bench::printRatio("batch vs one-thread plain program, wall per page (record)", wall);
    bench::printSeries("batch vs plain program, CPU ratio", cpuRatio, "", 1);
    std::printf("batch pages equal to the plain program's: %d of %d\n", kPages - differing, kPages);
    std::printf("folder flushes in the last batch (two runs of %d page writes): %d\n", kPages, folderFlushes);
    kavo::bench::printLoad();
    bench::printGoal("pageops-cpu-vs-plain-program", cpuRatio.median(), "<=", 1.3);
    return differing == 0 ? 0 : 1;
}
