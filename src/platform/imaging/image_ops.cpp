#include "platform/imaging/image_ops.h"

#include "platform/imaging/imag_error.h"

#include <cmath>

namespace kavo::imaging {

namespace {

struct BoxDeleter {
    void operator()(BOX* b) const
    {
        if (b) boxDestroy(&b);
    }
};
using BoxPtr = std::unique_ptr<BOX, BoxDeleter>;

uint32_t unsystem(uint32_t color) { return color == 0x80000005u ? 0xFFFFFFu : color & 0xFFFFFFu; }

// Replaces the pixels, keeping the old resolution.
void replacePixels(Image& img, PixPtr pix)
{
    const int x = img.dpiX(), y = img.dpiY();
    img.reset(std::move(pix));
    img.setResolution(x, y);
}

}  // namespace

int luminanceOf(uint32_t color)
{
    color = unsystem(color);
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    return (r * 299 + g * 587 + b * 114 + 500) / 1000;
}

l_uint32 pixValueOf(uint32_t color, int depth)
{
    color = unsystem(color);
    if (depth == 1) return luminanceOf(color) < 128 ? 1 : 0;
    if (depth == 8) return l_uint32(luminanceOf(color));
    l_uint32 v = 0;
    composeRGBPixel(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, &v);
    return v;
}

int rotateImage(Image& img, double degrees, uint32_t backColor)
{
    if (img.isNull()) return ImagErr::NoImage;
    if (!std::isfinite(degrees)) return ImagErr::BadArgument;
    const double turns = degrees / 90.0;
    const double whole = std::nearbyint(turns);
    if (std::fabs(turns - whole) < 1e-9) {
        // Leptonica turns clockwise; ours are counter-clockwise.
        const int ccw = int(std::fmod(std::fmod(whole, 4.0) + 4.0, 4.0));
        if (ccw == 0) return ImagErr::Ok;
        PixPtr r = adopt(pixRotateOrth(img.pix(), (4 - ccw) % 4));
        if (!r) return ImagErr::TooLarge;
        const int dx = img.dpiX(), dy = img.dpiY();
        img.reset(std::move(r));
        if (ccw % 2)
            img.setResolution(dy, dx);
        else
            img.setResolution(dx, dy);
        return ImagErr::Ok;
    }
    const float radians = float(-degrees * M_PI / 180.0);
    const int w = img.width(), h = img.height();
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    if (!fitsInMemoryLimit((long long)(w * c + h * s) + 2, (long long)(w * s + h * c) + 2, img.depth()))
        return ImagErr::TooLarge;
    const bool whiteBack = luminanceOf(backColor) >= 128;
    const int type = img.depth() == 1 ? L_ROTATE_SHEAR : L_ROTATE_AREA_MAP;
    PixPtr r = adopt(pixRotate(img.pix(), radians, type, whiteBack ? L_BRING_IN_WHITE : L_BRING_IN_BLACK, w, h));
    if (!r) return ImagErr::TooLarge;
    if (img.depth() != 1 && unsystem(backColor) != 0xFFFFFFu && unsystem(backColor) != 0) {
        // Paint the corners the page no longer covers.
        PixPtr cover = adopt(pixCreate(w, h, 1));
        PixPtr uncovered = adopt(pixRotate(cover.get(), radians, L_ROTATE_SAMPLING, L_BRING_IN_BLACK, w, h));
        if (uncovered && pixGetWidth(uncovered.get()) == pixGetWidth(r.get()) &&
            pixGetHeight(uncovered.get()) == pixGetHeight(r.get()))
            pixSetMasked(r.get(), uncovered.get(), pixValueOf(backColor, img.depth()));
    }
    replacePixels(img, std::move(r));
    return ImagErr::Ok;
}

int cropImage(Image& img, int x, int y, int width, int height)
{
    if (img.isNull()) return ImagErr::NoImage;
    const QRect area = QRect(x, y, width, height).intersected(QRect(0, 0, img.width(), img.height()));
    if (width <= 0 || height <= 0 || area.isEmpty()) return ImagErr::BadArgument;
    if (area == QRect(0, 0, img.width(), img.height())) return ImagErr::Ok;
    BoxPtr box(boxCreate(area.x(), area.y(), area.width(), area.height()));
    PixPtr r = adopt(pixClipRectangle(img.pix(), box.get(), nullptr));
    if (!r) return ImagErr::BadArgument;
    replacePixels(img, std::move(r));
    return ImagErr::Ok;
}

int scaleImage(Image& img, int width, int height)
{
    if (img.isNull()) return ImagErr::NoImage;
    if (width <= 0 || height <= 0) return ImagErr::BadArgument;
    if (!fitsInMemoryLimit(width, height, img.depth())) return ImagErr::TooLarge;
    if (width == img.width() && height == img.height()) return ImagErr::Ok;
    PixPtr r = adopt(pixScaleToSize(img.pix(), width, height));
    if (!r) return ImagErr::BadArgument;
    replacePixels(img, std::move(r));
    return ImagErr::Ok;
}

Image convertDepth(const Image& img, int bitsPerPixel)
{
    if (img.isNull()) return Image();
    const int target = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 8 ? 8 : 32;
    if (target == img.depth()) return img;
    PIX* p = img.pix();
    PixPtr r;
    if (target == 1) {
        PixPtr grey = adopt(img.depth() == 8 ? pixClone(p) : pixConvertRGBToLuminance(p));
        if (grey) r = adopt(pixThresholdToBinary(grey.get(), 128));
    } else if (target == 8) {
        r = adopt(img.depth() == 1 ? pixConvert1To8(nullptr, p, 255, 0) : pixConvertRGBToLuminance(p));
    } else {
        r = adopt(pixConvertTo32(p));
    }
    if (!r) return Image();
    pixCopyResolution(r.get(), p);
    return Image(std::move(r));
}

int pasteImage(Image& dst, const Image& src, const QRect& area, const PasteMode& mode)
{
    if (dst.isNull() || src.isNull()) return ImagErr::NoImage;
    if (area.width() <= 0 || area.height() <= 0) return ImagErr::BadArgument;
    Image piece = convertDepth(src, dst.bitsPerPixel());
    if (piece.isNull()) return ImagErr::TooLarge;
    if (mode.fit == 3) {
        const int e = scaleImage(piece, area.width(), area.height());
        if (e != ImagErr::Ok) return e;
    }
    const QRect target = QRect(area.topLeft(), QSize(std::min(area.width(), piece.width()),
                                                     std::min(area.height(), piece.height())))
                             .intersected(QRect(0, 0, dst.width(), dst.height()));
    if (target.isEmpty()) return ImagErr::Ok;  // wholly outside the canvas: nothing to copy
    PIX* d = dst.edit();
    if (!mode.transparent) {
        pixRasterop(d, target.x(), target.y(), target.width(), target.height(), PIX_SRC, piece.pix(),
                    target.x() - area.x(), target.y() - area.y());
    } else {
        const l_uint32 skip = pixValueOf(mode.transparentColor, dst.depth());
        for (int y = target.top(); y <= target.bottom(); ++y)
            for (int x = target.left(); x <= target.right(); ++x) {
                l_uint32 v = 0;
                pixGetPixel(piece.pix(), x - area.x(), y - area.y(), &v);
                if (v != skip) pixSetPixel(d, x, y, v);
            }
    }
    if (dst.dpiX() == 0 && dst.dpiY() == 0) dst.setResolution(src.dpiX(), src.dpiY());
    return ImagErr::Ok;
}

int fillRect(Image& img, const QRect& rect, uint32_t color, bool outline)
{
    if (img.isNull()) return ImagErr::NoImage;
    const QRect r = rect.normalized().intersected(QRect(0, 0, img.width(), img.height()));
    if (r.isEmpty()) return ImagErr::BadArgument;
    const l_uint32 v = pixValueOf(color, img.depth());
    PIX* p = img.edit();
    const auto fill = [&](int x, int y, int w, int h) {
        BoxPtr box(boxCreate(x, y, w, h));
        pixSetInRectArbitrary(p, box.get(), v);
    };
    if (!outline) {
        fill(r.x(), r.y(), r.width(), r.height());
    } else {
        fill(r.x(), r.y(), r.width(), 1);
        fill(r.x(), r.bottom(), r.width(), 1);
        fill(r.x(), r.y(), 1, r.height());
        fill(r.right(), r.y(), 1, r.height());
    }
    return ImagErr::Ok;
}

bool pixelColor(const Image& img, int x, int y, uint32_t& color)
{
    if (img.isNull() || x < 0 || y < 0 || x >= img.width() || y >= img.height()) return false;
    l_uint32 v = 0;
    pixGetPixel(img.pix(), x, y, &v);
    if (img.depth() == 1) {
        color = v ? 0x000000u : 0xFFFFFFu;
    } else if (img.depth() == 8) {
        color = v | (v << 8) | (v << 16);
    } else {
        l_int32 r, g, b;
        extractRGBValues(v, &r, &g, &b);
        color = uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
    }
    return true;
}

}  // namespace kavo::imaging
