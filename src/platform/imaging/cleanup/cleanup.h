#pragma once
// Clean-up operations on page images. Each takes a Leptonica image (1, 8 or
// 32 bits per pixel; a colormapped or 2/4/16-bit image is first widened to 8
// or 32 bits), leaves it untouched and returns the cleaned page as a new image
// with the same resolution, or null when the arguments or the image are not
// usable. The argument values are the ones the page commands pass; what each
// value means is written beside the operation.
#include "platform/imaging/pix.h"

#include <cstdint>
#include <optional>

namespace kavo::imaging::cleanup {

// ---- Skew -----------------------------------------------------------------

// StraightenImage(maxAngle): finds the skew of the text lines (searching
// +-maxAngle degrees, 0 meaning +-10) and turns the page straight, corners in
// white; a page whose lines cannot be found with confidence (photo, blank
// page) or whose skew is under 0.1 degree is returned unturned.
PixPtr StraightenImage(PIX* src, int32_t maxAngle);

// StraightenBitonal(minAngle, minConfidence, fillColor, growCanvas, centralPercent):
// the 1-bit deskew: the skew is measured on the central centralPercent % of
// the page (so a border or punched holes do not vote), a page is turned only
// when the skew is at least minAngle degrees and the measurement's confidence
// at least minConfidence / 10; corners take fillColor (0xBBGGRR, light gives
// white, dark gives black); growCanvas True enlarges the page to hold all of
// the turned image, False keeps its size.
PixPtr StraightenBitonal(PIX* src, double minAngle, int16_t minConfidence, uint32_t fillColor,
                         bool growCanvas, int16_t centralPercent);

// The measured skew of a page in degrees (positive: the page must turn
// clockwise to be straight) and the confidence of the measurement; exposed
// for tests and the bench. Empty when the page has nothing to measure.
struct Skew {
    double angle = 0;
    double confidence = 0;
};
std::optional<Skew> MeasureSkew(PIX* src, double searchDegrees = 10.0, int centralPercent = 100);

// ---- Black border ---------------------------------------------------------

// RemoveBlackBorder(tolerance, mode): a pixel darker than tolerance x the
// paper's brightness and joined, through such pixels, to the page edge within
// the outer tenth of the page is border; mode 1 paints the border white,
// mode 2 paints it in the paper's own colour.
PixPtr RemoveBlackBorder(PIX* src, float tolerance, int16_t mode);

// RemoveBlackBorderBitonal(): black pixels joined to the page edge within the
// outer tenth of a 1-bit page become white.
PixPtr RemoveBlackBorderBitonal(PIX* src);

// ---- Specks -----------------------------------------------------------------

// RemoveSpecks(): on a grey or colour page, dark dots of at most 2 x 2 pixels
// standing alone on the paper are painted in the colour of the paper around them.
PixPtr RemoveSpecks(PIX* src);

// RemoveSpecksBitonal(maxWidth, maxHeight): every black 8-connected mark no
// wider than maxWidth and no taller than maxHeight pixels becomes white.
PixPtr RemoveSpecksBitonal(PIX* src, int16_t maxWidth, int16_t maxHeight);

// ---- Binding holes and blobs ------------------------------------------------

// RemoveHoles(x, y, w, h, minArea, maxArea, roundness): in the rectangle
// (all four 0: the whole page) of a 1-bit page, each black mark of minArea to
// maxArea pixels that fills at least roundness % of the disc spanned by its
// longer side and leaves the corners of its box empty (a punched hole, not a
// square or a letter) becomes white.
PixPtr RemoveHoles(PIX* src, int32_t x, int32_t y, int32_t w, int32_t h, int32_t minArea,
                   int32_t maxArea, int16_t roundness);

// ---- Blank test -------------------------------------------------------------

// DetectBlankPage(marginPerMille, dustSize, maxInk, keepBorder): the page is
// blank when, leaving out marginPerMille thousandths at each side and
// (keepBorder False) every dark area joined to the page edge, the ink of the
// marks whose bounding box covers at least dustSize pixels (at 200 dpi; more
// at higher resolutions) is at most maxInk per 100 000 pixels of the area
// tested. Empty on bad input.
std::optional<bool> DetectBlankPage(PIX* src, int16_t marginPerMille, int16_t dustSize,
                                    int16_t maxInk, bool keepBorder);

// ---- Tone -------------------------------------------------------------------

// ChangeBrightness(value), -100..100: every grey or colour level moves by
// value % of the full range (white stays white for value >= 0); a 1-bit page
// is returned unchanged, as black and white cannot be made brighter or darker
// without destroying the page.
PixPtr ChangeBrightness(PIX* src, int16_t value);

// ChangeContrast(value), -100..100: levels spread away from (value > 0) or
// towards (value < 0) mid grey, by the factor 100 / (100 - value) or
// (100 + value) / 100; white stays white for value >= 0; a 1-bit page is
// already at full contrast and is returned unchanged.
PixPtr ChangeContrast(PIX* src, int16_t value);

// ChangeTextDarkness(factor), above 0: grey and colour levels follow the
// curve 255 x (level / 255) ^ factor, which darkens text for factor > 1 and
// lightens it for factor < 1 while white and black stay as they are; on a
// 1-bit page the strokes grow (or thin) by one pixel for every 0.5 that the
// factor lies above (or below) 1.
PixPtr ChangeTextDarkness(PIX* src, float factor);

// FadeBackground(local, red, green, blue): the paper is brought towards white
// by the given percentage per channel (100: fully white), estimating the
// paper tile by tile when local is 1 or once for the whole page when 0; the
// text keeps its contrast to the paper; a grey page uses the red percentage;
// a 1-bit page already has white paper and is returned unchanged.
PixPtr FadeBackground(PIX* src, int16_t local, int16_t red, int16_t green, int16_t blue);

// RemoveBackground(method, r, g, b, dotSize, white, level, mode):
// method 0 (1-bit pages) removes the dot pattern a tinted paper leaves after
// thresholding, black marks of at most dotSize x dotSize pixels; method 1
// (grey or colour) flattens the paper to the level `white` and turns every
// pixel at least `level` bright into that white. r, g, b and mode carry no
// meaning in this version.
PixPtr RemoveBackground(PIX* src, int32_t method, int32_t r, int32_t g, int32_t b, int32_t dotSize,
                        int32_t white, int32_t level, int32_t mode);

// SharpenText(strength, threshold): unsharp mask of half-width 1 and weight
// strength / 10 on grey or colour pages, applied only where it changes a
// level by more than threshold; 1-bit pages have no blur and are returned
// unchanged.
PixPtr SharpenText(PIX* src, int16_t strength, int32_t threshold);

// SmoothText(strength, threshold): grey and colour pages are averaged over a
// square of half-width (strength + 3) / 4 where this changes a level by more
// than threshold; on 1-bit pages one-pixel bumps standing out of stroke
// edges are removed and one-pixel notches cut into them filled.
PixPtr SmoothText(PIX* src, int16_t strength, int32_t threshold);

// CleanArea(rect, maxMark, grow, lightPercent, whiten): inside the rectangle,
// dark marks whose bounding box fits in maxMark x maxMark pixels are removed
// together with grow pixels around them, and when whiten is 1 every pixel at
// least lightPercent % bright becomes white; outside the rectangle nothing changes.
PixPtr CleanArea(PIX* src, int32_t x, int32_t y, int32_t w, int32_t h, int16_t maxMark, int16_t grow,
                 int16_t lightPercent, int16_t whiten);

// ---- Bit depth --------------------------------------------------------------

// ConvertBitDepth(bits, method, dither): bits 1, 8 or 24. To 1 bit, a pixel
// is ink when it lies at least 24 levels (or five times the scanner's noise)
// below its own background and, unless it lies 50 below it, beside an edge;
// the soft rim of a darker mark is cut at half that mark's depth, so black
// text keeps its weight while pencil, seals and coloured ink come through
// whole. A mark has edges and a fill is paper of another tone: the
// background is the brightest level around each pixel over some 3 mm, so a
// highlighter band, a shaded cell or a fold is its own background and stays
// white, while a fill more than 60 levels below the paper (a black area, a
// dark photo) is ink. Both methods follow the light across the page; method
// 1 (for tests such as the blank test) also draws the upper and left edges
// of each fill and pale tone. Dither non-zero diffuses the error instead
// (for photos). 8 bits give the luminance, 24 bits a colour page.
PixPtr ConvertBitDepth(PIX* src, int16_t bits, int32_t method, int32_t dither);

// ---- Clean-up component of the quality-check window -------------------------

// MakeBitonal(): the page to 1 bit by the adaptive threshold (ConvertBitDepth 1, 0, 0).
PixPtr MakeBitonal(PIX* src);

// AdjustTextDarkness(level, greyLevel, fillHoles, withPictures): 170 is the
// neutral level; on a 1-bit page every 10 above it grows the strokes by one
// pixel and every 10 below thins them by one; on a grey or colour page the
// pixels darker than greyLevel follow the curve of ChangeTextDarkness with
// the factor level / 170. The two switches must be off (they are not built).
PixPtr AdjustTextDarkness(PIX* src, int32_t level, int32_t greyLevel, bool fillHoles, bool withPictures);

// CleanBlobs(x, y, w, h, minDiameter, maxDiameter, roundness): in the
// rectangle (all 0: the whole page) of a 1-bit page, round black marks of
// minDiameter to maxDiameter thousandths of an inch that fill at least
// roundness % of their disc and leave the corners of their box empty become white (a page without resolution counts as 300 dpi).
PixPtr CleanBlobs(PIX* src, int32_t x, int32_t y, int32_t w, int32_t h, int32_t minDiameter,
                  int32_t maxDiameter, int32_t roundness);

// CleanLines(minLength, maxThickness, directions, maxGap, minRatio): on a
// 1-bit page, straight black lines at least minLength millimetres long, at
// most maxThickness pixels thick and at least minRatio times longer than
// thick become white; gaps of up to maxGap pixels do not break a line;
// directions 1 both, 2 horizontal only, 3 vertical only (no resolution: 300 dpi).
PixPtr CleanLines(PIX* src, int32_t minLength, int32_t maxThickness, int32_t directions, int32_t maxGap,
                  double minRatio);

}  // namespace kavo::imaging::cleanup
