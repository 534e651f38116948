// The clean-up operations of ImageControl: thin wrappers over
// platform/imaging/cleanup, which holds the algorithms and their meanings.
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/image_control.h"

namespace kavo::imaging {

// Every clean-up follows one order. An empty control throws NoImage before op runs. op works on
// the held PIX and returns a new one; a null result throws BadArgument with the image untouched
// and no undo step taken. Only after that does beginEdit keep the old image as the undo step. The
// result then replaces it, check(Ok) clears ImagError and the listener is told.
void ImageControl::cleanUp(const char* operation, const std::function<PixPtr(PIX*)>& op)
{
    if (!hasImage()) check(ImagErr::NoImage, operation);
    PixPtr result = op(image_.pix());
    if (!result) check(ImagErr::BadArgument, operation);
    beginEdit();
    image_.reset(std::move(result));
    check(ImagErr::Ok, operation);
    changed();
}

void ImageControl::RemoveSpecks()
{
    cleanUp("RemoveSpecks", [](PIX* p) { return cleanup::RemoveSpecks(p); });
}

void ImageControl::RemoveSpecksBitonal(int16_t maxWidth, int16_t maxHeight)
{
    // Arguments are captured by value and passed through unchanged; the cleanup routine judges
    // their ranges, and its null result becomes BadArgument.
    cleanUp("RemoveSpecksBitonal", [=](PIX* p) { return cleanup::RemoveSpecksBitonal(p, maxWidth, maxHeight); });
}

void ImageControl::StraightenImage(int32_t maxAngle)
{
    cleanUp("StraightenImage", [=](PIX* p) { return cleanup::StraightenImage(p, maxAngle); });
}

void ImageControl::StraightenBitonal(double minAngle, int16_t minConfidence, uint32_t fillColor, bool growCanvas,
                                     int16_t centralPercent)
{
    cleanUp("StraightenBitonal", [=](PIX* p) {
        return cleanup::StraightenBitonal(p, minAngle, minConfidence, fillColor, growCanvas, centralPercent);
    });
}

void ImageControl::RemoveBlackBorder(float tolerance, int16_t mode)
{
    cleanUp("RemoveBlackBorder", [=](PIX* p) { return cleanup::RemoveBlackBorder(p, tolerance, mode); });
}

void ImageControl::RemoveBlackBorderBitonal()
{
    cleanUp("RemoveBlackBorderBitonal", [](PIX* p) { return cleanup::RemoveBlackBorderBitonal(p); });
}

void ImageControl::RemoveHoles(int32_t x, int32_t y, int32_t w, int32_t h, int32_t minArea, int32_t maxArea,
                               int16_t roundness)
{
    cleanUp("RemoveHoles",
            [=](PIX* p) { return cleanup::RemoveHoles(p, x, y, w, h, minArea, maxArea, roundness); });
}

void ImageControl::RemoveBackground(int32_t method, int32_t r, int32_t g, int32_t b, int32_t dotSize,
                                    int32_t white, int32_t level, int32_t mode)
{
    cleanUp("RemoveBackground",
            [=](PIX* p) { return cleanup::RemoveBackground(p, method, r, g, b, dotSize, white, level, mode); });
}

void ImageControl::CleanArea(int16_t maxMark, int16_t grow, int16_t lightPercent, int16_t whiten)
{
    // The area is fixed before cleanUp runs: the paste area when enabled, else the whole image. An
    // empty control gives a 0 by 0 area, but cleanUp throws NoImage before it is used.
    const QRect area = pasteAreaOn_ ? pasteArea_ : QRect(0, 0, PixelWidth(), PixelHeight());
    cleanUp("CleanArea", [=](PIX* p) {
        return cleanup::CleanArea(p, area.x(), area.y(), area.width(), area.height(), maxMark, grow, lightPercent,
                                  whiten);
    });
}

void ImageControl::FadeBackground(int16_t local, int16_t red, int16_t green, int16_t blue)
{
    cleanUp("FadeBackground", [=](PIX* p) { return cleanup::FadeBackground(p, local, red, green, blue); });
}

void ImageControl::SharpenText(int16_t strength, int32_t threshold)
{
    cleanUp("SharpenText", [=](PIX* p) { return cleanup::SharpenText(p, strength, threshold); });
}

void ImageControl::SmoothText(int16_t strength, int32_t threshold)
{
    cleanUp("SmoothText", [=](PIX* p) { return cleanup::SmoothText(p, strength, threshold); });
}

void ImageControl::ChangeBrightness(int16_t value)
{
    cleanUp("ChangeBrightness", [=](PIX* p) { return cleanup::ChangeBrightness(p, value); });
}

void ImageControl::ChangeContrast(int16_t value)
{
    cleanUp("ChangeContrast", [=](PIX* p) { return cleanup::ChangeContrast(p, value); });
}

void ImageControl::ChangeTextDarkness(float factor)
{
    cleanUp("ChangeTextDarkness", [=](PIX* p) { return cleanup::ChangeTextDarkness(p, factor); });
}

void ImageControl::ConvertBitDepth(int16_t bits, int32_t method, int32_t dither)
{
    // A depth change goes through the same path as the other clean-ups, so it too can be undone.
    cleanUp("ConvertBitDepth", [=](PIX* p) { return cleanup::ConvertBitDepth(p, bits, method, dither); });
}

void ImageControl::DetectBlankPage(int16_t marginPerMille, int16_t dustSize, int16_t maxInk, bool keepBorder)
{
    if (!hasImage()) check(ImagErr::NoImage, "DetectBlankPage");
    // An empty answer throws BadArgument and leaves IsBlankResult from the previous test. The
    // image is not changed, so no undo step is taken and the listener is not told.
    const auto blank = cleanup::DetectBlankPage(image_.pix(), marginPerMille, dustSize, maxInk, keepBorder);
    if (!blank) check(ImagErr::BadArgument, "DetectBlankPage");
    isBlankResult_ = *blank;
    // Clears ImagError after a successful test.
    check(ImagErr::Ok, "DetectBlankPage");
}

// The result of restoreUndoStep is dropped; with no kept step this does nothing.
void ImageControl::UndoLast() { restoreUndoStep(); }

}  // namespace kavo::imaging
