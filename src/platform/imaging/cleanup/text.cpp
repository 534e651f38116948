// Text sharpening and smoothing, background removal and area cleaning.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/detail.h"

#include <algorithm>
#include <cmath>

namespace kavo::imaging::cleanup {
using namespace detail;

namespace {

// `changed` where it differs from `page` by more than threshold levels in any
// channel, `page` elsewhere.
PixPtr limited(PIX* page, PixPtr changed, int32_t threshold)
{
    // A threshold of zero or less skips the limiting and returns the changed page whole; a null
    // `changed` passes through as null.
    if (!changed || threshold <= 0) return changed;
    PixPtr diff = adopt(pixAbsDifference(page, changed.get()));
    if (!diff) return nullptr;
    // On colour pages the largest channel difference stands for the pixel, so a change in any one
    // channel is enough.
    PixPtr grey = pixGetDepth(diff.get()) == 32 ? adopt(pixConvertRGBToGrayMinMax(diff.get(), L_CHOOSE_MAX))
                                                 : std::move(diff);
    // Values below the threshold become 1, so threshold + 1 marks every difference up to the
    // threshold itself. With threshold 10, a difference of 10 keeps the page's pixel and a
    // difference of 11 takes the changed one.
    PixPtr mask = grey ? adopt(pixThresholdToBinary(grey.get(), std::min(threshold + 1, 256))) : nullptr;
    if (!mask) return nullptr;
    pixInvert(mask.get(), mask.get());  // 1 where the change exceeds threshold
    PixPtr out = adopt(pixCopy(nullptr, page));
    if (!out) return nullptr;
    // Copies from `changed` only where the mask is 1.
    pixCombineMasked(out.get(), changed.get(), mask.get());
    return out;
}

// Marks of a 1-bit image that fit in maxW x maxH, as an image of their own.
PixPtr smallOnes(PIX* bin, int maxW, int maxH)
{
    // Selects every mark wider than maxW or taller than maxH. Taking these away leaves only marks
    // that fit both limits; with 3 x 3, a 2 x 5 mark is too tall and is dropped.
    PixPtr big = adopt(pixSelectBySize(bin, maxW, maxH, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr));
    return big ? adopt(pixSubtract(nullptr, bin, big.get())) : nullptr;
}

}  // namespace

PixPtr SharpenText(PIX* src, int16_t strength, int32_t threshold)
{
    PixPtr page = normalized(src);
    // Strength 1..10 becomes a fraction of 0.1..1.0 further down.
    if (!page || strength < 1 || strength > 10 || threshold < 0 || threshold > 255) return nullptr;
    // A 1-bit page has no levels to sharpen, so it comes back as a copy.
    if (pixGetDepth(page.get()) == 1) return finish(adopt(pixCopy(nullptr, page.get())), src);
    return finish(unsharpMask(page.get(), strength / 10.0f, threshold), src);
}

PixPtr SmoothText(PIX* src, int16_t strength, int32_t threshold)
{
    PixPtr page = normalized(src);
    if (!page || strength < 1 || strength > 40 || threshold < 0 || threshold > 255) return nullptr;
    if (pixGetDepth(page.get()) != 1) {
        // The half-width is the strength divided by 4, rounded up. Strength 1-4 gives a 3 x 3
        // block, 5-8 gives 5 x 5, and 40 gives 21 x 21.
        const int hw = (strength + 3) / 4;
        return finish(limited(page.get(), adopt(pixBlockconv(page.get(), hw, hw)), threshold), src);
    }
    // Hit-miss patterns (x black, o white, blank either way; the centre in
    // capitals): a one-pixel bump standing out of an edge, and a one-pixel
    // notch cut into one, in the four directions.
    static const char* bumps[] = {" oo Xo oo", "oo oX oo ", "ooooXo   ", "   oXoooo"};
    static const char* notches[] = {"   xOxxxx", "xxxxOx   ", " xx Ox xx", "xx xO xx "};
    PixPtr out = adopt(pixCopy(nullptr, page.get()));
    if (!out) return nullptr;
    // Both transforms read the unchanged page, and a bump needs a black centre while a notch needs
    // a white one. Because of this, no pixel is both cleared and set, and the order of the
    // directions does not change the result.
    for (int k = 0; k < 4; ++k) {
        SEL* bump = selCreateFromString(bumps[k], 3, 3, "bump");
        SEL* notch = selCreateFromString(notches[k], 3, 3, "notch");
        PixPtr b = bump ? adopt(pixHMT(nullptr, page.get(), bump)) : nullptr;
        PixPtr n = notch ? adopt(pixHMT(nullptr, page.get(), notch)) : nullptr;
        selDestroy(&bump);
        selDestroy(&notch);
        if (!b || !n) return nullptr;
        pixSubtract(out.get(), out.get(), b.get());
        pixOr(out.get(), out.get(), n.get());
    }
    return finish(std::move(out), src);
}

PixPtr RemoveBackground(PIX* src, int32_t method, int32_t, int32_t, int32_t, int32_t dotSize, int32_t white,
                        int32_t level, int32_t)
{
    PixPtr page = normalized(src);
    if (!page) return nullptr;
    const bool bitonal = pixGetDepth(page.get()) == 1;
    // Method must be 0 for a 1-bit page and 1 for a grey or colour page; any other value refuses
    // the page.
    if (method != (bitonal ? 0 : 1)) return nullptr;
    if (bitonal) {
        if (dotSize < 0 || dotSize > 100) return nullptr;
        if (dotSize == 0) return finish(adopt(pixCopy(nullptr, page.get())), src);
        // Keeps only marks wider or taller than dotSize, which drops every dot that fits in
        // dotSize x dotSize.
        return finish(adopt(pixSelectBySize(page.get(), dotSize, dotSize, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT,
                                            nullptr)),
                      src);
    }
    if (white < 1 || white > 255 || level < 0 || level > 256) return nullptr;
    // The paper is estimated in 128 x 128 tiles and mapped to the level `white`.
    PixPtr flat = adopt(pixBackgroundNorm(page.get(), nullptr, nullptr, 128, 128, 100, 50, white, 2, 2));
    PixPtr grey = flat ? greyOf(flat.get()) : nullptr;
    // With level 200, a grey value of 199 is kept and 200 is whitened. Level 256 whitens nothing.
    PixPtr light = grey ? adopt(pixThresholdToBinary(grey.get(), level)) : nullptr;
    if (!light) return nullptr;
    pixInvert(light.get(), light.get());  // at least `level` bright
    l_uint32 fill = l_uint32(white);
    // On a colour page the fill must be a composed RGB pixel, because the plain value would only
    // fill the lowest byte.
    if (pixGetDepth(flat.get()) == 32) composeRGBPixel(white, white, white, &fill);
    pixSetMasked(flat.get(), light.get(), fill);
    return finish(std::move(flat), src);
}

PixPtr CleanArea(PIX* src, int32_t x, int32_t y, int32_t w, int32_t h, int16_t maxMark, int16_t grow,
                 int16_t lightPercent, int16_t whiten)
{
    PixPtr page = normalized(src);
    if (!page || x < 0 || y < 0 || w <= 0 || h <= 0 || maxMark < 0 || grow < 0 || grow > 50 || lightPercent < 0 ||
        lightPercent > 100 || (whiten != 0 && whiten != 1))
        return nullptr;
    BOX* b = boxCreate(x, y, w, h);
    // The box is clipped to the page, and the result is null when the box lies wholly off it.
    BOX* region = boxClipToRectangle(b, pixGetWidth(page.get()), pixGetHeight(page.get()));
    boxDestroy(&b);
    PixPtr out = adopt(pixCopy(nullptr, page.get()));
    if (!region || !out) {
        boxDestroy(&region);
        return region ? nullptr : finish(std::move(out), src);  // a band off the page cleans nothing
    }
    l_int32 rx, ry, rw, rh;
    boxGetGeometry(region, &rx, &ry, &rw, &rh);
    PixPtr part = adopt(pixClipRectangle(page.get(), region, nullptr));
    boxDestroy(&region);
    if (!part) return nullptr;
    const bool bitonal = pixGetDepth(part.get()) == 1;
    PixPtr grey = bitonal ? nullptr : greyOf(part.get());
    // Ink is anything darker than 60 % of the paper level, with a minimum of 1. For example, paper
    // at 220 gives a threshold of 132.
    PixPtr ink = bitonal ? adopt(pixCopy(nullptr, part.get()))
                         : (grey ? adopt(pixThresholdToBinary(grey.get(), std::max(1, paperLevel(grey.get()) * 6 / 10)))
                                 : nullptr);
    // Only ink marks that fit in maxMark x maxMark are cleaned. Larger marks, such as text, stay.
    PixPtr marks = ink ? smallOnes(ink.get(), maxMark, maxMark) : nullptr;
    if (!marks) return nullptr;
    // With grow 0 a 1-bit page is not dilated and a grey page is grown by a 3 x 3 brick. With grow
    // 2 the bricks are 5 x 5 and 7 x 7.
    const int side = 2 * grow + (bitonal ? 1 : 3);  // grey edges take one pixel more
    if (side > 1) marks = adopt(pixDilateBrick(nullptr, marks.get(), side, side));
    if (!marks) return nullptr;
    if (bitonal) {
        pixSubtract(part.get(), part.get(), marks.get());
    } else {
        const l_uint32 whitePix = pixGetDepth(part.get()) == 32 ? 0xffffff00 : 255;
        pixSetMasked(part.get(), marks.get(), whitePix);
        if (whiten == 1) {
            PixPtr g2 = greyOf(part.get());
            // The percentage becomes a level, rounded: 80 % gives (20400 + 50) / 100 = 204, so
            // pixels at 204 or brighter turn white.
            PixPtr light = g2 ? adopt(pixThresholdToBinary(g2.get(), (lightPercent * 255 + 50) / 100)) : nullptr;
            if (!light) return nullptr;
            pixInvert(light.get(), light.get());
            pixSetMasked(part.get(), light.get(), whitePix);
        }
    }
    // The cleaned part is pasted back into the full copy at the clipped box's origin.
    pixRasterop(out.get(), rx, ry, rw, rh, PIX_SRC, part.get(), 0, 0);
    return finish(std::move(out), src);
}

}  // namespace kavo::imaging::cleanup
