// Black border removal: the dark frame a scanner lid leaves around a page.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <cmath>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {
// Lid borders are at most a few percent of the page; looking at the outer
// tenth leaves the text block out of reach even when it touches a border.
constexpr double kBand = 0.10;
}  // namespace

PixPtr RemoveBlackBorder(PIX* src, float tolerance, int16_t mode)
{
    PixPtr page = normalized(src);
    if (!page || !(tolerance > 0.0f && tolerance <= 1.0f) || (mode != 1 && mode != 2)) return nullptr;
    if (pixGetDepth(page.get()) == 1) return RemoveBlackBorderBitonal(src);
    PixPtr grey = greyOf(page.get());
    if (!grey) return nullptr;
    const int paper = paperLevel(grey.get());
    const int thresh = std::clamp(int(std::lround(tolerance * paper)), 1, 255);
    PixPtr dark = adopt(pixThresholdToBinary(grey.get(), thresh));
    PixPtr border = dark ? edgeJoined(dark.get(), kBand) : nullptr;
    if (!border) return nullptr;
    // Two more pixels take the blurred inner edge of the frame with it.
    PixPtr grown = adopt(pixDilateBrick(nullptr, border.get(), 5, 5));
    if (!grown) return nullptr;
    PixPtr out = adopt(pixCopy(nullptr, page.get()));
    if (!out) return nullptr;
    l_uint32 fill = 0xffffff00;  // white
    if (mode == 2) {
        if (pixGetDepth(out.get()) == 8) {
            fill = l_uint32(paper);
        } else {
            // The paper colour: the bright middle of the pixels outside the border.
            PixPtr inside = adopt(pixInvert(nullptr, grown.get()));
            l_float32 r = 255, g = 255, b = 255;
            pixGetRankValueMaskedRGB(out.get(), inside.get(), 0, 0, 4, 0.6f, &r, &g, &b);
            composeRGBPixel(int(r), int(g), int(b), &fill);
        }
    } else if (pixGetDepth(out.get()) == 8) {
        fill = 255;
    }
    pixSetMasked(out.get(), grown.get(), fill);
    return finish(std::move(out), src);
}

PixPtr RemoveBlackBorderBitonal(PIX* src)
{
    PixPtr page = normalized(src);
    if (!page || pixGetDepth(page.get()) != 1) return nullptr;
    PixPtr border = edgeJoined(page.get(), kBand);
    if (!border) return nullptr;
    return finish(adopt(pixSubtract(nullptr, page.get(), border.get())), src);
}

}  // namespace kavo::imaging::cleanup
