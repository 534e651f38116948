// Page view speed and memory, offscreen: a 1000-page document of the sample
// A4 pages at 300 dpi (1-bit G4 and colour JPEG TIFF), each figure beside
// the bare decode of the same pages measured in the same run, in turn (the
// order changes every round):
//
//   first-show:  LoadImage of the 1000-page document, page 1 shown and painted
//                vs the bare decode of page 1                       goal <= 2x
//   flip-1:      SelectPage of the next page in the one-page layout, painted
//                vs the bare decode of that page                    goal <= 1.5x
//   flip-8:      SelectPage of the next group in the eight-page layout, painted
//                vs the bare decode of the same eight pages, made
//                together as the view makes them (this thread and
//                the shared thread pool)                            goal <= 1.5x
//   memory-8:    bytes the eight viewers hold with colour pages     goal < 150 MB
//
// The bare decode is what a plain libtiff/libjpeg program does to show a
// page: the file opened with libtiff; a G4 page's strips decoded at full
// size; a JPEG page's coded strip decoded by libjpeg at the reduction the
// view shows it at (1/2, 1/4 or 1/8, with the view's decoder settings).
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "imageview/image_view.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"
#include "platform/viewer/image_viewer.h"

#include "interleaved.h"
#include "sample_pages.h"

#include <tiffio.h>
#include <jpeglib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWindow>

#include <algorithm>
#include <csetjmp>
#include <memory>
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


struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// The coded strip of a JPEG page decoded by libjpeg at 1/denominator, into
// 32-bit rows as the view's screen copy.
bool bareJpegDecode(TIFF* tif, int denominator)
{
    uint64_t* sizes = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes)) return false;
    std::vector<unsigned char> strip(static_cast<size_t>(sizes[0]));
    if (TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size())) < 0) return false;
    jpeg_decompress_struct d{};
    JpegFailure failure{};
    d.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
    std::vector<unsigned char> rows;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    uint32_t tableBytes = 0;
    void* tables = nullptr;
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tableBytes, &tables) && tableBytes > 0) {
        jpeg_mem_src(&d, static_cast<unsigned char*>(tables), tableBytes);
        jpeg_read_header(&d, FALSE);
    }
    jpeg_mem_src(&d, strip.data(), strip.size());
    jpeg_read_header(&d, TRUE);
    const bool colour = d.num_components == 3;
    d.out_color_space = colour ? JCS_EXT_BGRX : JCS_GRAYSCALE;
    d.scale_num = 1;
    d.scale_denom = unsigned(denominator);
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    const size_t stride = size_t(d.output_width) * (colour ? 4 : 1);
    rows.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = rows.data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

// Every strip of a page decoded at full size by libtiff.
bool bareFullDecode(TIFF* tif)
{
    std::vector<unsigned char> pixels(size_t(TIFFStripSize(tif)) * TIFFNumberOfStrips(tif));
    tmsize_t at = 0;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(tif, s, pixels.data() + at, TIFFStripSize(tif));
        if (n < 0) return false;
        at += n;
    }
    return true;
}

// A page file shown by a plain program: opened with libtiff; JPEG decoded
// at 1/denominator, anything else at full size.
void bareDecode(const QString& file, int denominator)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    uint16_t compression = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool ok = tif && (compression == COMPRESSION_JPEG && denominator > 1 ? bareJpegDecode(tif, denominator)
                                                                               : bareFullDecode(tif));
    if (tif) TIFFClose(tif);
    if (!ok) std::fprintf(stderr, "bare decode of %s failed\n", qPrintable(file));
}

// Pages decoded together as the view makes its screen copies: the first on
// this thread, the others on the shared thread pool.
void bareDecodeGroup(const std::vector<QString>& files, int denominator)
{
    std::vector<std::unique_ptr<QSemaphore>> done;
    for (size_t i = 1; i < files.size(); ++i) {
        done.push_back(std::make_unique<QSemaphore>());
        QSemaphore* signal = done.back().get();
        const QString file = files[i];
        QThreadPool::globalInstance()->start([file, denominator, signal] {
            bareDecode(file, denominator);
            signal->release();
        });
    }
    if (!files.empty()) bareDecode(files[0], denominator);
    for (auto& d : done) d->acquire();
}

QString pageFile(ImageView& view, int p) { return GetPageImagePath(view.Document()->DocName(), view.Document()->GetPage(p)); }

// The reduction the viewer's screen copy is decoded at (libjpeg: up to 8).
int viewerReduction(ImageView& view, int index)
{
    return std::min(8, imaging::displayReduction(std::min(view.ImgView(index)->ViewZoom(), 1.0)));
}

void show(ImageView& view) { view.repaint(); }

// Every viewer in use holds the screen copy of its page: the figure painted
// its pages, decode included. A figure that did not is no measurement.
void checkPainted(ImageView& view, int viewers)
{
    for (int i = 0; i < viewers; ++i) {
        const ImageViewer* v = view.ImgView(i);
        if (!v->Tag.isEmpty() && v->displayBytes() == 0) {
            std::fprintf(stderr, "viewer %d was not painted: no measurement\n", i);
            std::exit(1);
        }
    }
}

struct Result {
    bench::Comparison first, flip1, flip8;
    int reduction1 = 1, reduction8 = 1;
    double mem8 = 0;
};

// One round of a figure and its reference in turn (the reference first in
// odd rounds).
void measureRound(bench::Comparison& c, int round, const std::function<void()>& figure,
                  const std::function<void()>& reference)
{
    double f = 0, r = 0;
    if (round % 2) r = bench::timed(reference);
    f = bench::timed(figure);
    if (round % 2 == 0) r = bench::timed(reference);
    c.figure.values.push_back(f);
    c.reference.values.push_back(r);
    c.ratio.values.push_back(r > 0 ? f / r : 0);
}

Result run(ImageView& view, const QString& doc, int reps)
{
    Result r;
    // Warm the file cache and the code once.
    view.setViewMode(1);
    view.LoadImage(doc, 1);
    show(view);
    r.reduction1 = viewerReduction(view, 0);
    bareDecode(pageFile(view, 1), r.reduction1);
    for (int i = 0; i < reps; ++i)
        measureRound(
            r.first, i,
            [&] {
                view.LoadImage(doc, 1);
                show(view);
            },
            [&] { bareDecode(pageFile(view, 1), r.reduction1); });
    checkPainted(view, 1);
    for (int i = 0; i < reps * 2; ++i) {
        const int p = 2 + i;
        measureRound(
            r.flip1, i,
            [&] {
                view.SelectPage(int16_t(p));
                show(view);
            },
            [&] { bareDecode(pageFile(view, p), r.reduction1); });
        checkPainted(view, 1);
    }
    view.setViewMode(8);
    view.SelectPage(1);
    show(view);
    r.reduction8 = viewerReduction(view, 0);
    for (int i = 0; i < reps * 2; ++i) {
        const int p = 9 + 8 * i;
        std::vector<QString> group;
        for (int k = 0; k < 8; ++k) group.push_back(pageFile(view, p + k));
        measureRound(
            r.flip8, i,
            [&] {
                view.SelectPage(int16_t(p));
                show(view);
            },
            [&] { bareDecodeGroup(group, r.reduction8); });
        checkPainted(view, 8);
    }
    size_t held = 0;
    for (int i = 0; i < 8; ++i) held += view.ImgView(i)->heldBytes();
    r.mem8 = double(held) / (1024.0 * 1024.0);
    view.setViewMode(1);
    return r;
}

void print(const char* kind, const Result& r)
{
    std::printf("%s pages (JPEG decoded at 1/%d in the one-page layout, 1/%d in the eight-page layout):\n", kind,
                r.reduction1, r.reduction8);
    bench::printRatio("  first page of 1000", r.first);
    bench::printRatio("  flip, one-page layout", r.flip1);
    bench::printRatio("  flip, eight-page layout", r.flip8);
    std::printf("  eight viewers hold %.1f MB\n", r.mem8);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    TIFFSetWarningHandler(nullptr);
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    app().RootPath = dir.filePath(QStringLiteral("Batchs/B1"));
    QDir().mkpath(app().RootPath);
    // Rounds: a flip takes some tens of milliseconds, so many rounds are cheap
    // and keep the median steady on a loaded machine.
    const int reps = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;

    std::printf("making two documents of %d A4 pages at 300 dpi...\n", kPages);
    makeDocument(QStringLiteral("G4"), false);
    makeDocument(QStringLiteral("JPEG"), true);

    ImageView view;
    view.resize(1280, 900);
    view.show();
    // Painting needs the window on the (offscreen) screen.
    for (int i = 0; i < 1000 && !(view.windowHandle() && view.windowHandle()->isExposed()); ++i) {
        qapp.processEvents();
        QThread::msleep(1);
    }
    if (!view.windowHandle() || !view.windowHandle()->isExposed()) {
        std::fprintf(stderr, "the view's window was never shown\n");
        return 1;
    }

    const Result g4 = run(view, QStringLiteral("G4"), reps);
    print("1-bit G4", g4);
    const Result jpeg = run(view, QStringLiteral("JPEG"), reps);
    print("colour JPEG", jpeg);

    kavo::bench::printLoad();
    bench::printGoal("first-show-g4-vs-decode", g4.first.ratio.median(), "<=", 2.0);
    bench::printGoal("first-show-jpeg-vs-decode", jpeg.first.ratio.median(), "<=", 2.0);
    bench::printGoal("flip1-g4-vs-decode", g4.flip1.ratio.median(), "<=", 1.5);
    bench::printGoal("flip1-jpeg-vs-decode", jpeg.flip1.ratio.median(), "<=", 1.5);
    bench::printGoal("flip8-g4-vs-decode", g4.flip8.ratio.median(), "<=", 1.5);
    bench::printGoal("flip8-jpeg-vs-decode", jpeg.flip8.ratio.median(), "<=", 1.5);
    bench::printGoal("memory8-colour-MB", jpeg.mem8, "<=", 150);
    return 0;
}
