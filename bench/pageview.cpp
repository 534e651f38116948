// Page view speed and memory, offscreen: a 1000-page document of A4 pages at
// 300 dpi (1-bit G4 and colour JPEG TIFF), against the bare decode of the
// same pages measured in the same run, interleaved.
//
//   first-show:  LoadImage of the 1000-page document, page 1 shown and painted
//                vs the bare decode of page 1                       goal < 2x
//   flip-1:      SelectPage of the next page in the one-page layout, painted
//                vs the bare decode of that page                    goal < 1.5x
//   flip-8:      SelectPage of the next group in the eight-page layout, painted
//                vs the bare decode of one page of it               goal < 3x
//   memory-8:    bytes the eight viewers hold with colour pages     goal < 150 MB
//
// The bare decode is the full decode a plain libtiff/libjpeg reader does:
// the page file read and its pixels decoded at full size.
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "imageview/image_view.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"

#include "sample_pages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <unistd.h>
#include <vector>

using namespace kavo;
using namespace kavo::imaging;

namespace {

constexpr int kW = 2480, kH = 3508, kDpi = 300, kPages = 1000, kDistinct = 16;

// The sample pages, varied by seed.
Image textPage(int seed) { return Image(kavo::bench::textPage(unsigned(seed))); }
Image colourPage(int seed) { return Image(kavo::bench::colourPage(unsigned(seed))); }

// A document of kPages pages: kDistinct page files, each linked many times
// under the page names (the view reads each page as its own file).
void makeDocument(const QString& doc, bool colour)
{
    Document d;
    d.CreateDocument(doc);
    QDir().mkpath(GetDocumentFolder(doc));
    std::vector<QString> sources;
    for (int i = 0; i < kDistinct; ++i) {
        SaveSettings s;
        s.fileName = GetDocumentFolder(doc) + QStringLiteral("src%1.tif").arg(i);
        s.tiffCompression = colour ? SaveCode::TiffJpeg : SaveCode::TiffG4;
        s.format = colour ? SaveCode::FormatTiffColor : SaveCode::FormatTiffBitonal;
        s.durable = false;
        if (saveImageFile(colour ? colourPage(i + 1) : textPage(i + 1), s) != 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(s.fileName));
            std::exit(1);
        }
        sources.push_back(s.fileName);
    }
    for (int i = 0; i < kPages; ++i) {
        const QString name = GeneratePageName(GetDocumentFolder(doc));
        const QString target = GetPageImagePath(doc, name);
        if (::link(QFile::encodeName(sources[size_t(i % kDistinct)]).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::copy(sources[size_t(i % kDistinct)], target);
        d.AddPage(name);
    }
    d.SaveDocument();
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// The bare decode of a page file: read and decoded at full size.
double bareDecode(const QString& file)
{
    QElapsedTimer t;
    t.start();
    int error = 0;
    Image img = loadImageFile(file, 1, error);
    PIX* pix = img.pix();
    if (!pix) std::fprintf(stderr, "bare decode failed\n");
    return seconds(t);
}

QString pageFile(ImageView& view, int p) { return GetPageImagePath(view.Document()->DocName(), view.Document()->GetPage(p)); }

struct Stats {
    double median = 0, low = 0, high = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    s.median = v[v.size() / 2];
    s.low = v[v.size() / 4];
    s.high = v[(v.size() * 3) / 4];
    return s;
}

void print(const char* what, const Stats& s, double refMs)
{
    std::printf("%-26s median ratio %.2f (quartiles %.2f..%.2f, spread %.0f%%), bare decode %.1f ms\n", what, s.median,
                s.low, s.high, s.median > 0 ? 100.0 * (s.high - s.low) / s.median : 0.0, refMs);
}

void show(ImageView& view) { view.repaint(); }

struct Result {
    Stats first, flip1, flip8;
    double refFirst = 0, ref1 = 0, ref8 = 0;  // bare decode medians, ms
    double mem8 = 0;
};

Result run(ImageView& view, const QString& doc, int reps)
{
    Result r;
    std::vector<double> first, flip1, flip8, refsFirst, refs1, refs8;
    // Warm the file cache and the code once.
    view.LoadImage(doc, 1);
    show(view);
    bareDecode(pageFile(view, 1));
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer t;
        t.start();
        view.LoadImage(doc, 1);
        show(view);
        const double shown = seconds(t);
        const double ref = bareDecode(pageFile(view, 1));
        first.push_back(shown / ref);
        refsFirst.push_back(ref);
    }
    view.setViewMode(1);
    for (int i = 0; i < reps * 2; ++i) {
        const int p = 2 + i;
        const double ref = bareDecode(pageFile(view, p));
        QElapsedTimer t;
        t.start();
        view.SelectPage(int16_t(p));
        show(view);
        flip1.push_back(seconds(t) / ref);
        refs1.push_back(ref);
    }
    view.setViewMode(8);
    view.SelectPage(1);
    show(view);
    for (int i = 0; i < reps * 2; ++i) {
        const int p = 9 + 8 * i;
        const double ref = bareDecode(pageFile(view, p));
        QElapsedTimer t;
        t.start();
        view.SelectPage(int16_t(p));
        show(view);
        flip8.push_back(seconds(t) / ref);
        refs8.push_back(ref);
    }
    size_t held = 0;
    for (int i = 0; i < 8; ++i) held += view.ImgView(i)->heldBytes();
    r.mem8 = double(held) / (1024.0 * 1024.0);
    r.first = stats(first);
    r.flip1 = stats(flip1);
    r.flip8 = stats(flip8);
    r.refFirst = stats(refsFirst).median * 1000;
    r.ref1 = stats(refs1).median * 1000;
    r.ref8 = stats(refs8).median * 1000;
    view.setViewMode(1);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    app().RootPath = dir.filePath(QStringLiteral("Batchs/B1"));
    QDir().mkpath(app().RootPath);
    const int reps = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;

    std::printf("making two documents of %d A4 pages at 300 dpi...\n", kPages);
    makeDocument(QStringLiteral("G4"), false);
    makeDocument(QStringLiteral("JPEG"), true);

    ImageView view;
    view.resize(1280, 900);
    view.show();

    std::printf("1-bit G4 pages:\n");
    const Result g4 = run(view, QStringLiteral("G4"), reps);
    print("  first page of 1000", g4.first, g4.refFirst);
    print("  flip, one-page layout", g4.flip1, g4.ref1);
    print("  flip, eight-page layout", g4.flip8, g4.ref8);
    std::printf("  eight viewers hold %.1f MB\n", g4.mem8);
    std::printf("colour JPEG pages:\n");
    const Result jpeg = run(view, QStringLiteral("JPEG"), reps);
    print("  first page of 1000", jpeg.first, jpeg.refFirst);
    print("  flip, one-page layout", jpeg.flip1, jpeg.ref1);
    print("  flip, eight-page layout", jpeg.flip8, jpeg.ref8);
    std::printf("  eight viewers hold %.1f MB\n", jpeg.mem8);

    std::printf("GOAL first-show-g4-vs-decode %.2f <= 2.00\n", g4.first.median);
    std::printf("GOAL first-show-jpeg-vs-decode %.2f <= 2.00\n", jpeg.first.median);
    std::printf("GOAL flip1-g4-vs-decode %.2f <= 1.50\n", g4.flip1.median);
    std::printf("GOAL flip1-jpeg-vs-decode %.2f <= 1.50\n", jpeg.flip1.median);
    std::printf("GOAL flip8-g4-vs-decode %.2f <= 3.00\n", g4.flip8.median);
    std::printf("GOAL flip8-jpeg-vs-decode %.2f <= 3.00\n", jpeg.flip8.median);
    std::printf("GOAL memory8-colour-MB %.1f <= 150.0\n", jpeg.mem8);
    return 0;
}
