// Speed of the clean-up operations on an A4 page at 300 dpi (the sample
// typed page with a black frame from the scanner's lid and three punched
// holes), as a 1-bit, a grey and a colour scan, and of the scan-time chain
// (blank test, border, deskew, save), once over the plain functions with a
// bare libtiff save and once on image controls with the page save of the
// program. Every figure is timed in turn with a bare libtiff save of the
// same page, round after round: the median time is printed with its spread
// and its ratio to the save (x_save).
// Goals, single thread: every 1-bit operation <= 30 ms (brightness, contrast,
// background fade and sharpening leave a 1-bit page as it is and are measured
// on grey and colour pages instead: <= 60 ms grey, <= 150 ms colour), colour
// deskew <= 300 ms, the 1-bit scan-time chain <= 100 ms per page (one GOAL
// line each). Black and white (ConvertBitDepth to 1 bit, both methods, grey
// and colour pages), which measures every pixel against its own background,
// takes at most 1.5 times as long as leptonica's global Otsu threshold of the
// same page (pixOtsuAdaptiveThreshold over one tile, after the same grey
// conversion), timed in turn with it. Sauvola's threshold (window 25) and a
// bare histogram Otsu (histogram, split, threshold) are timed beside Otsu,
// for reading.
#include "../tests/platform/cleanup_pages.h"
#include "foundation/images/image_process.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/image_control.h"

#include <QFile>
#include "interleaved.h"
#include "sample_pages.h"
#include "thresholds.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kavo::imaging;
using namespace kavo::imaging::cleanup;
namespace tp = kavo::imaging::testpages;

namespace {

// The pages, made once: the sample page with a lid frame of 3 % and three
// punched holes on the left, as 1-bit, grey and colour scans.
struct Pages {
    PixPtr bitonal, grey, colour;
    Pages()
    {
        PixPtr defects = adopt(pixCreate(tp::kWidth, tp::kHeight, 1));
        tp::punch(defects.get(), 120, {877, 1754, 2631}, 36);
        tp::frame(defects.get(), 3, 2, 3, 2);
        bitonal = kavo::bench::textPage(5);
        pixOr(bitonal.get(), bitonal.get(), defects.get());
        grey = kavo::bench::greyPage(5);
        pixPaintThroughMask(grey.get(), defects.get(), 0, 0, 0x20);
        colour = kavo::bench::colourPage(5);
        pixPaintThroughMask(colour.get(), defects.get(), 0, 0, 0x20202000);
    }
};
const Pages& pages()
{
    static const Pages p;
    return p;
}

// Writes a page as a one-page TIFF with libtiff: G4 for 1-bit, JPEG (quality
// 80) for grey and colour, with its resolution.
bool saveTiff(PIX* pix, const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), d = pixGetDepth(pix);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(pixGetXRes(pix)));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(pixGetYRes(pix)));
    bool ok = true;
    if (d == 1) {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        const int bytes = (w + 7) / 8;
        std::vector<unsigned char> row(bytes);
        for (int y = 0; y < h && ok; ++y) {
            const l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
            for (int i = 0; i < bytes; ++i) row[i] = GET_DATA_BYTE(line, i);
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    } else if (d == 8) {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 80);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<unsigned char> row(static_cast<size_t>(w));
        for (int y = 0; y < h && ok; ++y) {
            const l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
            for (int x = 0; x < w; ++x) row[size_t(x)] = GET_DATA_BYTE(line, x);
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    } else {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 80);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<unsigned char> row(size_t(w) * 3);
        for (int y = 0; y < h && ok; ++y) {
            const l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
            for (int x = 0; x < w; ++x) {
                l_int32 r, g, b;
                extractRGBValues(line[x], &r, &g, &b);
                row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
            }
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

std::string scratch(const char* what) { return "/tmp/kavo_bench_" + std::to_string(getpid()) + "_" + what + ".tif"; }

// The blank test as the page routine runs it: to 1 bit by one threshold,
// the margins cut, the test.
bool isBlankPage(PIX* page)
{
    PixPtr bin = pixGetDepth(page) == 1 ? adopt(pixClone(page)) : ConvertBitDepth(page, 1, 1, 0);
    BOX* b = boxCreate(50, 50, pixGetWidth(bin.get()) - 300, pixGetHeight(bin.get()) - 300);
    PixPtr cut = adopt(pixClipRectangle(bin.get(), b, nullptr));
    boxDestroy(&b);
    return DetectBlankPage(cut.get(), 5, 20, 5, false).value_or(false);
}

using Op = std::function<PixPtr(PIX*)>;

struct Entry {
    const char* name;
    bool bitonal, grey, colour;
    Op op;
    // Goals in seconds on grey and colour pages (0: none).
    double greyLimit = 0, colourLimit = 0;
};

const std::vector<Entry>& operations()
{
    static const std::vector<Entry> ops = {
        {"StraightenImage(0)", false, false, true, [](PIX* p) { return StraightenImage(p, 0); }},
        {"StraightenBitonal(0.2,50,white,False,80)", true, false, false, [](PIX* p) { return StraightenBitonal(p, 0.2, 50, 0xFFFFFF, false, 80); }},
        {"RemoveBlackBorder(0.3,1)", false, false, true, [](PIX* p) { return RemoveBlackBorder(p, 0.3f, 1); }},
        {"RemoveBlackBorder(0.9,2)", false, false, true, [](PIX* p) { return RemoveBlackBorder(p, 0.9f, 2); }},
        {"RemoveBlackBorderBitonal()", true, false, false, [](PIX* p) { return RemoveBlackBorderBitonal(p); }},
        {"RemoveSpecks()", false, false, true, [](PIX* p) { return RemoveSpecks(p); }},
        {"RemoveSpecksBitonal(2,2)", true, false, false, [](PIX* p) { return RemoveSpecksBitonal(p, 2, 2); }},
        {"RemoveHoles(left sixth,100,10000,80)", true, false, false, [](PIX* p) { return RemoveHoles(p, 0, 0, 413, 3508, 100, 10000, 80); }},
        {"RemoveHoles(whole page,100,10000,80)", true, false, false, [](PIX* p) { return RemoveHoles(p, 0, 0, 0, 0, 100, 10000, 80); }},
        {"DetectBlankPage as IsBlankPage", true, false, true, [](PIX* p) { isBlankPage(p); return adopt(pixClone(p)); }},
        {"ChangeBrightness(20)", false, true, true, [](PIX* p) { return ChangeBrightness(p, 20); }, 0.060, 0.150},
        {"ChangeContrast(20)", false, true, true, [](PIX* p) { return ChangeContrast(p, 20); }, 0.060, 0.150},
        {"ChangeTextDarkness(1.7)", true, false, true, [](PIX* p) { return ChangeTextDarkness(p, 1.7f); }},
        {"FadeBackground(1,100,100,100)", false, true, true, [](PIX* p) { return FadeBackground(p, 1, 100, 100, 100); }, 0.060, 0.150},
        {"RemoveBackground(page set)", true, false, true, [](PIX* p) { return pixGetDepth(p) == 1 ? RemoveBackground(p, 0, 86, 126, 0, 3, 48, 163, 1) : RemoveBackground(p, 1, 0, 0, 0, 1, 255, 163, 2); }},
        {"SharpenText(4,0)", false, true, true, [](PIX* p) { return SharpenText(p, 4, 0); }, 0.060, 0.150},
        {"SmoothText(4,0)", true, false, true, [](PIX* p) { return SmoothText(p, 4, 0); }},
        {"CleanArea(500x500 band,40,0,90,1)", true, false, true, [](PIX* p) { return CleanArea(p, 1000, 1000, 500, 500, 40, 0, 90, 1); }},
        {"ConvertBitDepth(1,0,0)", true, false, true, [](PIX* p) { return ConvertBitDepth(p, 1, 0, 0); }},
        {"ConvertBitDepth(1,1,0)", false, false, true, [](PIX* p) { return ConvertBitDepth(p, 1, 1, 0); }},
        {"AdjustTextDarkness(180,185)", true, false, false, [](PIX* p) { return AdjustTextDarkness(p, 180, 185, false, false); }},
        {"CleanBlobs(left quarter,200,1000,50)", true, false, false, [](PIX* p) { return CleanBlobs(p, 0, 0, 620, 3508, 200, 1000, 50); }},
        {"CleanLines(50,20,1,20,10.0)", true, false, false, [](PIX* p) { return CleanLines(p, 50, 20, 1, 20, 10.0); }},
    };
    return ops;
}

// The scan-time chain of one page: blank test on a copy, border, deskew, save.
void chain(PIX* page, const std::string& path)
{
    const bool bitonal = pixGetDepth(page) == 1;
    if (isBlankPage(page)) std::fprintf(stderr, "page taken for blank\n");
    PixPtr clean = bitonal ? RemoveBlackBorderBitonal(page) : RemoveBlackBorder(page, 0.3f, 1);
    PixPtr straight = bitonal ? StraightenBitonal(clean.get(), 0.2, 50, 0xFFFFFF, false, 80)
                              : StraightenImage(clean.get(), 0);
    if (!straight || !saveTiff(straight.get(), path)) std::fprintf(stderr, "chain failed\n");
}

// The same chain as the scan control runs it, on image controls: the page
// in the view control, a copy tested in a scratch control, the save through
// SaveImageEx (G4 TIFF for 1 bit, JPEG TIFF for colour).
void chainOnControls(const Image& scanned, const QString& path)
{
    static ImageControl view, crop;
    const bool bitonal = scanned.depth() == 1;
    view.sethDIB(scanned);
    crop.setPicture(view.Picture());
    if (crop.BitsPerPixel() != 1) crop.ConvertBitDepth(1, 1, 0);
    crop.CropRect(50, 50, crop.PixelWidth() - 300, crop.PixelHeight() - 300);
    crop.DetectBlankPage(5, 20, 5, false);
    if (crop.IsBlankResult()) std::fprintf(stderr, "page taken for blank\n");
    crop.setPicture(Image());
    if (bitonal) {
        view.RemoveBlackBorderBitonal();
        view.StraightenBitonal(0.2, 50, 0xFFFFFF, false, 80);
    } else {
        view.RemoveBlackBorder(0.3f, 1);
        view.StraightenImage(0);
    }
    if (!kavo::SaveImageEx(view, path, true, false)) std::fprintf(stderr, "save failed\n");
}

// A name as one word for a GOAL line.
std::string goalName(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '.';
        if (keep)
            out += c;
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    setMsgSeverity(L_SEVERITY_WARNING);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("A4 300 dpi, %d rounds; each figure beside a bare libtiff save of the same page (x_save)\n", rounds);
    std::vector<std::tuple<std::string, double, double>> goals;  // name, median seconds, limit seconds
    const std::string savePath = scratch("ref");
    const auto measure = [&](const std::string& name, PIX* page, const std::function<void()>& figure, double limit) {
        const kavo::bench::Comparison c = kavo::bench::interleave(rounds, figure, [&] { saveTiff(page, savePath); });
        std::printf("%-48s median %8.1f ms  low %8.1f  high %8.1f  spread %5.1f%%  x_save %5.2f\n", name.c_str(),
                    c.figure.median() * 1000, c.figure.low() * 1000, c.figure.high() * 1000,
                    c.figure.spreadPercent(), c.ratio.median());
        if (limit > 0) goals.emplace_back(goalName(name) + "-ms", c.figure.median(), limit);
    };
    for (const Entry& e : operations()) {
        if (e.bitonal)
            measure(std::string("1bit/") + e.name, pages().bitonal.get(), [&] { e.op(pages().bitonal.get()); },
                    0.030);
        if (e.grey)
            measure(std::string("grey/") + e.name, pages().grey.get(), [&] { e.op(pages().grey.get()); }, e.greyLimit);
        if (e.colour)
            measure(std::string("colour/") + e.name, pages().colour.get(), [&] { e.op(pages().colour.get()); },
                    std::string(e.name) == "StraightenImage(0)" ? 0.300 : e.colourLimit);
    }
    const std::string chainPath = scratch("chain");
    measure("chain/1bit", pages().bitonal.get(), [&] { chain(pages().bitonal.get(), chainPath); }, 0.100);
    measure("chain/colour", pages().colour.get(), [&] { chain(pages().colour.get(), chainPath); }, 0);
    const QString controlPath = QString::fromStdString(scratch("controls"));
    const Image bitonal(clonePixels(pages().bitonal.get())), colour(clonePixels(pages().colour.get()));
    measure("chain-on-controls/1bit", pages().bitonal.get(), [&] { chainOnControls(bitonal, controlPath); }, 0.100);
    measure("chain-on-controls/colour", pages().colour.get(), [&] { chainOnControls(colour, controlPath); }, 0);
    std::remove(savePath.c_str());
    std::remove(chainPath.c_str());
    QFile::remove(controlPath);

    // Black and white against leptonica's global Otsu of the same page.
    std::vector<std::pair<std::string, double>> ratios;  // name, median ratio
    const int bwRounds = std::max(rounds, 15);
    for (int method : {0, 1})
        for (PIX* page : {pages().grey.get(), pages().colour.get()}) {
            const std::string name = std::string("bw-method") + std::to_string(method) +
                                     (pixGetDepth(page) == 8 ? "-grey" : "-colour") + "-vs-otsu";
            const kavo::bench::Comparison c = kavo::bench::interleave(
                bwRounds, [&] { ConvertBitDepth(page, 1, int32_t(method), 0); }, [&] { kavo::bench::otsuBitonal(page); });
            kavo::bench::printRatio(name, c);
            ratios.emplace_back(name, c.ratio.median());
        }
    // Beside leptonica's global Otsu, for reading: a bare histogram Otsu and Sauvola.
    for (PIX* page : {pages().grey.get(), pages().colour.get()}) {
        const std::string kind = pixGetDepth(page) == 8 ? "grey" : "colour";
        kavo::bench::printRatio("bare-otsu-" + kind + "-vs-otsu",
                                kavo::bench::interleave(rounds, [&] { kavo::bench::bareOtsuBitonal(page); }, [&] { kavo::bench::otsuBitonal(page); }));
        for (const float k : {0.35f, 0.2f})
            kavo::bench::printRatio("sauvola-" + std::to_string(k).substr(0, 4) + "-" + kind + "-vs-otsu",
                                    kavo::bench::interleave(std::min(rounds, 5), [&] { kavo::bench::sauvolaBitonal(page, k); },
                                                            [&] { kavo::bench::otsuBitonal(page); }));
    }

    kavo::bench::printLoad();
    for (const auto& [name, seconds, limit] : goals) kavo::bench::printGoal(name, seconds * 1000, "<=", limit * 1000);
    for (const auto& [name, ratio] : ratios) kavo::bench::printGoal(name, ratio, "<=", 1.5);
    return 0;
}
