#pragma once
// The image corrections of the quality-check window, on one imaging control
// holding a page: rotations, brightness and contrast steps, deskew, black
// border and speck removal through the control's clean-up operations; blob
// and line removal and text darkening through the ScanFix clean-up component,
// which always works on a copy. Each raises (ImagingError or
// std::runtime_error) when it cannot be done and then leaves the page as it
// was. Every result keeps the page's resolution.
#include "platform/imaging/image_control.h"

#include <cstdint>

namespace kavo::qc {

using imaging::ImageControl;

// The corrections that choose between a colour and a bitonal operation (or
// have one only), with the window's constants.
enum class Correction {
    Left90,     // RotateBy 90 (counter-clockwise)
    Right90,    // -90
    Rotate180,  // 180
    Left1,      // 1
    Right1,     // -1
    AddBrightness,
    SubBrightness,  // ChangeBrightness +-2 (a 1-bit page stays as it is)
    AddContrast,
    SubContrast,  // ChangeContrast +-2 (a 1-bit page stays as it is)
    Deskew,       // StraightenImage 0 / StraightenBitonal 0.2, 50, white, False, 80
    BlackBorder,  // RemoveBlackBorder 0.3, 1 / RemoveBlackBorderBitonal
    Despeckle,    // RemoveSpecks / RemoveSpecksBitonal 2, 2
};
void applyCorrection(ImageControl& img, Correction c);

// A page has 1 bit per pixel.
inline bool isBitonal(const ImageControl& img) { return img.BitsPerPixel() < 2; }

// The area blob removal cleans, by the side chosen (0 whole page, 1 left,
// 2 right, 3 top, 4 bottom quarter), for a page of w x h pixels; quarters
// are rounded half to even. Another side gives the whole page.
struct Area {
    int left = 0, top = 0, width = 0, height = 0;
};
Area blobArea(int w, int h, int side);

// Removes binding holes in the area of `side`; a grey or colour page comes
// back bitonal.
void removeBlobs(ImageControl& img, int side);
// Removes ruled lines; a grey or colour page comes back bitonal.
void removeLines(ImageControl& img);

// The two settings of one text step at `level`.
struct TextSettings {
    int32_t level = 0, greyLevel = 0;
};
TextSettings textSettings(int level, bool darken);

// One darken (or lighten) step: the base image is kept in `base` by the
// first step (level then restarts at 170); each step moves level by 10 and
// applies the text operation afresh to the base image, so steps do not
// compound. Raises on a 16-bit overflow of the level.
void textStep(ImageControl& img, ImageControl& base, int16_t& level, bool darken);

}  // namespace kavo::qc
