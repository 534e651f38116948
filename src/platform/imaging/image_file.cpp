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

// What a JPEG file keeps in its markers besides a JFIF header: the first
// directory of its Exif block gives a resolution (XResolution and
// YResolution, per inch or per centimetre) and how the stored rows are to be
// shown (Orientation, 1 to 8; 1 when not said); else Photoshop's resolution
// record (pixels per inch, 16.16 fixed point), which CMYK files carry as
// they have no JFIF header. A resolution stays 0 where neither says or what
// they say makes no sense.
void jpegMarkerFacts(const QByteArray& data, int& dpiX, int& dpiY, int& orientation)
{
    dpiX = dpiY = 0;
    orientation = 1;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    const auto usable = [](double v) { return v >= 1 && v < 100000; };
    int exifX = 0, exifY = 0, psX = 0, psY = 0;
    qsizetype i = 2;  // after the start of image
    while (i + 4 <= n && p[i] == 0xFF) {
        const uchar marker = p[i + 1];
        if (marker == 0xFF) {
            ++i;  // fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // the coded data begins
        const qsizetype length = qsizetype(p[i + 2]) << 8 | p[i + 3];
        if (length < 2 || i + 2 + length > n) break;
        const uchar* seg = p + i + 4;
        const qsizetype size = length - 2;
        if (marker == 0xE1 && exifX == 0 && size > 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            const uchar* t = seg + 6;
            const qsizetype tn = size - 6;
            const bool big = t[0] == 'M';
            const auto u16 = [&](qsizetype at) -> quint32 {
                if (at < 0 || at + 2 > tn) return 0;
                return big ? quint32(t[at]) << 8 | t[at + 1] : quint32(t[at + 1]) << 8 | t[at];
            };
            const auto u32 = [&](qsizetype at) -> quint32 {
                return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
            };
            if ((t[0] == 'I' || t[0] == 'M') && t[1] == t[0] && u16(2) == 42) {
                const qsizetype ifd = u32(4);
                const int count = int(u16(ifd));
                double x = 0, y = 0;
                quint32 unit = 2;  // inch, when not said
                for (int k = 0; k < count; ++k) {
                    const qsizetype e = ifd + 2 + 12 * qsizetype(k);
                    if (e + 12 > tn) break;
                    const quint32 tag = u16(e), type = u16(e + 2);
                    if ((tag == 0x011A || tag == 0x011B) && type == 5) {
                        const qsizetype at = u32(e + 8);
                        const quint32 num = u32(at), den = u32(at + 4);
                        (tag == 0x011A ? x : y) = den ? double(num) / den : 0;
                    } else if (tag == 0x0128 && type == 3) {
                        unit = u16(e + 8);
                    } else if (tag == 0x0112 && type == 3) {
                        const int value = int(u16(e + 8));
                        if (value >= 1 && value <= 8) orientation = value;
                    }
                }
                const double perInch = unit == 2 ? 1 : unit == 3 ? 2.54 : 0;
                if (usable(x * perInch) && usable(y * perInch)) {
                    exifX = int(std::lround(x * perInch));
                    exifY = int(std::lround(y * perInch));
                }
            }
        } else if (marker == 0xED && psX == 0 && size > 14 && std::memcmp(seg, "Photoshop 3.0\0", 14) == 0) {
            qsizetype at = 14;
            const auto be = [&](qsizetype from, int bytes) {
                quint32 v = 0;
                for (int b = 0; b < bytes; ++b) v = v << 8 | seg[from + b];
                return v;
            };
            while (at + 12 <= size && std::memcmp(seg + at, "8BIM", 4) == 0) {
                const quint32 id = be(at + 4, 2);
                qsizetype name = 1 + seg[at + 6];
                name += name & 1;  // padded to an even length
                const qsizetype sizeAt = at + 6 + name;
                if (sizeAt + 4 > size) break;
                const qsizetype block = be(sizeAt, 4);
                const qsizetype body = sizeAt + 4;
                if (block < 0 || body + block > size) break;
                if (id == 0x03ED && block >= 16) {
                    const double x = be(body, 4) / 65536.0, y = be(body + 8, 4) / 65536.0;
                    if (usable(x) && usable(y)) {
                        psX = int(std::lround(x));
                        psY = int(std::lround(y));
                    }
                    break;
                }
                at = body + block + (block & 1);
            }
        }
        i += 2 + length;
    }
    if (exifX > 0) {
        dpiX = exifX;
        dpiY = exifY;
    } else if (psX > 0) {
        dpiX = psX;
        dpiY = psY;
    }
}

// A page without a resolution from its JFIF header takes the one its other
// markers give; a page whose Exif block says its rows are stored turned or
// mirrored is brought to the way it is to be shown, as every viewer shows
// it (`turned` then tells that its JPEG data, stored the other way, no
// longer holds the page). False when the pixels cannot be turned.
bool applyMarkerFacts(Image& img, const QByteArray& data, bool& turned)
{
    int x = 0, y = 0, orientation = 1;
    jpegMarkerFacts(data, x, y, orientation);
    turned = orientation != 1;
    if (img.dpiX() == 0 && img.dpiY() == 0 && x > 0 && y > 0) img.setResolution(x, y);
    if (orientation == 1) return true;
    PIX* p = img.pix();
    PixPtr shown;
    switch (orientation) {
    case 2: shown = adopt(pixFlipLR(nullptr, p)); break;
    case 3: shown = adopt(pixRotate180(nullptr, p)); break;
    case 4: shown = adopt(pixFlipTB(nullptr, p)); break;
    case 5:
    case 7:
        shown = adopt(pixRotate90(p, 1));
        if (shown) orientation == 5 ? pixFlipLR(shown.get(), shown.get()) : pixFlipTB(shown.get(), shown.get());
        break;
    case 6: shown = adopt(pixRotate90(p, 1)); break;
    default: shown = adopt(pixRotate90(p, -1)); break;
    }
    if (!shown) return false;
    const int dpiX = img.dpiX(), dpiY = img.dpiY();
    img.reset(std::move(shown));
    if (orientation >= 5)
        img.setResolution(dpiY, dpiX);
    else
        img.setResolution(dpiX, dpiY);
    return true;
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
        bool turned = false;
        if (!applyMarkerFacts(img, data, turned)) {
            error = ImagErr::TooLarge;
            return Image();
        }
        error = ImagErr::Ok;
        return img;
    }
    Image img(decodeJpegStream(data, true, error));
    if (img.isNull()) return img;
    bool turned = false;
    if (!applyMarkerFacts(img, data, turned)) {
        error = ImagErr::TooLarge;
        return Image();
    }
    // A plain grey or YCbCr stream can go into a PDF or TIFF as it is (a
    // progressive one rewritten sequential).
    int sequentialError = ImagErr::Ok;
    QByteArray sequential = !ycck && !cmyk && !turned ? sequentialJpegStream(data, sequentialError) : QByteArray();
    if (!sequential.isEmpty()) {
        EncodedData enc;
        enc.kind = EncodedData::Kind::Jpeg;
        enc.bytes = std::move(sequential);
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

// Whether a BMP holds all the pixel data its header declares. Qt's reader
// takes a file cut short without a word (the rows that are missing come out
// as whatever it filled in), so a page read through it is checked here first.
bool bmpDataComplete(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 n = data.size();
    const auto u16 = [p](qint64 at) { return quint32(p[at]) | quint32(p[at + 1]) << 8; };
    const auto u32 = [&](qint64 at) { return u16(at) | u16(at + 2) << 16; };
    if (n < 26) return false;
    const qint64 offset = u32(10);
    qint64 width = 0, height = 0;
    quint32 bpp = 0, compression = 0;
    if (u32(14) == 12) {  // the old OS/2 header
        width = u16(18);
        height = u16(20);
        bpp = u16(24);
    } else {
        if (n < 34) return false;
        width = qint32(u32(18));
        height = qAbs(qint64(qint32(u32(22))));
        bpp = u16(28);
        compression = u32(30);
    }
    if (width <= 0 || height <= 0 || offset <= 0 || offset >= n) return false;
    if (compression == 1 || compression == 2) {
        // Run-length coded: the codes must reach the end of the bitmap.
        qint64 i = offset, line = 0;
        while (i + 1 < n) {
            const uchar count = p[i], code = p[i + 1];
            i += 2;
            if (count > 0) continue;
            if (code == 0) {
                ++line;
            } else if (code == 1) {
                return true;
            } else if (code == 2) {
                if (i + 1 >= n) return false;
                line += p[i + 1];
                i += 2;
            } else {
                const qint64 bytes = compression == 1 ? code : (code + 1) / 2;
                i += (bytes + 1) & ~qint64(1);
            }
        }
        return i <= n && line >= height;
    }
    // Every row takes at least one byte: a larger size is no size of this file.
    if (height > n || width > n * 8) return false;
    // Some writers leave out the padding of the last row.
    const qint64 stride = (width * qint64(bpp) + 31) / 32 * 4;
    return n - offset >= stride * (height - 1) + (width * qint64(bpp) + 7) / 8;
}

// The BMP kinds that Windows programs write and Leptonica does not read
// (run-length coded, 16-bit, 32-bit with bit-field masks and alpha), read by
// Qt's BMP reader; transparent parts are put on white as in other formats.
Image loadBmpThroughQt(const QByteArray& data, int& error)
{
    if (!bmpDataComplete(data)) {
        error = ImagErr::Corrupt;
        return Image();
    }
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
    if (isGuardedFile(path)) {
        error = ImagErr::GuardedFile;
        return Image();
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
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
    if (isGuardedFile(path)) {
        error = ImagErr::GuardedFile;
        return 0;
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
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
