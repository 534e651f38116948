#include "platform/imaging/image_save.h"

#include "platform/imaging/imag_error.h"
#include "platform/imaging/image_ops.h"
#include "platform/fs/atomic_file.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/pdf_writer.h"
#include "platform/imaging/tiff_io.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace kavo::imaging {

namespace detail {
namespace {
std::function<bool()>& crashHook()
{
    static std::function<bool()> hook;
    return hook;
}
}  // namespace
void setAppendCrashHook(std::function<bool()> hook) { crashHook() = std::move(hook); }
bool appendCrashHere() { return crashHook() && crashHook()(); }
}  // namespace detail

int jpegQualityFromFactors(int factor1, int factor2)
{
    return std::clamp(100 - std::max(factor1, factor2), 5, 95);
}

namespace {

// Brings the image to the depth the format asks for (see image_save.h) into
// converted, left empty when the image already has it. False when the
// conversion fails.
bool convertForFormat(const Image& img, int format, Image& converted)
{
    const bool bitonal = format == SaveCode::FormatTiffBitonal && img.depth() != 1;
    const bool grey = (format == SaveCode::FormatTiffColor || format == SaveCode::FormatJpeg) && img.depth() == 1;
    if (!bitonal && !grey) return true;
    converted = convertDepth(img, bitonal ? 1 : 8);
    return !converted.isNull();
}

// Puts the resolution into a JPEG stream's JFIF header (adding one when the
// stream has none), so kept data carries the image's present resolution.
QByteArray withDensity(const QByteArray& jpeg, int dpiX, int dpiY)
{
    if (jpeg.size() < 4) return jpeg;
    const auto put16 = [](QByteArray& b, qsizetype at, int v) {
        b[at] = char((v >> 8) & 0xFF);
        b[at + 1] = char(v & 0xFF);
    };
    QByteArray out = jpeg;
    const bool unitsKnown = dpiX > 0 && dpiY > 0;
    const int x = unitsKnown ? std::min(dpiX, 65535) : 1, y = unitsKnown ? std::min(dpiY, 65535) : 1;
    if (out.size() >= 18 && uchar(out[2]) == 0xFF && uchar(out[3]) == 0xE0 && out.mid(6, 5) == QByteArray("JFIF\0", 5)) {
        out[13] = char(unitsKnown ? 1 : 0);
        put16(out, 14, x);
        put16(out, 16, y);
        return out;
    }
    QByteArray app0("\xFF\xE0\x00\x10JFIF\x00\x01\x01", 11);
    app0 += char(unitsKnown ? 1 : 0);
    app0 += QByteArray(4, '\0');
    app0 += QByteArray(2, '\0');
    put16(app0, 12, x);
    put16(app0, 14, y);
    return out.left(2) + app0 + out.mid(2);
}

int writeJpegFile(const Image& img, const QString& path, int quality, bool durable)
{
    const EncodedData& enc = img.encoded();
    QByteArray data;
    if (enc.kind == EncodedData::Kind::Jpeg && enc.components == (img.depth() == 32 ? 3 : 1) && enc.colorTransform)
        data = withDensity(enc.bytes, img.dpiX(), img.dpiY());
    else
        data = encodeJpeg(img, quality);
    if (data.isEmpty()) return ImagErr::WriteFailed;
    return writeFileAtomically(path, data, nullptr, durable) ? ImagErr::Ok : writeFailure(errno);
}

}  // namespace

QByteArray encodeJpeg(const Image& img, int quality)
{
    return encodeJpegStream(img, quality, true);
}

int saveImageFile(const Image& source, const SaveSettings& s)
{
    quietImageLibraries();
    if (source.isNull()) return ImagErr::NoImage;
    if (s.fileName.isEmpty() || QFileInfo(s.fileName).isDir()) return ImagErr::WriteFailed;
    const int quality = jpegQualityFromFactors(s.jpegFactor1, s.jpegFactor2);

    switch (s.format) {
    case SaveCode::FormatTiff:
    case SaveCode::FormatTiffBitonal:
    case SaveCode::FormatTiffColor: {
        TiffCodec codec;
        switch (s.tiffCompression) {
        case SaveCode::TiffNone: codec = TiffCodec::None; break;
        case SaveCode::TiffG4: codec = TiffCodec::G4; break;
        case SaveCode::TiffLzw: codec = TiffCodec::Lzw; break;
        case SaveCode::TiffJpeg: codec = TiffCodec::Jpeg; break;
        default: return ImagErr::BadSettings;
        }
        Image converted;
        if (!convertForFormat(source, s.format, converted)) return ImagErr::TooLarge;
        const Image& img = converted.isNull() ? source : converted;
        if (img.depth() == 1 && codec == TiffCodec::Jpeg) codec = TiffCodec::G4;
        if (img.depth() != 1 && codec == TiffCodec::G4) codec = TiffCodec::Lzw;
        return writeTiff(img, s.fileName, codec, quality, s.appendPage, s.durable);
    }
    case SaveCode::FormatJpeg: {
        if (s.appendPage && QFileInfo(s.fileName).exists()) return ImagErr::NotAppendable;
        Image converted;
        if (!convertForFormat(source, s.format, converted)) return ImagErr::TooLarge;
        const Image& img = converted.isNull() ? source : converted;
        return writeJpegFile(img, s.fileName, quality, s.durable);
    }
    case SaveCode::FormatPdf: {
        PdfCodec codec;
        switch (s.pdfCompression) {
        case SaveCode::PdfFlate: codec = PdfCodec::Flate; break;
        case SaveCode::PdfG4: codec = PdfCodec::G4; break;
        case SaveCode::PdfDct: codec = PdfCodec::Dct; break;
        default: return ImagErr::BadSettings;
        }
        if (source.depth() == 1 && codec == PdfCodec::Dct) codec = PdfCodec::G4;
        if (source.depth() != 1 && codec == PdfCodec::G4) codec = PdfCodec::Flate;
        return writePdf(source, s.fileName, codec, quality, s.appendPage, s.durable);
    }
    default: return ImagErr::BadSettings;
    }
}

}  // namespace kavo::imaging
