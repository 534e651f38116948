#pragma once
// Synthetic A4 pages at 300 dpi for the clean-up tests and the bench: a text
// block in Leptonica's built-in 10-point font (real glyphs, with the dots of
// "i" and full stops), two registration squares to measure the angle of the
// page, and the defects the operations remove.
#include "platform/imaging/pix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kavo::imaging::testpages {

constexpr int kWidth = 2480, kHeight = 3508, kDpi = 300;
// Where the text block and the registration squares lie.
constexpr int kTextLeft = 300, kTextTop = 420, kTextWidth = 1880;
constexpr int kMarkSize = 16, kMarkY = 300, kMarkX1 = 400, kMarkX2 = 2064;

inline std::string paragraph(int chars)
{
    static const char* words[] = {"archive", "volume",  "record", "index",  "file",   "page",   "minute",
                                  "i",       "council", "dated",  "in",     "its",    "list",   "of",
                                  "items.",  "public",  "this",   "signed", "clerk,", "entry.", "is"};
    std::string s;
    unsigned k = 7;
    while (int(s.size()) < chars) {
        k = k * 1103515245u + 12345u;
        s += words[(k >> 16) % (sizeof(words) / sizeof(words[0]))];
        s += ' ';
    }
    return s;
}

// A white 1-bit page with `chars` characters of text from kTextTop (about 110
// per line) and, with marks, the two registration squares.
inline PixPtr textPage(int chars = 4000, bool marks = true)
{
    PixPtr p = adopt(pixCreate(kWidth, kHeight, 1));
    pixSetResolution(p.get(), kDpi, kDpi);
    if (chars > 0) {
        L_BMF* bmf = bmfCreate(nullptr, 10);
        l_int32 overflow = 0;
        pixSetTextblock(p.get(), bmf, paragraph(chars).c_str(), 1, kTextLeft, kTextTop, kTextWidth, 0, &overflow);
        bmfDestroy(&bmf);
    }
    if (marks) {
        pixRasterop(p.get(), kMarkX1, kMarkY, kMarkSize, kMarkSize, PIX_SET, nullptr, 0, 0);
        pixRasterop(p.get(), kMarkX2, kMarkY, kMarkSize, kMarkSize, PIX_SET, nullptr, 0, 0);
    }
    return p;
}

// The 1-bit page as a grey scan: paper and ink levels, one pixel of blur.
inline PixPtr asGrey(PIX* bin, int paper = 232, int ink = 35)
{
    PixPtr g = adopt(pixConvert1To8(nullptr, bin, l_uint8(paper), l_uint8(ink)));
    PixPtr b = adopt(pixBlockconv(g.get(), 1, 1));
    pixCopyResolution(b.get(), bin);
    return b;
}

// The 1-bit page as a colour scan on tinted (yellowed) paper.
inline PixPtr asColour(PIX* bin)
{
    l_uint32 paper = 0, ink = 0;
    composeRGBPixel(238, 226, 188, &paper);
    composeRGBPixel(45, 40, 60, &ink);
    PixPtr c = adopt(pixConvert1To32(nullptr, bin, paper, ink));
    PixPtr b = adopt(pixBlockconv(c.get(), 1, 1));
    pixCopyResolution(b.get(), bin);
    return b;
}

// Adds scanner noise (normal, `sigma` levels) to a grey or colour page, in place.
inline void addNoise(PIX* p, double sigma, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> N(0, sigma);
    const int w = pixGetWidth(p), h = pixGetHeight(p), d = pixGetDepth(p), wpl = pixGetWpl(p);
    auto clampByte = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    for (int y = 0; y < h; ++y) {
        l_uint32* line = pixGetData(p) + y * wpl;
        for (int x = 0; x < w; ++x) {
            if (d == 8) {
                SET_DATA_BYTE(line, x, clampByte(GET_DATA_BYTE(line, x) + N(rng)));
            } else {
                l_int32 r, g, b;
                extractRGBValues(line[x], &r, &g, &b);
                const double n = N(rng);
                composeRGBPixel(clampByte(r + n), clampByte(g + n), clampByte(b + n), &line[x]);
            }
        }
    }
}

// Turns a page by `degrees` clockwise, corners white, size kept.
inline PixPtr turned(PIX* p, double degrees)
{
    const float rad = float(degrees * M_PI / 180.0);
    PixPtr r = pixGetDepth(p) == 1
                   ? adopt(pixRotateBySampling(p, pixGetWidth(p) / 2, pixGetHeight(p) / 2, rad, L_BRING_IN_WHITE))
                   : adopt(pixRotate(p, rad, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
    pixCopyResolution(r.get(), p);
    return r;
}

// Ink mask of any page: 1-bit as it is, else darker than 128.
inline PixPtr inkOf(PIX* p)
{
    if (pixGetDepth(p) == 1) return adopt(pixCopy(nullptr, p));
    PixPtr g = pixGetDepth(p) == 32 ? adopt(pixConvertRGBToLuminance(p)) : adopt(pixClone(p));
    return adopt(pixThresholdToBinary(g.get(), 128));
}

inline int countInk(PIX* p, BOX* region = nullptr)
{
    PixPtr ink = inkOf(p);
    l_int32 n = 0;
    if (region)
        pixCountPixelsInRect(ink.get(), region, &n, nullptr);
    else
        pixCountPixels(ink.get(), &n, nullptr);
    return n;
}

// Pixels whose ink differs between two pages of the same size, in a region.
inline int inkChanged(PIX* a, PIX* b, BOX* region = nullptr)
{
    PixPtr ia = inkOf(a), ib = inkOf(b);
    PixPtr x = adopt(pixXor(nullptr, ia.get(), ib.get()));
    l_int32 n = 0;
    if (region)
        pixCountPixelsInRect(x.get(), region, &n, nullptr);
    else
        pixCountPixels(x.get(), &n, nullptr);
    return n;
}

// The angle, in degrees, of the line through the two registration squares
// (0 when the page is straight); NaN when they cannot be found.
inline double markAngle(PIX* p)
{
    PixPtr ink = inkOf(p);
    PIXA* pixa = nullptr;
    BOXA* boxes = pixConnComp(ink.get(), &pixa, 8);
    std::vector<std::pair<double, double>> found;
    for (int i = 0; i < pixaGetCount(pixa); ++i) {
        l_int32 x, y, w, h;
        pixaGetBoxGeometry(pixa, i, &x, &y, &w, &h);
        if (w < kMarkSize - 4 || w > kMarkSize + 6 || h < kMarkSize - 4 || h > kMarkSize + 6) continue;
        PIX* c = pixaGetPix(pixa, i, L_CLONE);
        l_int32 cnt = 0;
        pixCountPixels(c, &cnt, nullptr);
        l_float32 cx = 0, cy = 0;
        pixCentroid(c, nullptr, nullptr, &cx, &cy);
        pixDestroy(&c);
        if (cnt < 0.8 * kMarkSize * kMarkSize) continue;
        found.emplace_back(x + cx, y + cy);
    }
    boxaDestroy(&boxes);
    pixaDestroy(&pixa);
    if (found.size() != 2) return std::nan("");
    auto a = found[0], b = found[1];
    if (a.first > b.first) std::swap(a, b);
    return std::atan2(b.second - a.second, b.first - a.first) * 180.0 / M_PI;
}

// Punches `n` solid discs of `radius` at (x, y_i), in place (1-bit).
inline void punch(PIX* bin, int x, const std::vector<int>& ys, int radius)
{
    for (int y : ys)
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (dx * dx + dy * dy <= radius * radius) pixSetPixel(bin, x + dx, y + dy, 1);
}

// Specks of 1 or 2 pixels at random places with nothing else within 4
// pixels, in place on a 1-bit page; returns where they are.
inline std::vector<std::pair<int, int>> sprinkle(PIX* bin, int count, unsigned seed = 5)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> X(10, kWidth - 12), Y(10, kHeight - 12), S(1, 2);
    std::vector<std::pair<int, int>> at;
    while (int(at.size()) < count) {
        const int x = X(rng), y = Y(rng), s = S(rng);
        BOX* b = boxCreate(x - 4, y - 4, s + 8, s + 8);
        l_int32 n = 0;
        pixCountPixelsInRect(bin, b, &n, nullptr);
        boxDestroy(&b);
        if (n) continue;
        pixRasterop(bin, x, y, s, s, PIX_SET, nullptr, 0, 0);
        at.emplace_back(x, y);
    }
    return at;
}

// A black frame on the sides given, in percent of the page (0: none), in place.
inline void frame(PIX* bin, double left, double top, double right, double bottom)
{
    const int l = int(kWidth * left / 100), t = int(kHeight * top / 100);
    const int r = int(kWidth * right / 100), b = int(kHeight * bottom / 100);
    pixRasterop(bin, 0, 0, l, kHeight, PIX_SET, nullptr, 0, 0);
    pixRasterop(bin, 0, 0, kWidth, t, PIX_SET, nullptr, 0, 0);
    pixRasterop(bin, kWidth - r, 0, r, kHeight, PIX_SET, nullptr, 0, 0);
    pixRasterop(bin, 0, kHeight - b, kWidth, b, PIX_SET, nullptr, 0, 0);
}

// A photo-like grey page: soft blobs of many sizes, no lines (drawn at a
// quarter of the size and scaled up).
inline PixPtr photoPage()
{
    const int w = kWidth / 4, h = kHeight / 4;
    PixPtr small = adopt(pixCreate(w, h, 8));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> U(0, 1);
    struct Blob { double x, y, r, v; };
    std::vector<Blob> blobs;
    for (int i = 0; i < 40; ++i) blobs.push_back({U(rng) * w, U(rng) * h, 20 + U(rng) * 125, -120 + U(rng) * 160});
    l_uint32* data = pixGetData(small.get());
    const int wpl = pixGetWpl(small.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 200;
            for (const auto& b : blobs) {
                const double d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.r * b.r);
                if (d2 < 9) v += b.v * std::exp(-d2);
            }
            SET_DATA_BYTE(data + y * wpl, x, std::clamp(int(v), 0, 255));
        }
    PixPtr p = adopt(pixScaleGrayLI(small.get(), 4.0f, 4.0f));
    pixSetResolution(p.get(), kDpi, kDpi);
    return p;
}

}  // namespace kavo::imaging::testpages
