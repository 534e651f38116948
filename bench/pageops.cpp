// Batch-mode page operations: ImageView's IO_Deskew(True) then
// IO_Despeckle(True) over 100 1-bit A4 pages at 300 dpi (all pages chosen in
// the page dialog), each page loaded from its file, cleaned and written back
// atomically with the progress frame painted, beside the bare clean-up chain
// (the same two operations on the
// same pages, already decoded into memory). Figure and reference run interleaved; the
// program prints the time per page of each, the ratio per round, its median
// and spread.
// Goal: the batch run costs at most 1.3 times the bare chain.
#include "../tests/platform/cleanup_pages.h"
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "imageview/frm_page_area.h"
#include "imageview/image_view.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"

#include <QApplication>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace kavo;
namespace tp = kavo::imaging::testpages;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 100;
constexpr int kRounds = 5;
const QString kDoc = QStringLiteral("D1");

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU time of the calling thread: what the page loop itself costs, without
// the reading and writing done on helper threads.
double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Four scanned-looking pages: skewed text with specks, in turn.
std::vector<imaging::PixPtr> makeVariants()
{
    std::vector<imaging::PixPtr> out;
    const double angles[] = {1.5, -2.0, 3.0, 0.6};
    for (int i = 0; i < 4; ++i) {
        imaging::PixPtr p = tp::textPage(5000 + 500 * i);
        tp::sprinkle(p.get(), 400, unsigned(11 + i));
        out.push_back(tp::turned(p.get(), angles[i]));
    }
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

// Puts the original page files back (not timed).
void restorePages(const QString& pristine, const QStringList& names)
{
    for (const QString& name : names) {
        const QString target = GetPageImagePath(kDoc, name);
        QFile::remove(target);
        QFile::copy(pristine + u'/' + name + QStringLiteral(".tif"), target);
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

double batchRun(ImageView& view)
{
    const auto start = Clock::now();
    view.IO_Deskew(true);
    view.IO_Despeckle(true);
    return seconds(start) / kPages;
}

// The pages as the batch finds them, decoded into memory (not timed).
std::vector<imaging::PixPtr> decodedPages(const QString& pristine, const QStringList& names)
{
    std::vector<imaging::PixPtr> out;
    for (const QString& name : names) {
        int error = 0;
        const imaging::Image img = imaging::loadImageFile(pristine + u'/' + name + QStringLiteral(".tif"), 1, error);
        out.push_back(imaging::adopt(pixCopy(nullptr, img.pix())));
    }
    return out;
}

double bareChain(const std::vector<imaging::PixPtr>& pages)
{
    const auto start = Clock::now();
    for (const imaging::PixPtr& page : pages) {
        imaging::PixPtr straight = imaging::cleanup::StraightenBitonal(page.get(), 0.2, 50, 0xFFFFFF, false, 80);
        imaging::PixPtr clean = imaging::cleanup::RemoveSpecksBitonal(straight.get(), 2, 2);
        if (!clean) std::fprintf(stderr, "bare chain failed\n");
    }
    return seconds(start) / double(pages.size());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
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
    for (const QString& name : names)
        QFile::copy(GetPageImagePath(kDoc, name), pristine + u'/' + name + QStringLiteral(".tif"));
    ImageView view;
    view.resize(1000, 700);
    view.show();
    view.LoadImage(kDoc, 1);
    confirmPageDialogs();

    std::vector<double> batch, bare, ratio, cpuRatio;
    for (int round = 0; round < kRounds; ++round) {
        restorePages(pristine, names);
        view.LoadImage(kDoc, 1);
        const double c0 = threadCpu();
        const double b = batchRun(view);
        const double cb = threadCpu() - c0;
        const auto pages = decodedPages(pristine, names);
        const double c1 = threadCpu();
        const double r = bareChain(pages);
        const double cr = threadCpu() - c1;
        batch.push_back(b);
        bare.push_back(r);
        ratio.push_back(b / r);
        cpuRatio.push_back(cb / cr);
        std::printf("round %d: batch %.1f ms/page, bare chain %.1f ms/page, ratio %.3f (loop thread CPU %.3f)\n",
                    round + 1, b * 1e3, r * 1e3, b / r, cb / cr);
    }
    const double m = median(ratio);
    const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
    std::printf("batch deskew+despeckle: %.1f ms/page (median), bare chain %.1f ms/page (median)\n",
                median(batch) * 1e3, median(bare) * 1e3);
    std::printf("ratio median %.3f, spread %.3f .. %.3f (%.1f %% of the median)\n", m, *lo, *hi,
                (*hi - *lo) / m * 100.0);
    std::printf("CPU time of the page-loop thread over the bare chain: median %.3f\n", median(cpuRatio));
    std::printf("GOAL pageops-batch-vs-bare-chain %.2f <= 1.30\n", m);
    return 0;
}
