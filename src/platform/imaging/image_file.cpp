#include "platform/imaging/image_file.h"

#include "platform/fs/posix_locks.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/tiff_io.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace kavo::imaging {

namespace {

bool startsWith(const QByteArray& b, const char* magic, int n)
{
    return b.size() >= n && std::memcmp(b.constData(), magic, size_t(n)) == 0;
}

// Reads the size a single-page file claims before any pixels are decoded.
bool headerFits(const QByteArray& data)
{
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(reinterpret_cast<const l_uint8*>(data.constData()), size_t(data.size()), &format, &w, &h,
                         &bps, &spp, &cmap) != 0)
        return true;  // the decoder will report what is wrong
    return fitsInMemoryLimit(w, h, 32);
}

Image loadJpeg(const QByteArray& data, int& error)
{
    const auto* bytes = reinterpret_cast<const l_uint8*>(data.constData());
    l_int32 w = 0, h = 0, spp = 0, ycck = 0, cmyk = 0;
    if (readHeaderMemJpeg(bytes, size_t(data.size()), &w, &h, &spp, &ycck, &cmyk) != 0) {
        error = ImagErr::Corrupt;
        return Image();
    }
    if (!fitsInMemoryLimit(w, h, 32)) {
        error = ImagErr::TooLarge;
        return Image();
    }
    if (spp != 1 && spp != 3) {
        // CMYK and other rare kinds: Leptonica converts them to RGB.
        // Any warning of libjpeg is damaged data, as in every other read.
        l_int32 warnings = 0;
        Image img(adopt(pixReadMemJpeg(bytes, size_t(data.size()), 0, 1, &warnings, 0)));
        if (img.isNull() || warnings > 0) {
            error = ImagErr::Corrupt;
            return Image();
        }
        error = ImagErr::Ok;
        return img;
    }
    Image img(decodeJpegStream(data, true, error));
    if (img.isNull()) return img;
    // A plain grey or YCbCr stream can go into a PDF or TIFF as it is.
    if (!ycck && !cmyk) {
        EncodedData enc;
        enc.kind = EncodedData::Kind::Jpeg;
        enc.bytes = data;
        enc.components = spp;
        enc.colorTransform = spp == 3;
        // A stream marked by Adobe as untransformed RGB is not YCbCr.
        const qsizetype adobe = data.indexOf("Adobe");
        if (adobe > 0 && adobe + 11 < data.size() && uchar(data[adobe + 11]) == 0) enc.colorTransform = false;
        img.setEncoded(std::move(enc));
    }
    error = ImagErr::Ok;
    return img;
}

// The colour index that a GIF marks transparent for its first image (in the
// graphic control block before it), or -1.
int gifTransparentIndex(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n < 13) return -1;
    qsizetype i = 13;  // after the header and the screen descriptor
    if (p[10] & 0x80) i += 3 * (qsizetype(1) << ((p[10] & 7) + 1));  // the global colour table
    int index = -1;
    while (i + 1 < n) {
        if (p[i] == 0x2C) return index;  // the first image
        if (p[i] != 0x21) return -1;
        const uchar label = p[i + 1];
        i += 2;
        if (label == 0xF9 && i + 4 < n && p[i] == 4) index = (p[i + 1] & 1) ? p[i + 4] : -1;
        while (i < n && p[i] != 0) i += 1 + p[i];  // the extension's data blocks
        ++i;
    }
    return -1;
}

// A GIF's transparent colour shows white, as a transparent part of a PNG or
// TIFF page does: the colour stored under it is often black.
void whitenTransparentColour(PIX* pix, int index)
{
    PIXCMAP* cmap = pix ? pixGetColormap(pix) : nullptr;
    if (cmap && index >= 0 && index < pixcmapGetCount(cmap)) pixcmapResetColor(cmap, index, 255, 255, 255);
}

// The BMP kinds that Windows programs write and Leptonica does not read
// (run-length coded, 16-bit, 32-bit with bit-field masks and alpha), read by
// Qt's BMP reader; transparent parts are put on white as in other formats.
Image loadBmpThroughQt(const QByteArray& data, int& error)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    QImageReader reader(&buffer, "bmp");
    const QSize size = reader.size();
    if (!size.isValid()) {
        error = ImagErr::Corrupt;
        return Image();
    }
    if (!fitsInMemoryLimit(size.width(), size.height(), 32)) {
        error = ImagErr::TooLarge;
        return Image();
    }
    QImage read;
    if (!reader.read(&read) || read.size() != size) {
        error = ImagErr::Corrupt;
        return Image();
    }
    // A page with a grey palette reads as grey, as Leptonica's BMPs do.
    const bool grey = read.colorCount() > 0 && read.allGray();
    const QImage argb = read.convertToFormat(QImage::Format_ARGB32);
    PixPtr pix = adopt(pixCreate(argb.width(), argb.height(), grey ? 8 : 32));
    if (!pix) {
        error = ImagErr::TooLarge;
        return Image();
    }
    const l_int32 wpl = pixGetWpl(pix.get());
    l_uint32* data32 = pixGetData(pix.get());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        l_uint32* line = data32 + size_t(y) * size_t(wpl);
        for (int x = 0; x < argb.width(); ++x) {
            const uint32_t a = uint32_t(qAlpha(in[x]));
            const auto onWhite = [a](int c) { return (uint32_t(c) * a + 255 * (255 - a) + 127) / 255; };
            if (grey) SET_DATA_BYTE(line, x, onWhite(qRed(in[x])));
            else line[x] = (onWhite(qRed(in[x])) << 24) | (onWhite(qGreen(in[x])) << 16) | (onWhite(qBlue(in[x])) << 8);
        }
    }
    // The resolution as the file gives it, in pixels per metre (Qt's reader
    // puts a default of its own in place of none).
    const auto field = [&](int offset) {
        qint32 v = 0;
        if (data.size() >= offset + 4) std::memcpy(&v, data.constData() + offset, 4);
        return qFromLittleEndian(v);
    };
    const auto dpi = [](qint32 perMetre) { return perMetre > 0 ? int(std::lround(perMetre * 0.0254)) : 0; };
    if (field(14) >= 40) pixSetResolution(pix.get(), dpi(field(38)), dpi(field(42)));
    error = ImagErr::Ok;
    return Image(std::move(pix));
}

}  // namespace

FileFormat detectFormat(const QByteArray& head)
{
    if (startsWith(head, "II*\0", 4) || startsWith(head, "MM\0*", 4) || startsWith(head, "II+\0", 4) ||
        startsWith(head, "MM\0+", 4))
        return FileFormat::Tiff;
    if (startsWith(head, "\xFF\xD8\xFF", 3)) return FileFormat::Jpeg;
    if (startsWith(head, "\x89PNG\r\n\x1a\n", 8)) return FileFormat::Png;
    if (startsWith(head, "BM", 2)) return FileFormat::Bmp;
    if (startsWith(head, "GIF87a", 6) || startsWith(head, "GIF89a", 6)) return FileFormat::Gif;
    if (startsWith(head, "%PDF-", 5)) return FileFormat::Pdf;
    return FileFormat::Unknown;
}

Image loadImageMemory(const QByteArray& data, int page, int& error, DataCheck check)
{
    quietImageLibraries();
    error = ImagErr::Ok;
    if (data.isEmpty()) {
        error = ImagErr::NotAnImage;
        return Image();
    }
    const FileFormat format = detectFormat(data.left(16));
    if (format == FileFormat::Tiff) return readTiffPageMemory(data, page, error, check);
    if (format == FileFormat::Unknown || format == FileFormat::Pdf) {
        error = ImagErr::NotAnImage;
        return Image();
    }
    if (page != 1) {
        error = ImagErr::BadPage;
        return Image();
    }
    if (format == FileFormat::Jpeg) return loadJpeg(data, error);
    if (!headerFits(data)) {
        error = ImagErr::TooLarge;
        return Image();
    }
    PixPtr pix = adopt(pixReadMem(reinterpret_cast<const l_uint8*>(data.constData()), size_t(data.size())));
    if (format == FileFormat::Gif) whitenTransparentColour(pix.get(), gifTransparentIndex(data));
    if (!pix && format == FileFormat::Bmp) return loadBmpThroughQt(data, error);
    Image img(std::move(pix));
    if (img.isNull()) error = ImagErr::Corrupt;
    return img;
}

Image loadImageFile(const QString& path, int page, int& error, DataCheck check)
{
    quietImageLibraries();
    QFile file(path);
    if (path.isEmpty() || isGuardedFile(path) || !file.open(QIODevice::ReadOnly)) {
        error = ImagErr::FileNotFound;
        return Image();
    }
    const QByteArray head = file.read(16);
    if (detectFormat(head) == FileFormat::Tiff) {
        // libtiff reads only the page asked for, not the whole file.
        file.close();
        return readTiffPageFile(path, page, error, check);
    }
    const QByteArray data = head + file.readAll();
    return loadImageMemory(data, page, error, check);
}

int imageFilePageCount(const QString& path, int& error)
{
    quietImageLibraries();
    QFile file(path);
    if (path.isEmpty() || isGuardedFile(path) || !file.open(QIODevice::ReadOnly)) {
        error = ImagErr::FileNotFound;
        return 0;
    }
    const FileFormat format = detectFormat(file.read(16));
    file.close();
    switch (format) {
    case FileFormat::Tiff: {
        const int n = tiffPageCountFile(path);
        error = n > 0 ? ImagErr::Ok : ImagErr::Corrupt;
        return n > 0 ? n : 0;
    }
    case FileFormat::Jpeg:
    case FileFormat::Png:
    case FileFormat::Bmp:
    case FileFormat::Gif: error = ImagErr::Ok; return 1;
    default: error = ImagErr::NotAnImage; return 0;
    }
}

}  // namespace kavo::imaging
