// Skew measurement and the two deskew operations.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <cmath>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

constexpr double kDegToRad = M_PI / 180.0;
// Below this confidence the measured angle is noise (no text lines).
constexpr double kMinConfidence = 3.0;

// Turns a page by `degrees` (clockwise positive), keeping its size or (grow)
// enlarging it to hold all of the turned page; new corners are white or black.
PixPtr turn(PIX* page, double degrees, bool white, bool grow = false)
{
    const float rad = float(degrees * kDegToRad);
    const int incolor = white ? L_BRING_IN_WHITE : L_BRING_IN_BLACK;
    const int w = pixGetWidth(page), h = pixGetHeight(page);
    if (pixGetDepth(page) != 1) {
        // Area mapping gives smooth grey and colour edges. Given the page's own
        // size, the rotation first embeds it in a canvas large enough. (A page
        // with an alpha channel is left to Leptonica, which turns that too.)
        PixPtr canvas = adopt(pixEmbedForRotation(page, rad, incolor, grow ? w : 0, grow ? h : 0));
        if (!canvas) return nullptr;
        if (PixPtr turned = rotateAreaMap(canvas.get(), rad, white)) return turned;
        return adopt(pixRotate(canvas.get(), rad, L_ROTATE_AREA_MAP, incolor, 0, 0));
    }
    // 1-bit pages are sheared about their centre, which keeps strokes crisp and is fast.
    if (!grow) return adopt(pixRotateShearCenter(page, rad, incolor));
    const double a = std::fabs(rad);
    const int cw = int(std::ceil(w * std::cos(a) + h * std::sin(a)));
    const int ch = int(std::ceil(w * std::sin(a) + h * std::cos(a)));
    const int l = std::max(0, (cw - w) / 2), t = std::max(0, (ch - h) / 2);
    PixPtr canvas = adopt(pixAddBorderGeneral(page, l, std::max(0, cw - w - l), t, std::max(0, ch - h - t), white ? 0 : 1));
    return canvas ? adopt(pixRotateShearCenter(canvas.get(), rad, incolor)) : nullptr;
}

}  // namespace

std::optional<Skew> MeasureSkew(PIX* src, double searchDegrees, int centralPercent)
{
    PixPtr page = normalized(src);
    if (!page || searchDegrees <= 0 || centralPercent < 10 || centralPercent > 100) return std::nullopt;
    PixPtr bin;
    int redSweep = 4, redSearch = 2;
    if (pixGetDepth(page.get()) == 1) {
        bin = std::move(page);
    } else {
        // Grey and colour pages are measured at half size, which is plenty for
        // text lines and halves the work; the reductions shrink to match.
        PixPtr grey = greyOf(page.get());
        PixPtr half = grey ? adopt(pixScaleAreaMap2(grey.get())) : nullptr;
        if (!half) return std::nullopt;
        const int paper = paperLevel(half.get());
        bin = adopt(pixThresholdToBinary(half.get(), std::max(1, paper * 6 / 10)));
        redSweep = 2;
        redSearch = 1;
    }
    if (!bin) return std::nullopt;
    if (centralPercent < 100) {
        const int w = pixGetWidth(bin.get()), h = pixGetHeight(bin.get());
        const int cw = w * centralPercent / 100, ch = h * centralPercent / 100;
        BOX* box = boxCreate((w - cw) / 2, (h - ch) / 2, cw, ch);
        PixPtr clip = adopt(pixClipRectangle(bin.get(), box, nullptr));
        boxDestroy(&box);
        if (!clip) return std::nullopt;
        bin = std::move(clip);
    }
    l_int32 empty = 1;
    pixZero(bin.get(), &empty);
    if (empty) return std::nullopt;
    l_float32 angle = 0, conf = 0;
    if (pixFindSkewSweepAndSearch(bin.get(), &angle, &conf, redSweep, redSearch, float(searchDegrees), 1.0f,
                                  0.01f) != 0)
        return std::nullopt;
    return Skew{angle, conf};
}

PixPtr StraightenImage(PIX* src, int32_t maxAngle)
{
    PixPtr page = normalized(src);
    if (!page || maxAngle < 0 || maxAngle > 45) return nullptr;
    const auto skew = MeasureSkew(page.get(), maxAngle == 0 ? 10.0 : double(maxAngle), 90);
    if (!skew || skew->confidence < kMinConfidence || std::fabs(skew->angle) < 0.1)
        return finish(adopt(pixCopy(nullptr, page.get())), src);
    return finish(turn(page.get(), skew->angle, true), src);
}

PixPtr StraightenBitonal(PIX* src, double minAngle, int16_t minConfidence, uint32_t fillColor, bool growCanvas,
                         int16_t centralPercent)
{
    PixPtr page = normalized(src);
    if (!page || minAngle < 0 || minConfidence < 0 || centralPercent < 10 || centralPercent > 100) return nullptr;
    if (pixGetDepth(page.get()) != 1) return nullptr;
    const auto skew = MeasureSkew(page.get(), 10.0, centralPercent);
    if (!skew || skew->confidence * 10 < minConfidence || std::fabs(skew->angle) < minAngle)
        return finish(adopt(pixCopy(nullptr, page.get())), src);
    // 0xBBGGRR: a light fill colour brings in white, a dark one black.
    const int r = fillColor & 0xFF, g = (fillColor >> 8) & 0xFF, b = (fillColor >> 16) & 0xFF;
    const bool white = (299 * r + 587 * g + 114 * b) >= 128000;
    return finish(turn(page.get(), skew->angle, white, growCanvas), src);
}

}  // namespace kavo::imaging::cleanup
