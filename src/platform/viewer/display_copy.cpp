// Screen copies of page images: reduced while decoding where the data allows.
#include "platform/imaging/bitonal_reduction.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/tiff_io.h"
#include "platform/viewer/display_job.h"
#include "platform/viewer/image_viewer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace kavo::imaging {
namespace {

std::atomic<long long> gCopiesBegun{0};

// A PIX of depth 8 or 32 as an RGB32 QImage (copied), written over `reuse`
// when it has the size already (no fresh memory to fault in). Grey goes to
// RGB32 too: the painter scales that format several times faster.
QImage fromPix(PIX* pix, QImage reuse = QImage())
{
    if (!pix) return {};
    const int w = int(pixGetWidth(pix)), h = int(pixGetHeight(pix)), d = int(pixGetDepth(pix));
    if (d != 8 && d != 32) return {};
    const QImage::Format format = QImage::Format_RGB32;
    QImage out = reuse.width() == w && reuse.height() == h && reuse.format() == format ? std::move(reuse)
                                                                                        : QImage(w, h, format);
    if (out.isNull()) return {};
    const int wpl = pixGetWpl(pix);
    const l_uint32* base = pixGetData(pix);
    uchar* bits = out.bits();
    const qsizetype bpl = out.bytesPerLine();
    for (int y = 0; y < h; ++y) {
        const l_uint32* src = base + size_t(y) * size_t(wpl);
        auto* dst = reinterpret_cast<uint32_t*>(bits + bpl * y);
        if (d == 32) {
            for (int x = 0; x < w; ++x) dst[x] = 0xFF000000u | (src[x] >> 8);
        } else {
            // Leptonica keeps the bytes of a word most significant first.
            const auto rgb = [](uint32_t g) { return 0xFF000000u | g * 0x010101u; };
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                const uint32_t v = src[x / 4];
                dst[x] = rgb(v >> 24);
                dst[x + 1] = rgb((v >> 16) & 0xFF);
                dst[x + 2] = rgb((v >> 8) & 0xFF);
                dst[x + 3] = rgb(v & 0xFF);
            }
            for (; x < w; ++x) dst[x] = rgb((src[x / 4] >> (24 - 8 * (x % 4))) & 0xFF);
        }
    }
    return out;
}

// A 1-bit PIX reduced to grey straight into the screen copy (null for a
// factor below 2 or a page too small).
QImage reducedBitonal(PIX* pix, int factor, QImage reuse = QImage())
{
    if (!pix || pixGetDepth(pix) != 1 || factor < 2) return {};
    const int w = int(pixGetWidth(pix)), h = int(pixGetHeight(pix)), wpl = pixGetWpl(pix);
    BitonalReduction reduction(w, h, factor, std::move(reuse));
    if (!reduction.ok()) return {};
    // Leptonica keeps the bytes of a word most significant first.
    std::vector<uint32_t> line(static_cast<size_t>(wpl));
    const l_uint32* data = pixGetData(pix);
    for (int y = 0; y < h; ++y) {
        const l_uint32* src = data + size_t(y) * size_t(wpl);
        for (int i = 0; i < wpl; ++i) line[size_t(i)] = __builtin_bswap32(src[i]);
        reduction.addRow(reinterpret_cast<const uint8_t*>(line.data()));
    }
    return reduction.take();
}

// The screen copy of a page whose G4 data is not yet decoded, made while
// decoding it row by row; null when the data does not decode cleanly (or
// the page is too small for the factor).
QImage g4Copy(const Image& page, int factor, QImage reuse = QImage())
{
    BitonalReduction reduction(page.width(), page.height(), factor, std::move(reuse));
    if (!reduction.ok()) return {};
    if (!decodeG4Rows(page.encoded(), page.width(), page.height(), [&](const uint8_t* row) { reduction.addRow(row); }))
        return {};
    return reduction.take();
}

// A PIX of any depth reduced by a power of two to grey or colour.
PixPtr reduced(PIX* pix, int factor)
{
    if (!pix) return nullptr;
    const int d = int(pixGetDepth(pix));
    if (d == 1) {
        // Grey reduction keeps thin strokes readable.
        switch (factor) {
        case 2: return adopt(pixScaleToGray2(pix));
        case 4: return adopt(pixScaleToGray4(pix));
        case 8: return adopt(pixScaleToGray8(pix));
        case 16: return adopt(pixScaleToGray16(pix));
        default: return adopt(pixConvert1To8(nullptr, pix, 255, 0));
        }
    }
    if (factor <= 1) return clonePixels(pix);
    PixPtr out = adopt(pixScaleAreaMap2(pix));
    for (int f = factor / 2; f > 1 && out; f /= 2) out = adopt(pixScaleAreaMap2(out.get()));
    return out;
}

}  // namespace

// The largest power-of-two reduction (1, 2, 4, 8 or 16) that still keeps
// at least `scale` of the size: the screen copy is made by whole-factor
// reductions only, and the painter does the last smooth step.
int displayReduction(double scale)
{
    int factor = 1;
    while (factor < 16 && 1.0 / (factor * 2) >= scale) factor *= 2;
    return factor;
}

namespace {

// A JPEG page's screen copy at a reduction of 2 or more: libjpeg reduces
// while decoding, by up to 8, and a last halving makes 16. Null when the data
// does not decode whole without a warning (or stop was raised).
QImage jpegCopy(const EncodedData& enc, int factor, QImage reuse = {}, const std::atomic<bool>* stop = nullptr)
{
    QImage copy = decodeJpegForDisplay(enc.bytes, enc.colorTransform, std::min(factor, 8), std::move(reuse), stop);
    return factor > 8 && !copy.isNull() ? copy.scaled(copy.size() / 2) : copy;
}

}  // namespace

QImage displayImage(const Image& image, double scale, QImage reuse)
{
    if (image.isNull() || !(scale > 0)) return {};
    ++gCopiesBegun;
    const int factor = displayReduction(std::min(scale, 1.0));
    const EncodedData& enc = image.encoded();
    if (image.isDecodePending() && enc.kind == EncodedData::Kind::Jpeg && factor > 1) {
        QImage copy = jpegCopy(enc, factor, std::move(reuse));
        if (!copy.isNull()) return copy;
    }
    if (image.isDecodePending() && enc.kind == EncodedData::Kind::G4 && factor > 1) {
        QImage copy = g4Copy(image, factor, std::move(reuse));
        if (!copy.isNull()) return copy;
    }
    if (image.depth() == 1 && factor > 1) {
        QImage copy = reducedBitonal(image.pix(), factor, std::move(reuse));
        if (!copy.isNull()) return copy;
    }
    PixPtr out = reduced(image.pix(), factor);
    return fromPix(out.get(), std::move(reuse));
}

QImage displayImageOfPending(const Image& page, double scale, QImage reuse, const std::atomic<bool>& stop)
{
    if (!page.isDecodePending() || !(scale > 0) || stop) return {};
    ++gCopiesBegun;
    const int factor = displayReduction(std::min(scale, 1.0));
    const EncodedData& enc = page.encoded();
    if (enc.kind == EncodedData::Kind::Jpeg && factor > 1) {
        return jpegCopy(enc, factor, std::move(reuse), &stop);
    }
    if (enc.kind == EncodedData::Kind::G4 && factor > 1) {
        QImage copy = g4Copy(page, factor, std::move(reuse));
        if (!copy.isNull() || stop) return copy;
    }
    PixPtr out = reduced(page.pix(), factor);
    if (stop) return {};
    return fromPix(out.get(), std::move(reuse));
}

int checkWithDisplayCopy(const Image& page, double scale, QImage& copy)
{
    QImage reuse = std::move(copy);
    copy = QImage();
    if (!page.isDecodePending()) return ImagErr::Ok;
    const int factor = scale > 0 ? displayReduction(std::min(scale, 1.0)) : 1;
    const EncodedData& enc = page.encoded();
    if (enc.kind == EncodedData::Kind::Jpeg && factor > 1) {
        ++gCopiesBegun;
        copy = jpegCopy(enc, factor, std::move(reuse));
        if (!copy.isNull()) return ImagErr::Ok;  // decoded whole without a warning: the data is sound
        // Damaged, or a stream the copy cannot be made from: the check says which.
    } else if (enc.kind == EncodedData::Kind::G4 && factor > 1) {
        ++gCopiesBegun;
        // libtiff's strict decode, whose verdict the check gives, reduced
        // row by row as it decodes.
        copy = g4Copy(page, factor, std::move(reuse));
        if (!copy.isNull()) return ImagErr::Ok;
    }
    return checkEncodedData(page);
}

long long displayCopiesBegun() { return gCopiesBegun.load(); }

QImage imageRegion(const Image& image, const QRect& rect)
{
    if (image.isNull()) return {};
    const QRect r = rect.intersected(QRect(0, 0, image.width(), image.height()));
    if (r.isEmpty()) return {};
    BOX* box = boxCreate(r.x(), r.y(), r.width(), r.height());
    PixPtr part = adopt(pixClipRectangle(image.pix(), box, nullptr));
    boxDestroy(&box);
    if (!part) return {};
    PixPtr shown = reduced(part.get(), 1);
    return fromPix(shown.get());
}

}  // namespace kavo::imaging
