// Sample A4 pages at 300 dpi as an archive scans them, made in memory: a
// typed page with a title, text lines in several sizes, a ruled table, a
// round stamp, a page number, speckle and a slight skew. textPage gives it
// as a 1-bit scan (G4 near 60-100 KB), greyPage and colourPage as grey and
// colour scans of the same page on tinted paper with scanner noise and a
// red stamp (colour JPEG near 2 MB at the program's default quality).
// Every page is the same for the same seed.
#pragma once

#include "platform/imaging/pix.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace kavo::bench {

inline constexpr int kPageW = 2480, kPageH = 3508, kPageDpi = 300;

namespace detail {

inline std::string words(std::mt19937& rng, int chars)
{
    static const char* const w[] = {"archive", "volume", "record", "index",  "file",    "page",  "minute", "the",
                                    "council", "dated",  "in",     "its",    "list",    "of",    "items.", "public",
                                    "this",    "signed", "clerk,", "entry.", "is",      "No.",   "1987",   "land",
                                    "deed",    "copy",   "office", "county", "survey,", "plan",  "and",    "to"};
    std::string s;
    while (int(s.size()) < chars) {
        s += w[rng() % (sizeof(w) / sizeof(w[0]))];
        s += ' ';
    }
    return s;
}

// Writes `text` in Leptonica's bitmap font of `points` (4..20), enlarged by
// `scale`, into the block at x, y of width `width`; returns the block's height.
inline int textBlock(PIX* page, const std::string& text, int points, double scale, int x, int y, int width)
{
    L_BMF* bmf = bmfCreate(nullptr, points);
    if (!bmf) return 0;
    const int w = int(width / scale);
    imaging::PixPtr block = imaging::adopt(pixCreate(w, int(kPageH / scale), 1));
    l_int32 overflow = 0;
    // The first line's baseline lies one line height below the top; the
    // wrap width keeps a margin for the last word's overhang.
    pixSetTextblock(block.get(), bmf, text.c_str(), 1, 0, bmf->lineheight, w * 9 / 10, 0, &overflow);
    bmfDestroy(&bmf);
    BOX* box = nullptr;
    pixClipToForeground(block.get(), nullptr, &box);
    if (!box) return 0;
    imaging::PixPtr cut = imaging::adopt(pixClipRectangle(block.get(), box, nullptr));
    boxDestroy(&box);
    imaging::PixPtr big = scale == 1.0 ? std::move(cut) : imaging::adopt(pixScale(cut.get(), float(scale), float(scale)));
    pixRasterop(page, x, y, pixGetWidth(big.get()), pixGetHeight(big.get()), PIX_SRC | PIX_DST, big.get(), 0, 0);
    return pixGetHeight(big.get());
}

inline void rect(PIX* page, int x, int y, int w, int h) { pixRasterop(page, x, y, w, h, PIX_SET, nullptr, 0, 0); }

// A round stamp: a double ring with a star and two lines of text inside.
inline imaging::PixPtr stamp(std::mt19937& rng)
{
    constexpr int kSize = 360, kR = 170;
    imaging::PixPtr s = imaging::adopt(pixCreate(kSize, kSize, 1));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double d = std::hypot(x - kSize / 2.0, y - kSize / 2.0);
            // Ink worn away here and there, as a stamp prints.
            if (((d > kR - 12 && d <= kR) || (d > kR - 24 && d <= kR - 19)) && rng() % 10 != 0)
                pixSetPixel(s.get(), x, y, 1);
        }
    for (int k = 0; k < 5; ++k) {  // a five-pointed star as five thick strokes
        const double a = -M_PI / 2 + k * 4 * M_PI / 5, b = -M_PI / 2 + (k + 1) * 4 * M_PI / 5;
        pixRenderLine(s.get(), int(kSize / 2 + 55 * std::cos(a)), int(kSize / 2 - 20 + 55 * std::sin(a)),
                      int(kSize / 2 + 55 * std::cos(b)), int(kSize / 2 - 20 + 55 * std::sin(b)), 7, L_SET_PIXELS);
    }
    textBlock(s.get(), "RECORDS", 12, 1.0, 112, 215, 260);
    textBlock(s.get(), "1987.04", 12, 1.0, 135, 255, 160);
    return s;
}

// The typed page before skew and speckle: its ink, and apart from it the
// stamp's ink.
struct Typed {
    imaging::PixPtr ink, stamp;
};

inline Typed typedPage(unsigned seed)
{
    std::mt19937 rng(seed);
    Typed t{imaging::adopt(pixCreate(kPageW, kPageH, 1)), imaging::adopt(pixCreate(kPageW, kPageH, 1))};
    PIX* p = t.ink.get();
    constexpr int kLeft = 260, kWidth = kPageW - 2 * kLeft, kBottom = kPageH - 260;
    int y = 230;
    y += textBlock(p, "RECORD OF THE COUNTY ARCHIVE", 20, 1.4, kLeft + 200, y, kWidth - 250) + 40;
    y += textBlock(p, "File " + std::to_string(100 + seed % 900) + ", volume " + std::to_string(1 + seed % 40), 16,
                   1.3, kLeft + 700, y, kWidth - 700) + 70;
    for (int para = 0; para < 2; ++para) y += textBlock(p, words(rng, 420 + int(rng() % 160)), 12, 1.2, kLeft, y, kWidth) + 40;
    // A ruled table: a header row in a larger size, then rows of small text.
    constexpr int kCols = 5, kRowH = 64;
    const int colW[kCols] = {160, 720, 380, 320, kWidth - 1580};
    const int top = y + 20;
    const int rows = std::clamp((kBottom - 760 - top) / kRowH, 4, 16);
    for (int r = 0; r <= rows; ++r) rect(p, kLeft, top + r * kRowH, kWidth, r <= 1 ? 5 : 3);
    for (int c = 0, x = kLeft; c <= kCols; x += c < kCols ? colW[c] : 0, ++c)
        rect(p, std::min(x, kLeft + kWidth - 5), top, c == 0 || c == kCols ? 5 : 3, rows * kRowH + 3);
    static const char* const heads[kCols] = {"No.", "Title", "Date", "Pages", "Remarks"};
    for (int r = 0; r < rows; ++r)
        for (int c = 0, x = kLeft; c < kCols; x += colW[c], ++c) {
            const std::string cell = r == 0   ? heads[c]
                                     : c == 0 ? std::to_string(r)
                                     : c == 2 ? std::to_string(1960 + rng() % 60) + "-0" + std::to_string(1 + rng() % 9)
                                     : c == 3 ? std::to_string(1 + rng() % 300)
                                              : words(rng, c == 1 ? 26 : 12);
            textBlock(p, cell.substr(0, c == 1 ? 26 : 12), r == 0 ? 14 : 10, 1.2, x + 14, top + r * kRowH + 18,
                      colW[c] - 20);
        }
    y = top + rows * kRowH + 50;
    y += textBlock(p, words(rng, 360), 10, 1.2, kLeft, y, kWidth) + 60;
    textBlock(p, "Signed by the clerk of the records office", 12, 1.2, kLeft + 1100, y, kWidth - 1100);
    // The stamp half over the signature line, and the page number.
    imaging::PixPtr s = stamp(rng);
    const int sx = kLeft + 1350, sy = std::min(y - 160, kBottom - 380);
    pixRasterop(t.stamp.get(), sx, sy, pixGetWidth(s.get()), pixGetHeight(s.get()), PIX_SRC, s.get(), 0, 0);
    textBlock(p, "- " + std::to_string(1 + seed % 300) + " -", 12, 1.2, kPageW / 2 - 60, kBottom + 60, 300);
    return t;
}

inline double skewDegrees(unsigned seed) { return (seed % 2 ? 1 : -1) * (0.3 + 0.1 * (seed % 5)); }

inline imaging::PixPtr skewed(PIX* p, double degrees)
{
    const float rad = float(degrees * M_PI / 180.0);
    imaging::PixPtr r =
        pixGetDepth(p) == 1
            ? imaging::adopt(pixRotateBySampling(p, pixGetWidth(p) / 2, pixGetHeight(p) / 2, rad, L_BRING_IN_WHITE))
            : imaging::adopt(pixRotate(p, rad, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
    return r;
}

// Dust on the glass: small dots of one to three pixels across.
inline void speckle(PIX* p, unsigned seed, int count)
{
    std::mt19937 rng(seed * 31 + 5);
    for (int i = 0; i < count; ++i) {
        const int s = 1 + int(rng() % 3);
        rect(p, 40 + int(rng() % (kPageW - 80)), 40 + int(rng() % (kPageH - 80)), s, s);
    }
}

// Scanned strokes have ragged edges: about one in eight paper pixels
// that touch ink become ink.
inline void raggedEdges(PIX* p, unsigned seed)
{
    imaging::PixPtr edge = imaging::adopt(pixDilateBrick(nullptr, p, 3, 3));
    pixXor(edge.get(), edge.get(), p);
    std::minstd_rand rng(seed * 13 + 1);
    l_uint32* e = pixGetData(edge.get());
    const size_t words = size_t(pixGetWpl(edge.get())) * size_t(pixGetHeight(edge.get()));
    const auto bits = [&] { return l_uint32(rng()) ^ (l_uint32(rng()) << 16); };
    for (size_t i = 0; i < words; ++i)
        if (e[i]) e[i] &= bits() & bits() & bits();
    pixOr(p, p, edge.get());
}

}  // namespace detail

// The typed page as a 1-bit scan.
inline imaging::PixPtr textPage(unsigned seed = 1)
{
    detail::Typed t = detail::typedPage(seed);
    pixOr(t.ink.get(), t.ink.get(), t.stamp.get());
    imaging::PixPtr s = detail::skewed(t.ink.get(), detail::skewDegrees(seed));
    detail::raggedEdges(s.get(), seed);
    detail::speckle(s.get(), seed, 400);
    pixSetResolution(s.get(), kPageDpi, kPageDpi);
    return s;
}

// The typed page as a colour scan: yellowed paper, dark blue-black ink with
// one pixel of blur, a red stamp, scanner noise.
inline imaging::PixPtr colourPage(unsigned seed = 1)
{
    detail::Typed t = detail::typedPage(seed);
    const double angle = detail::skewDegrees(seed);
    imaging::PixPtr ink = detail::skewed(t.ink.get(), angle), stamp = detail::skewed(t.stamp.get(), angle);
    detail::speckle(ink.get(), seed, 400);
    // Each pixel mixes paper and ink by the share of ink in its 3x3
    // neighbourhood (the scanner's blur), stamp ink red; plus scanner noise,
    // with the paper's shade drifting slowly across the page.
    const auto coverage = [](PIX* mask) {
        imaging::PixPtr levels = imaging::adopt(pixConvert1To8(nullptr, mask, 0, 255));
        return imaging::adopt(pixBlockconvGray(levels.get(), nullptr, 1, 1));
    };
    imaging::PixPtr inkShare = coverage(ink.get()), stampShare = coverage(stamp.get());
    imaging::PixPtr page = imaging::adopt(pixCreate(kPageW, kPageH, 32));
    constexpr int kPaper[3] = {236, 228, 200}, kInk[3] = {40, 38, 52}, kRed[3] = {196, 44, 40};
    std::minstd_rand rng(seed * 7 + 3);
    for (int y = 0; y < kPageH; ++y) {
        l_uint32* line = pixGetData(page.get()) + size_t(y) * size_t(pixGetWpl(page.get()));
        const l_uint32* inkLine = pixGetData(inkShare.get()) + size_t(y) * size_t(pixGetWpl(inkShare.get()));
        const l_uint32* stampLine = pixGetData(stampShare.get()) + size_t(y) * size_t(pixGetWpl(stampShare.get()));
        const int drift = (y * 12) / kPageH;
        for (int x = 0; x < kPageW; ++x) {
            const int inked = int(GET_DATA_BYTE(inkLine, x)), stamped = int(GET_DATA_BYTE(stampLine, x));
            // Roughly normal noise: the sum of three uniform draws.
            const int n = int(rng() % 7) + int(rng() % 7) + int(rng() % 7) - 9 - drift + (x * 6) / kPageW;
            int rgb[3];
            for (int k = 0; k < 3; ++k) {
                const int v = (kPaper[k] * (255 - inked) + kInk[k] * inked) / 255;
                rgb[k] = std::clamp((v * (255 - stamped) + kRed[k] * stamped) / 255 + n, 0, 255);
            }
            composeRGBPixel(rgb[0], rgb[1], rgb[2], &line[x]);
        }
    }
    pixSetResolution(page.get(), kPageDpi, kPageDpi);
    return page;
}

// The colour scan in grey.
inline imaging::PixPtr greyPage(unsigned seed = 1)
{
    imaging::PixPtr c = colourPage(seed);
    imaging::PixPtr g = imaging::adopt(pixConvertRGBToLuminance(c.get()));
    pixSetResolution(g.get(), kPageDpi, kPageDpi);
    return g;
}

}  // namespace kavo::bench
