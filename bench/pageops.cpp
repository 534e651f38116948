// Batch-mode page operations: deskew then despeckle over 100 1-bit A4 pages
// at 300 dpi, each page loaded from its file, cleaned and written back
// atomically, beside the bare clean-up chain (the same two operations on the
// same pages, already decoded into memory). Figure and reference run interleaved; the
// program prints the time per page of each, the ratio per round, its median
// and spread.
// Goal: the batch run costs at most 1.3 times the bare chain.
#include "../tests/platform/cleanup_pages.h"
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "imageview/page_batch.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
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

double batchRun(const Document& doc)
{
    imaging::ImageControl worker, canvas;
    QList<int> pages;
    for (int i = 1; i <= kPages; ++i) pages << i;
    int shown = 0;
    const auto progress = [&shown](int i, int) { shown = i; };
    const auto start = Clock::now();
    for (pageops::PageOperation op : {pageops::PageOperation::Deskew, pageops::PageOperation::Despeckle}) {
        const auto report = pageops::runBatch(
            worker, doc, pages,
            [&](imaging::ImageControl& img) { return pageops::applyOperation(op, img, canvas, {}, true); }, progress,
            pageops::memberName(op));
        if (report.written != kPages) std::fprintf(stderr, "batch wrote %d of %d pages\n", report.written, kPages);
    }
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
    QCoreApplication qapp(argc, argv);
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
    Document doc;
    doc.LoadDocument(kDoc);

    std::vector<double> batch, bare, ratio;
    for (int round = 0; round < kRounds; ++round) {
        restorePages(pristine, names);
        const double b = batchRun(doc);
        const double r = bareChain(decodedPages(pristine, names));
        batch.push_back(b);
        bare.push_back(r);
        ratio.push_back(b / r);
        std::printf("round %d: batch %.1f ms/page, bare chain %.1f ms/page, ratio %.3f\n", round + 1, b * 1e3,
                    r * 1e3, b / r);
    }
    const double m = median(ratio);
    const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
    std::printf("batch deskew+despeckle: %.1f ms/page (median), bare chain %.1f ms/page (median)\n",
                median(batch) * 1e3, median(bare) * 1e3);
    std::printf("ratio median %.3f, spread %.3f .. %.3f (%.1f %% of the median)\n", m, *lo, *hi,
                (*hi - *lo) / m * 100.0);
    std::printf("GOAL pageops-batch-vs-bare-chain %.2f <= 1.30\n", m);
    return 0;
}
