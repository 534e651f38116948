// Rotation of grey and colour pages about their centre by area mapping.
//
// Each new pixel is the area-weighted mean of the four source pixels it
// covers, on a 16 x 16 sub-pixel grid, exactly as Leptonica's
// pixRotateAMGray / pixRotateAMColor compute it (the same single-precision
// source positions, the same integer weights and rounding), so the pages are
// equal to theirs. It is faster because the source positions are computed a
// row at a time from per-column products, and the red and blue channels of a
// colour pixel are weighted together in one 32-bit word (each channel's sum
// stays below 2^16, so the two never mix).
#include "platform/imaging/cleanup/detail.h"

#include <cmath>
#include <vector>

namespace kavo::imaging::cleanup::detail {

namespace {

// Row loops of a fixed length, which the compiler turns into vector instructions.
constexpr int kBlock = 16;

// Sub-pixel source positions (16ths) of one row of new pixels: x = across[j] - p, y = q + down[j].
void positions(const float* __restrict across, const float* __restrict down, float p, float q,
               int* __restrict xs, int* __restrict ys, int w)
{
    int j = 0;
    for (; j + kBlock <= w; j += kBlock)
        for (int k = 0; k < kBlock; ++k) {
            xs[j + k] = int(across[j + k] - p);
            ys[j + k] = int(q + down[j + k]);
        }
    for (; j < w; ++j) {
        xs[j] = int(across[j] - p);
        ys[j] = int(q + down[j]);
    }
}

inline l_uint32 weighColour(const l_uint32* s0, const l_uint32* s1, int xp, int xf, int yf)
{
    const l_uint32 w00 = (16 - xf) * (16 - yf), w10 = xf * (16 - yf), w01 = (16 - xf) * yf, w11 = xf * yf;
    const l_uint32 a = s0[xp], b = s0[xp + 1], c = s1[xp], e = s1[xp + 1];
    constexpr l_uint32 kRedBlue = 0x00ff00ff;
    // Red in bits 16..31 and blue in bits 0..15 of one sum, green in another.
    const l_uint32 rb = w00 * ((a >> 8) & kRedBlue) + w10 * ((b >> 8) & kRedBlue) + w01 * ((c >> 8) & kRedBlue) +
                        w11 * ((e >> 8) & kRedBlue) + 0x00800080;
    const l_uint32 g = w00 * ((a >> 16) & 0xff) + w10 * ((b >> 16) & 0xff) + w01 * ((c >> 16) & 0xff) +
                       w11 * ((e >> 16) & 0xff) + 128;
    return ((rb >> 8) & kRedBlue) << 8 | ((g >> 8) & 0xff) << 16;
}

inline int weighGrey(const l_uint32* s0, const l_uint32* s1, int xp, int xf, int yf)
{
    const int v = (16 - xf) * (16 - yf) * int(GET_DATA_BYTE(s0, xp)) + xf * (16 - yf) * int(GET_DATA_BYTE(s0, xp + 1)) +
                  (16 - xf) * yf * int(GET_DATA_BYTE(s1, xp)) + xf * yf * int(GET_DATA_BYTE(s1, xp + 1));
    return (v + 128) / 256;
}

}  // namespace

PixPtr rotateAreaMap(PIX* page, float angle, bool white)
{
    const int d = pixGetDepth(page);
    if ((d != 8 && d != 32) || pixGetColormap(page) || (d == 32 && pixGetSpp(page) == 4)) return nullptr;
    if (std::fabs(angle) < 0.001f) return adopt(pixCopy(nullptr, page));  // too small to turn, as Leptonica has it
    const int w = pixGetWidth(page), h = pixGetHeight(page);
    PixPtr out = adopt(pixCreateTemplateNoInit(page));
    if (!out) return nullptr;
    if (d == 8) pixSetPadBits(out.get(), 0);
    const int wpls = pixGetWpl(page), wpld = pixGetWpl(out.get());
    const l_uint32* src = pixGetData(page);
    l_uint32* dst = pixGetData(out.get());
    const l_uint32 fill = white ? (d == 8 ? 255 : 0xffffff00) : 0;
    const int xcen = w / 2, ycen = h / 2, wm2 = w - 2, hm2 = h - 2;
    const float sina = float(16. * std::sin(double(angle))), cosa = float(16. * std::cos(double(angle)));
    std::vector<float> across(w), down(w);
    for (int j = 0; j < w; ++j) {
        across[j] = float(j - xcen) * cosa;
        down[j] = float(xcen - j) * sina;
    }
    std::vector<int> xs(w), ys(w);
    for (int i = 0; i < h; ++i) {
        positions(across.data(), down.data(), float(ycen - i) * sina, float(i - ycen) * cosa, xs.data(), ys.data(),
                  w);
        l_uint32* lined = dst + size_t(i) * wpld;
        for (int j = 0; j < w; ++j) {
            const int xp = xcen + (xs[j] >> 4), yp = ycen + (ys[j] >> 4);
            l_uint32 v = fill;  // off the page: the colour brought in
            if (xp >= 0 && yp >= 0 && xp <= wm2 && yp <= hm2) {
                const l_uint32* s0 = src + size_t(yp) * wpls;
                v = d == 32 ? weighColour(s0, s0 + wpls, xp, xs[j] & 15, ys[j] & 15)
                            : l_uint32(weighGrey(s0, s0 + wpls, xp, xs[j] & 15, ys[j] & 15));
            }
            if (d == 32)
                lined[j] = v;
            else
                SET_DATA_BYTE(lined, j, v);
        }
    }
    return out;
}

}  // namespace kavo::imaging::cleanup::detail
