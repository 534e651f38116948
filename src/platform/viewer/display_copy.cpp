// Screen copies of page images: reduced while decoding where the data allows.
#include "platform/imaging/jpeg_codec.h"
#include "platform/viewer/image_viewer.h"

#include <algorithm>
#include <cmath>

namespace kavo::imaging {
namespace {

// A PIX of depth 8 or 32 as a QImage (copied).
QImage fromPix(PIX* pix)
{
    if (!pix) return {};
    const int w = int(pixGetWidth(pix)), h = int(pixGetHeight(pix)), d = int(pixGetDepth(pix));
    if (d != 8 && d != 32) return {};
    QImage out(w, h, d == 32 ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    if (out.isNull()) return {};
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < h; ++y) {
        const l_uint32* src = pixGetData(pix) + size_t(y) * size_t(wpl);
        uchar* line = out.scanLine(y);
        if (d == 32) {
            auto* dst = reinterpret_cast<QRgb*>(line);
            for (int x = 0; x < w; ++x) dst[x] = 0xFF000000u | (src[x] >> 8);
        } else {
            for (int x = 0; x < w; ++x) line[x] = uchar(GET_DATA_BYTE(src, x));
        }
    }
    return out;
}

// A PIX of any depth reduced (or kept) at scale to a grey or colour PIX.
PixPtr reduced(PIX* pix, double scale)
{
    if (!pix) return nullptr;
    const int d = int(pixGetDepth(pix));
    if (scale >= 0.999) {
        if (d == 1) return adopt(pixConvert1To8(nullptr, pix, 255, 0));
        return clonePixels(pix);
    }
    if (d == 1) {
        // Grey reduction keeps thin strokes readable.
        if (scale >= 0.0625) return adopt(pixScaleToGray(pix, float(scale)));
        PixPtr half = adopt(pixScaleToGray(pix, 0.0625f));
        return half ? adopt(pixScale(half.get(), float(scale / 0.0625), float(scale / 0.0625))) : nullptr;
    }
    return adopt(pixScaleAreaMap(pix, float(scale), float(scale)));
}

}  // namespace

QImage displayImage(const Image& image, double scale)
{
    if (image.isNull() || !(scale > 0)) return {};
    scale = std::min(scale, 1.0);
    const EncodedData& enc = image.encoded();
    if (image.isDecodePending() && enc.kind == EncodedData::Kind::Jpeg && scale <= 0.5) {
        // Decode at 1/2, 1/4 or 1/8, the smallest that is still at least the scale.
        int denom = 2;
        while (denom < 8 && 1.0 / (denom * 2) >= scale) denom *= 2;
        int error = 0;
        PixPtr small = decodeJpegStreamScaled(enc.bytes, enc.colorTransform, denom, error);
        if (small) {
            const double rest = scale * denom;
            PixPtr out = rest >= 0.999 ? std::move(small) : reduced(small.get(), rest);
            return fromPix(out.get());
        }
    }
    PixPtr out = reduced(image.pix(), scale);
    return fromPix(out.get());
}

QImage imageRegion(const Image& image, const QRect& rect)
{
    if (image.isNull()) return {};
    const QRect r = rect.intersected(QRect(0, 0, image.width(), image.height()));
    if (r.isEmpty()) return {};
    BOX* box = boxCreate(r.x(), r.y(), r.width(), r.height());
    PixPtr part = adopt(pixClipRectangle(image.pix(), box, nullptr));
    boxDestroy(&box);
    if (!part) return {};
    PixPtr shown = reduced(part.get(), 1.0);
    return fromPix(shown.get());
}

}  // namespace kavo::imaging
