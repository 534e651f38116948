#pragma once
// Geometry and paint operations over Image. Each checks its arguments first
// and returns an ImagErr code; the image is changed only on success. Every
// operation keeps the resolution.
//
// Colours are packed with red in the low byte (0xFFC0C0 is light blue);
// 0x80000005, the system window colour, is white. On a 1-bit image a colour
// whose luminance is below 128 is black, any other white; on 8-bit grey a
// colour stands for its luminance.
#include "platform/imaging/image.h"

#include <QRect>

namespace kavo::imaging {

// Luminance 0..255 of a packed colour.
int luminanceOf(uint32_t color);
// The PIX value of a packed colour at a depth (1, 8 or 32).
l_uint32 pixValueOf(uint32_t color, int depth);

// Turns by degrees, positive counter-clockwise. Quarter turns are exact; any
// other angle enlarges the canvas to hold the whole turned page, the
// uncovered corners taking backColor.
int rotateImage(Image& img, double degrees, uint32_t backColor);

// Keeps the rectangle (x, y, width, height), clipped to the image. A
// rectangle of no size or lying outside the image is refused (BadArgument).
int cropImage(Image& img, int x, int y, int width, int height);

// Scales to exactly width x height pixels (smooth for grey and colour,
// sampled for 1 bit).
int scaleImage(Image& img, int width, int height);

// Brings the image to bitsPerPixel 1 (luminance threshold 128), 8 (grey)
// or 24 (RGB); the same depth is a copy.
Image convertDepth(const Image& img, int bitsPerPixel);

// How a pasted image goes into its area.
struct PasteMode {
    int fit = 0;  // 0: at the area's top-left at its own size, cut at the area; 3: stretched to the area
    bool transparent = false;
    uint32_t transparentColor = 0;  // with transparent, pixels of this colour are not copied
};

// Pastes src into dst's rectangle; the part outside dst is cut away. src is
// brought to dst's depth. A canvas without resolution takes src's.
int pasteImage(Image& dst, const Image& src, const QRect& area, const PasteMode& mode);

// Fills a rectangle (clipped to the image) with a colour; with `outline`
// only its one-pixel border.
int fillRect(Image& img, const QRect& rect, uint32_t color, bool outline = false);

// The packed colour of a pixel; false outside the image.
bool pixelColor(const Image& img, int x, int y, uint32_t& color);

}  // namespace kavo::imaging
