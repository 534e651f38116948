/*
 * Applies the quality-check corrections to the page held by an imaging control. Rotations,
 * brightness, contrast, deskew, border and speck steps call the control's own operations, choosing
 * the bitonal variant for a 1-bit page. Blob, line and text steps copy the pixels into a ScanFix
 * component, make them bitonal when needed, run the clean-up there and hand the result back
 * through takeResult, the only place the page is replaced. Any missing input or failed step raises
 * before that point. textStep keeps the unedited image in a second control so every step starts
 * from it.
 */
#include "imageview/quality_check_commands.h"

#include "foundation/core/numbers.h"
#include "platform/imaging/cleanup/scanfix.h"

#include <stdexcept>

namespace kavo::qc {

namespace {

using imaging::Image;
using imaging::cleanup::ScanFix;

// Hands the component's result to the page, with the page's resolution.
void takeResult(ImageControl& img, const ScanFix& sf, int dpiX, int dpiY)
{
    Image result(sf.ResultDIB(false));
    // Raising here, before sethDIB, is what keeps the page unchanged when the component yields
    // nothing.
    if (result.isNull()) throw std::runtime_error("no result image");
    // The caller passes the resolution it read before the component ran, so every ScanFix result
    // keeps the page's DPI.
    result.setResolution(dpiX, dpiY);
    img.sethDIB(std::move(result));
}

// Loads a copy of the page into the component, made bitonal when it is not.
void loadBitonal(ScanFix& sf, const ImageControl& img)
{
    if (!img.hasImage()) throw std::runtime_error("no image");
    // The component works on a copy, so a failure below never touches the page's own pixels.
    sf.InputDIB(imaging::clonePixels(img.Picture().pix()));
    // The bitonal test reads the page, which still holds its original pixels; only grey or colour
    // pages pass through MakeBitonal, which is why they come back bitonal.
    if (!isBitonal(img) && !sf.MakeBitonal()) throw std::runtime_error("MakeBitonal failed");
}

}  // namespace

void applyCorrection(ImageControl& img, Correction c)
{
    if (!img.hasImage()) throw imaging::ImagingError(imaging::ImagErr::NoImage, QStringLiteral("Img"));
    // Read once; only Deskew, BlackBorder and Despeckle use it to pick the bitonal operation.
    const bool bitonal = isBitonal(img);
    switch (c) {
    case Correction::Left90: img.RotateBy(90); break;
    case Correction::Right90: img.RotateBy(-90); break;
    case Correction::Rotate180: img.RotateBy(180); break;
    case Correction::Left1: img.RotateBy(1); break;
    case Correction::Right1: img.RotateBy(-1); break;
    case Correction::AddBrightness: img.ChangeBrightness(2); break;
    case Correction::SubBrightness: img.ChangeBrightness(-2); break;
    case Correction::AddContrast: img.ChangeContrast(2); break;
    case Correction::SubContrast: img.ChangeContrast(-2); break;
    case Correction::Deskew:
        if (bitonal)
            img.StraightenBitonal(0.2, 50, 0xFFFFFF, false, 80);
        else
            img.StraightenImage(0);
        break;
    case Correction::BlackBorder:
        if (bitonal)
            img.RemoveBlackBorderBitonal();
        else
            img.RemoveBlackBorder(0.3f, 1);
        break;
    case Correction::Despeckle:
        if (bitonal)
            img.RemoveSpecksBitonal(2, 2);
        else
            img.RemoveSpecks();
        break;
    }
}

Area blobArea(int w, int h, int side)
{
    // For w = 1002: 1002 / 4 = 250.5 rounds half to even to 250, and 1002 - 250.5 = 751.5 rounds
    // to 752, so the right strip starts at 752 and is 250 wide.
    const int w4 = int(roundHalfEven(w / 4.0)), h4 = int(roundHalfEven(h / 4.0));
    const int restW = int(roundHalfEven(w - w / 4.0)), restH = int(roundHalfEven(h - h / 4.0));
    switch (side) {
    case 1: return {0, 0, w4, h};
    case 2: return {restW, 0, w4, h};
    case 3: return {0, 0, w, h4};
    case 4: return {0, restH, w, h4};
    // Side 0 and any other value return the default Area, all four fields zero.
    default: return {};
    }
}

void removeBlobs(ImageControl& img, int side)
{
    // Read before the component takes the image, since takeResult needs the page's values.
    const int dpiX = int(img.DpiX()), dpiY = int(img.DpiY());
    ScanFix sf;
    loadBitonal(sf, img);
    // The input size is the copied page's pixel size, so the area fits the page.
    const Area a = blobArea(sf.InputWidth(), sf.InputHeight(), side);
    imaging::cleanup::BlobCleanOptions o;
    o.left = a.left;
    o.top = a.top;
    o.width = a.width;
    o.height = a.height;
    o.minDiameter = 200;
    o.maxDiameter = 1000;
    o.roundness = 50;
    if (!sf.CleanBlobs(o)) throw std::runtime_error("CleanBlobs failed");
    takeResult(img, sf, dpiX, dpiY);
}

void removeLines(ImageControl& img)
{
    const int dpiX = int(img.DpiX()), dpiY = int(img.DpiY());
    ScanFix sf;
    loadBitonal(sf, img);
    imaging::cleanup::LineCleanOptions o;
    o.maxGap = 20;
    o.directions = 1;
    o.maxThickness = 20;
    o.minLength = 50;
    o.minRatio = 10.0;
    if (!sf.CleanLines(o)) throw std::runtime_error("CleanLines failed");
    takeResult(img, sf, dpiX, dpiY);
}

TextSettings textSettings(int level, bool darken)
{
    // Darkening caps level above 255 at 240 and greyLevel at 255: level 180 gives {180, 185},
    // level 260 gives {240, 255}.
    if (darken) return {level > 255 ? 240 : level, level + 5 > 255 ? 255 : level + 5};
    // Lightening raises level below 60 to 100 and greyLevel to 120 while level + 5 is under 70:
    // level 50 gives {100, 120}, 62 gives {62, 120}, 80 gives {80, 85}.
    return {level < 60 ? 100 : level, level + 5 < 70 ? 120 : level + 5};
}

void textStep(ImageControl& img, ImageControl& base, int16_t& level, bool darken)
{
    if (!img.hasImage()) throw std::runtime_error("no image");
    ScanFix sf;
    // After the first step base holds the unedited image, so each step restarts from it rather
    // than from the last result.
    if (base.hasImage()) {
        sf.InputDIB(imaging::clonePixels(base.Picture().pix()));
    } else {
        // The first step then moves from 170, giving 180 when darkening and 160 when lightening.
        level = 170;
        sf.InputDIB(imaging::clonePixels(img.Picture().pix()));
        base.sethDIB(img.CopyDIB());
    }
    // Summed in int so a step past the int16_t range is caught before level is stored; on that
    // throw level and the page are unchanged.
    const int next = level + (darken ? 10 : -10);
    if (!fitsInt16(next)) throw std::overflow_error("溢出");
    level = int16_t(next);
    const TextSettings s = textSettings(level, darken);
    imaging::cleanup::TextDarknessOptions o;
    o.withPictures = false;
    o.fillHoles = false;
    o.level = s.level;
    o.greyLevel = s.greyLevel;
    if (!sf.AdjustTextDarkness(o)) throw std::runtime_error("AdjustTextDarkness failed");
    // The resolution comes from the base image the step was computed from.
    takeResult(img, sf, base.Picture().dpiX(), base.Picture().dpiY());
}

}  // namespace kavo::qc
