#pragma once
// Shared pieces of the clean-up operations.
#include "platform/imaging/pix.h"

#include <cstdint>

namespace kavo::imaging::cleanup::detail {

// The page in a depth the operations handle: 1, 8 (grey, no colormap) or 32
// bits; null when src is null or cannot be widened. It may share src's
// pixels (a clone): never change it in place.
PixPtr normalized(PIX* src);

// 8-bit luminance of a normalized page (1-bit: black 0, white 255).
PixPtr greyOf(PIX* src);

// The paper's level of an 8-bit page: the brightness most pixels lie above.
int paperLevel(PIX* grey);

// 1-bit mask of the pixels of `dark` (1-bit) joined through dark pixels to
// the page edge, looking only at the outer `bandFraction` of each side.
PixPtr edgeJoined(PIX* dark, double bandFraction);

// Applies a 256-entry level table to every channel of an 8- or 32-bit page, in place.
bool applyLevels(PIX* pix, const int table[256]);

// A new image holding `result`, with src's resolution; null stays null.
PixPtr finish(PixPtr result, PIX* src);

// Number of pixels of a page.
inline int64_t area(PIX* p) { return int64_t(pixGetWidth(p)) * pixGetHeight(p); }

// Resolution to use where a length is given in inches or millimetres.
int dpiOf(PIX* p);

// Removes round black marks of minArea..maxArea pixels that fill at least
// minFillPercent % of the disc of their longer side and leave the corners of
// their box empty, inside the rectangle.
PixPtr removeRoundMarks(PIX* src1, BOX* region, double minArea, double maxArea, double minFillPercent);

// Unsharp mask of half-width 1 and weight fract on an 8- or 32-bit page,
// equal to pixUnsharpMasking(page, 1, fract); where threshold > 0 only
// pixels whose sharpening changes a channel by more than threshold levels
// take the sharpened value, the others keep the page's. Null on other depths.
PixPtr unsharpMask(PIX* page, float fract, int threshold);

// Rotation of an 8- or 32-bit page about its centre by area mapping, angle
// in radians clockwise, white or black brought in at the corners; equal to
// Leptonica's pixRotateAM. Null for other pages (1 bit, colormap, alpha).
PixPtr rotateAreaMap(PIX* page, float angle, bool white);

}  // namespace kavo::imaging::cleanup::detail
