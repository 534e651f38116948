#include "platform/imaging/tiff_io.h"

#include "platform/fs/atomic_file.h"
#include "platform/imaging/g4_check.h"
#include "platform/imaging/g4_encode.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/jpeg_codec.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavo::imaging {

void quietImageLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        setMsgSeverity(L_SEVERITY_NONE);
    });
}

namespace {

struct TiffCloser {
    void operator()(TIFF* t) const
    {
        if (t) TIFFClose(t);
    }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// ---- client streams -------------------------------------------------------

// A TIFF in memory: read-only over given bytes, or growing when written.
struct MemStream {
    const char* data = nullptr;
    QByteArray* out = nullptr;  // set when writing
    toff_t size = 0;
    toff_t pos = 0;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* s = static_cast<MemStream*>(h);
    const char* base = s->out ? s->out->constData() : s->data;
    if (n <= 0 || s->pos >= s->size) return 0;
    const tmsize_t k = tmsize_t(std::min<toff_t>(toff_t(n), s->size - s->pos));
    std::memcpy(buf, base + s->pos, size_t(k));
    s->pos += toff_t(k);
    return k;
}

tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* s = static_cast<MemStream*>(h);
    if (!s->out || n < 0) return -1;
    const toff_t end = s->pos + toff_t(n);
    if (end > toff_t(s->out->size())) s->out->resize(qsizetype(end), '\0');
    std::memcpy(s->out->data() + s->pos, buf, size_t(n));
    s->pos = end;
    s->size = std::max<toff_t>(s->size, end);
    return n;
}

// Seeking and size of a client stream (MemStream or AppendStream): both keep
// pos and size.
template <class Stream>
toff_t streamSeek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<Stream*>(h);
    const long long base = whence == SEEK_CUR ? (long long)s->pos : whence == SEEK_END ? (long long)s->size : 0;
    const long long p = base + (int64_t)off;
    if (p < 0) return toff_t(-1);
    s->pos = toff_t(p);
    return s->pos;
}

template <class Stream>
toff_t streamSize(thandle_t h)
{
    return static_cast<Stream*>(h)->size;
}

int memClose(thandle_t) { return 0; }
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

// What libtiff said about one file it read. Every error counts as damage
// (a bad code word, a strip cut short, a broken chain of pages); a warning
// counts while pixels are decoded (a line of the wrong length, libjpeg's
// "premature end of data"), but not while tags are read: a private tag
// libtiff does not know is no damage.
struct TiffReport {
    bool error = false;
    bool decodeWarning = false;
    bool decoding = false;
    bool damaged() const { return error || decodeWarning; }
};

int noteTiffError(TIFF*, void* report, const char*, const char*, va_list)
{
    static_cast<TiffReport*>(report)->error = true;
    return 1;
}

int noteTiffWarning(TIFF*, void* report, const char*, const char*, va_list)
{
    auto* r = static_cast<TiffReport*>(report);
    if (r->decoding) r->decodeWarning = true;
    return 1;
}

// Marks the decoding of a page's pixels for the report.
class Decoding {
public:
    explicit Decoding(TiffReport& report) : report_(report) { report_.decoding = true; }
    ~Decoding() { report_.decoding = false; }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

private:
    TiffReport& report_;
};

// No single allocation of libtiff may exceed the image memory limit: a
// damaged header must not make it ask for gigabytes (its RGBA and strip
// readers size their buffers from the header's values). A reader passes the
// report that libtiff's errors and warnings go to.
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
std::unique_ptr<TIFFOpenOptions, OptionsDeleter> openOptions(TiffReport* report = nullptr)
{
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> o(TIFFOpenOptionsAlloc());
    if (!o) return o;
    TIFFOpenOptionsSetMaxSingleMemAlloc(o.get(), tmsize_t(maxImageBytes() + (size_t(16) << 20)));
    if (report) {
        TIFFOpenOptionsSetErrorHandlerExtR(o.get(), noteTiffError, report);
        TIFFOpenOptionsSetWarningHandlerExtR(o.get(), noteTiffWarning, report);
    }
    return o;
}

TIFF* openMemory(MemStream& s, const char* mode, TiffReport* report = nullptr)
{
    return TIFFClientOpenExt("memory", mode, &s, memRead, memWrite, streamSeek<MemStream>, memClose,
                             streamSize<MemStream>, noMap, noUnmap, openOptions(report).get());
}

// Read without mapping the file: unmapping it again makes the kernel flush
// the address translations on every core the process runs on, which costs
// more than reading a page file of a few dozen kilobytes.
TIFF* openFile(const QString& path, TiffReport& report)
{
    return TIFFOpenExt(QFile::encodeName(path).constData(), "rm", openOptions(&report).get());
}

// Appending to a file: bytes past the old end go straight to the file; a
// change inside the old part (libtiff's link from the last page to the new
// one) is held back and made after the new page is on disk.
struct AppendStream {
    int fd = -1;
    toff_t oldSize = 0;
    toff_t size = 0;
    toff_t pos = 0;
    struct Patch {
        toff_t offset;
        std::vector<char> bytes;
    };
    std::vector<Patch> patches;
    bool failed = false;
    int error = 0;  // errno of the write that failed
};

tmsize_t appRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* s = static_cast<AppendStream*>(h);
    if (n <= 0) return 0;
    const ssize_t k = ::pread(s->fd, buf, size_t(n), off_t(s->pos));
    if (k < 0) return -1;
    // What libtiff wrote into the old part reads back as written.
    for (const auto& p : s->patches) {
        const toff_t a = std::max(p.offset, s->pos);
        const toff_t b = std::min(p.offset + p.bytes.size(), s->pos + toff_t(k));
        if (a < b) std::memcpy(static_cast<char*>(buf) + (a - s->pos), p.bytes.data() + (a - p.offset), b - a);
    }
    s->pos += toff_t(k);
    return k;
}

tmsize_t appWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* s = static_cast<AppendStream*>(h);
    if (n < 0) return -1;
    const char* p = static_cast<const char*>(buf);
    toff_t pos = s->pos;
    toff_t left = toff_t(n);
    if (pos < s->oldSize) {
        const toff_t k = std::min(left, s->oldSize - pos);
        s->patches.push_back({pos, std::vector<char>(p, p + k)});
        p += k;
        pos += k;
        left -= k;
    }
    while (left > 0) {
        const ssize_t k = ::pwrite(s->fd, p, size_t(left), off_t(pos));
        if (k <= 0) {
            if (k < 0 && errno == EINTR) continue;
            s->failed = true;
            s->error = k < 0 ? errno : ENOSPC;  // no byte taken: the disk is full
            return -1;
        }
        p += k;
        pos += toff_t(k);
        left -= toff_t(k);
    }
    s->pos = pos;
    s->size = std::max(s->size, pos);
    return n;
}

// ---- reading --------------------------------------------------------------

int readResolution(TIFF* tif, ttag_t tag)
{
    float v = 0;
    if (!TIFFGetField(tif, tag, &v)) return 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double dpi = v;
    if (unit == RESUNIT_CENTIMETER)
        dpi *= 2.54;
    else if (unit != RESUNIT_INCH)
        return 0;
    if (!std::isfinite(dpi) || dpi < 1 || dpi > 100000) return 0;
    return int(std::nearbyint(dpi));
}

// Keeps the compressed data of a single-strip G4 or JPEG page.
EncodedData keepEncoded(TIFF* tif, uint16_t compression, uint16_t bps, uint16_t spp, uint16_t photometric)
{
    EncodedData enc;
    if (TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) != 1) return enc;
    uint64_t* counts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return enc;
    const uint64_t n = counts[0];
    if (n == 0 || n > (uint64_t(1) << 30)) return enc;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (compression == COMPRESSION_CCITTFAX4 && bps == 1 && spp == 1 &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)) {
        uint16_t fill = FILLORDER_MSB2LSB;
        TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
        if (fill != FILLORDER_MSB2LSB) return enc;
        QByteArray raw(qsizetype(n), Qt::Uninitialized);
        if (TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(n)) != tmsize_t(n)) return enc;
        enc.kind = EncodedData::Kind::G4;
        enc.bytes = std::move(raw);
        enc.blackIs1 = photometric == PHOTOMETRIC_MINISBLACK;
        return enc;
    }
    if (compression == COMPRESSION_JPEG && bps == 8 && planar == PLANARCONFIG_CONTIG &&
        ((spp == 1 && photometric == PHOTOMETRIC_MINISBLACK) ||
         (spp == 3 && (photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_RGB)))) {
        QByteArray raw(qsizetype(n), Qt::Uninitialized);
        if (TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(n)) != tmsize_t(n)) return enc;
        if (raw.size() < 4 || uchar(raw[0]) != 0xFF || uchar(raw[1]) != 0xD8) return enc;
        uint32_t tablesLen = 0;
        void* tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesLen, &tables) && tables && tablesLen >= 4) {
            // Tables (SOI ... EOI) and the abbreviated stream (SOI ...) make one stream.
            const auto* t = static_cast<const uchar*>(tables);
            if (t[0] != 0xFF || t[1] != 0xD8 || t[tablesLen - 2] != 0xFF || t[tablesLen - 1] != 0xD9) return enc;
            QByteArray whole(reinterpret_cast<const char*>(t), qsizetype(tablesLen - 2));
            whole.append(raw.constData() + 2, raw.size() - 2);
            raw = std::move(whole);
        }
        enc.kind = EncodedData::Kind::Jpeg;
        enc.bytes = std::move(raw);
        enc.components = spp;
        enc.colorTransform = photometric == PHOTOMETRIC_YCBCR;
        return enc;
    }
    return enc;
}

// How the colour of a page with an alpha sample comes out of libtiff's RGBA
// reader: multiplied by the alpha already (associated alpha, and the
// unassociated alpha of colour pages, which the reader multiplies in), or as
// stored (the unassociated alpha of grey pages). An extra sample of
// unspecified meaning is no alpha.
enum class Alpha { None, Premultiplied, Straight };

Alpha alphaOf(TIFF* tif, uint16_t spp)
{
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds) return Alpha::None;
    if (kinds[0] == EXTRASAMPLE_ASSOCALPHA) return Alpha::Premultiplied;
    if (kinds[0] == EXTRASAMPLE_UNASSALPHA) return spp - count >= 3 ? Alpha::Premultiplied : Alpha::Straight;
    return Alpha::None;
}

// One colour sample of a pixel put on white paper: a transparent part of a
// page shows white, as viewers show it, not the black or the colour that
// its samples happen to hold.
inline uint32_t onWhite(uint32_t c, uint32_t a, Alpha alpha)
{
    if (alpha == Alpha::Premultiplied) return std::min<uint32_t>(255, c + 255 - a);
    return (c * a + 255 * (255 - a) + 127) / 255;
}

// A page in strips read scanline by scanline into a new image of `depth`
// bits (32: RGB): a line must hold at least `minLineBytes`, and
// fill(line, row) turns each one into a row of the image.
template <typename Fill>
Image readScanlines(TIFF* tif, uint32_t w, uint32_t h, int depth, size_t minLineBytes, int& error, Fill fill)
{
    if (!fitsInMemoryLimit(w, h, depth)) {
        error = ImagErr::TooLarge;
        return Image();
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes < tmsize_t(minLineBytes)) {
        error = ImagErr::Corrupt;
        return Image();
    }
    PixPtr pix = adopt(pixCreateNoInit(int(w), int(h), depth));
    if (!pix) {
        error = ImagErr::TooLarge;
        return Image();
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    const l_int32 wpl = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
            error = ImagErr::Corrupt;
            return Image();
        }
        fill(line.data(), data + size_t(y) * size_t(wpl));
    }
    if (depth == 32) pixSetSpp(pix.get(), 3);
    error = ImagErr::Ok;
    return Image(std::move(pix));
}

// Sample i of a line of 8-bit (sampleBytes 1) or 16-bit samples, in 8 bits.
inline uint32_t sample8(const uint8_t* line, size_t sampleBytes, size_t i)
{
    if (sampleBytes == 1) return line[i];
    uint16_t v;
    std::memcpy(&v, line + 2 * i, 2);
    return (uint32_t(v) * 255 + 32767) / 65535;
}

// A grey page with an alpha sample in strips, read here: libtiff's RGBA
// reader drops the alpha of 16-bit ones.
Image readGreyWithAlpha(TIFF* tif, uint32_t w, uint32_t h, uint16_t bps, bool minIsWhite, Alpha alpha, int& error)
{
    const size_t sampleBytes = bps / 8;
    return readScanlines(tif, w, h, 8, size_t(w) * 2 * sampleBytes, error, [&](const uint8_t* line, l_uint32* row) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t c = sample8(line, sampleBytes, 2 * size_t(x));
            if (minIsWhite) c = 255 - c;
            SET_DATA_BYTE(row, x, onWhite(c, sample8(line, sampleBytes, 2 * size_t(x) + 1), alpha));
        }
    });
}

// A CMYK page with 16-bit samples in strips, read here: libtiff's RGBA
// reader takes 8-bit inks only. Each sample is brought to 8 bits, then to
// RGB as that reader turns 8-bit CMYK (paper white less the ink, scaled by
// what the black leaves).
Image readCmyk16(TIFF* tif, uint32_t w, uint32_t h, int& error)
{
    return readScanlines(tif, w, h, 32, size_t(w) * 8, error, [&](const uint8_t* line, l_uint32* row) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t at = 4 * size_t(x);
            const uint32_t left = 255 - sample8(line, 2, at + 3);
            const uint32_t r = left * (255 - sample8(line, 2, at)) / 255,
                           g = left * (255 - sample8(line, 2, at + 1)) / 255,
                           b = left * (255 - sample8(line, 2, at + 2)) / 255;
            row[x] = (r << 24) | (g << 16) | (b << 8);
        }
    });
}

Image readViaRgba(TIFF* tif, TiffReport& report, uint32_t w, uint32_t h, bool grey, Alpha alpha, int& error)
{
    char msg[1024] = {0};
    if (!TIFFRGBAImageOK(tif, msg)) {
        error = ImagErr::Unsupported;
        return Image();
    }
    // A layout the reader passes as fit but has no routine for (16-bit inks
    // in tiles, say) is a valid page of a kind not read, not damaged data:
    // libtiff's complaint about it is no error of the file.
    {
        TIFFRGBAImage layout;
        const bool errorBefore = report.error;
        if (!TIFFRGBAImageBegin(&layout, tif, 0, msg)) {
            report.error = errorBefore;
            error = ImagErr::Unsupported;
            return Image();
        }
        TIFFRGBAImageEnd(&layout);
    }
    if (!fitsInMemoryLimit(w, h, 32)) {
        error = ImagErr::TooLarge;
        return Image();
    }
    PixPtr pix = adopt(pixCreate(int(w), int(h), 32));
    if (!pix) {
        error = ImagErr::TooLarge;
        return Image();
    }
    // Read straight into the pixel words, then turn ABGR into RGBA order.
    auto* raster = reinterpret_cast<uint32_t*>(pixGetData(pix.get()));
    // Rows in the order the file stores them, as every other page is read:
    // asked for the file's own orientation, the reader flips nothing.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster, orientation, 0)) {
        error = ImagErr::Corrupt;
        return Image();
    }
    const size_t count = size_t(w) * h;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = raster[i];
        uint32_t r = TIFFGetR(v), g = TIFFGetG(v), b = TIFFGetB(v);
        const uint32_t a = TIFFGetA(v);
        if (alpha != Alpha::None && a != 255) {
            r = onWhite(r, a, alpha);
            g = onWhite(g, a, alpha);
            b = onWhite(b, a, alpha);
        }
        raster[i] = (r << 24) | (g << 16) | (b << 8);
    }
    pixSetSpp(pix.get(), 3);
    if (grey) pix = adopt(pixConvertRGBToLuminance(pix.get()));
    return Image(std::move(pix));
}

// A 1-bit palette of one dark and one light colour makes a bitonal page, as
// a 1-bit grey page does; the palette tells which value is black. Two dark
// or two light colours keep the page in colour.
enum class BitonalPalette { No, OneIsDark, OneIsLight };

BitonalPalette bitonalPaletteOf(TIFF* tif)
{
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return BitonalPalette::No;
    // Some writers store 8-bit values in the 16-bit colormap.
    const bool eightBit = std::max({r[0], g[0], b[0], r[1], g[1], b[1]}) <= 255;
    const auto dark = [&](int i) {
        const int shift = eightBit ? 0 : 8;
        // The weights of Leptonica's luminance, which reads tiled pages.
        return (3 * (r[i] >> shift) + 5 * (g[i] >> shift) + 2 * (b[i] >> shift)) / 10 < 128;
    };
    if (dark(0) == dark(1)) return BitonalPalette::No;
    return dark(1) ? BitonalPalette::OneIsDark : BitonalPalette::OneIsLight;
}

// A JPEG stream that ends with its end marker (a cut-off one does not).
bool jpegLooksWhole(const QByteArray& b)
{
    qsizetype n = b.size();
    while (n > 4 && b[n - 1] == '\0') --n;  // some writers pad the strip
    return n > 4 && uchar(b[n - 2]) == 0xFF && uchar(b[n - 1]) == 0xD9;
}

Image decodeCurrentPage(TIFF* tif, TiffReport& report, int& error, bool lazy)
{
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = 0, compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) || w == 0 ||
        h == 0) {
        error = ImagErr::Corrupt;
        return Image();
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;

    const bool greyKind = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    const BitonalPalette bitonalPalette =
        spp == 1 && bps == 1 && photometric == PHOTOMETRIC_PALETTE ? bitonalPaletteOf(tif) : BitonalPalette::No;
    int depth = 32;
    if (spp == 1 && bps == 1 && (greyKind || bitonalPalette != BitonalPalette::No))
        depth = 1;
    else if (spp == 1 && bps == 8 && (greyKind || photometric == PHOTOMETRIC_PALETTE))
        depth = 8;
    if (!fitsInMemoryLimit(w, h, depth)) {
        error = ImagErr::TooLarge;
        return Image();
    }

    bool direct = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG && depth != 32;
    if (!TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG && spp == 3 && bps == 8) {
        if (photometric == PHOTOMETRIC_RGB) {
            direct = true;
        } else if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            direct = true;
        }
    }
    const int dpiX = readResolution(tif, TIFFTAG_XRESOLUTION);
    const int dpiY = readResolution(tif, TIFFTAG_YRESOLUTION);
    EncodedData enc = keepEncoded(tif, compression, bps, spp, photometric);

    // A page in one G4 or JPEG strip is decoded only when its pixels are
    // needed: saved again with the same encoding, it never is.
    if (lazy && (enc.kind == EncodedData::Kind::G4 ||
                 (enc.kind == EncodedData::Kind::Jpeg && jpegLooksWhole(enc.bytes)))) {
        const int lazyDepth = enc.kind == EncodedData::Kind::G4 ? 1 : spp == 3 ? 32 : 8;
        // A copy: the bytes are shared, and enc stays for the decoding below.
        Image img = Image::fromEncoded(enc, int(w), int(h), lazyDepth, dpiX, dpiY);
        if (!img.isNull()) {
            error = ImagErr::Ok;
            return img;
        }
    }

    Image img;
    if (enc.kind == EncodedData::Kind::Jpeg) {
        // One JPEG stream: decoded straight into the pixels. Its verdict is
        // final, as the check's is: a stream libjpeg finds damaged is not
        // read again by libtiff's decoder, and it must give the page's size.
        int jpegError = ImagErr::Ok;
        PixPtr pix = decodeJpegStream(enc.bytes, enc.colorTransform, jpegError);
        if (jpegError == ImagErr::Corrupt ||
            (pix && (pixGetWidth(pix.get()) != int(w) || pixGetHeight(pix.get()) != int(h) ||
                     pixGetDepth(pix.get()) != (spp == 3 ? 32 : 8)))) {
            error = ImagErr::Corrupt;
            return Image();
        }
        img = Image(std::move(pix));
    }
    if (!img.isNull()) {
        error = ImagErr::Ok;
    } else if (!direct) {
        const Alpha alpha = alphaOf(tif, spp);
        uint16_t inkset = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
        if (greyKind && spp == 2 && (bps == 8 || bps == 16) && alpha != Alpha::None && !TIFFIsTiled(tif) &&
            planar == PLANARCONFIG_CONTIG)
            img = readGreyWithAlpha(tif, w, h, bps, photometric == PHOTOMETRIC_MINISWHITE, alpha, error);
        else if (photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && spp == 4 && bps == 16 &&
                 !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG)
            img = readCmyk16(tif, w, h, error);
        else
            img = readViaRgba(tif, report, w, h, greyKind || depth == 1, alpha, error);
        // A bitonal page in tiles comes through that reader as grey: it
        // stays bitonal, as every other bitonal page does.
        if (depth == 1 && !img.isNull()) img = Image(adopt(pixThresholdToBinary(img.pix(), 128)));
    } else {
        const int pixDepth = spp == 3 ? 32 : depth;
        PixPtr pix = adopt(pixCreateNoInit(int(w), int(h), pixDepth));
        if (!pix) {
            error = ImagErr::TooLarge;
            return Image();
        }
        const tmsize_t lineBytes = TIFFScanlineSize(tif);
        const tmsize_t need = spp == 3 ? tmsize_t(w) * 3 : tmsize_t((uint64_t(w) * bps + 7) / 8);
        if (lineBytes < need) {
            error = ImagErr::Corrupt;
            return Image();
        }
        std::unique_ptr<uint8_t[]> lineBuf(new uint8_t[size_t(lineBytes)]);
        const l_int32 wpl = pixGetWpl(pix.get());
        l_uint32* data = pixGetData(pix.get());
        const bool oneIsWhite = photometric == PHOTOMETRIC_MINISBLACK || bitonalPalette == BitonalPalette::OneIsLight;
        const bool invert = depth == 1 ? oneIsWhite : photometric == PHOTOMETRIC_MINISWHITE;
        std::vector<l_uint32> greyOf;  // palette index -> grey
        std::vector<l_uint32> rgbOf;   // palette index -> RGB word
        bool paletteGrey = true;
        if (photometric == PHOTOMETRIC_PALETTE && depth == 8) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
                error = ImagErr::Corrupt;
                return Image();
            }
            // Some writers store 8-bit values in the 16-bit colormap.
            bool eightBit = true;
            for (int i = 0; i < 256; ++i)
                if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
            for (int i = 0; i < 256; ++i) {
                const l_uint32 rr = eightBit ? r[i] : r[i] >> 8, gg = eightBit ? g[i] : g[i] >> 8,
                               bb = eightBit ? b[i] : b[i] >> 8;
                if (rr != gg || gg != bb) paletteGrey = false;
                greyOf.push_back(rr);
                rgbOf.push_back((rr << 24) | (gg << 16) | (bb << 8));
            }
            if (!paletteGrey) {
                if (!fitsInMemoryLimit(w, h, 32) || !(pix = adopt(pixCreate(int(w), int(h), 32)))) {
                    error = ImagErr::TooLarge;
                    return Image();
                }
                data = pixGetData(pix.get());
            }
        }
        const l_int32 outWpl = pixGetWpl(pix.get());
        // Row by row: one line buffer, decoded straight into the pixels.
        uint32_t row = 0;
        for (; row < h; ++row) {
            if (TIFFReadScanline(tif, lineBuf.get(), row, 0) < 0) break;
            {
                const uint8_t* src = lineBuf.get();
                l_uint32* line = data + size_t(row) * size_t(outWpl);
                if (spp == 3) {
                    for (uint32_t x = 0; x < w; ++x, src += 3)
                        line[x] = (l_uint32(src[0]) << 24) | (l_uint32(src[1]) << 16) | (l_uint32(src[2]) << 8);
                } else if (photometric == PHOTOMETRIC_PALETTE && depth == 8) {
                    if (paletteGrey)
                        for (uint32_t x = 0; x < w; ++x) SET_DATA_BYTE(line, x, greyOf[src[x]]);
                    else
                        for (uint32_t x = 0; x < w; ++x) line[x] = rgbOf[src[x]];
                } else {
                    std::memcpy(line, src, size_t(need));
                    auto* bytes = reinterpret_cast<uint8_t*>(line);
                    if (invert)
                        for (tmsize_t i = 0; i < need; ++i) bytes[i] = uint8_t(~bytes[i]);
                    for (l_int32 i = 0; i < wpl; ++i) line[i] = __builtin_bswap32(line[i]);
                }
            }
        }
        if (row < h) {
            error = ImagErr::Corrupt;
            return Image();
        }
        if (pixGetDepth(pix.get()) < 32) pixSetPadBits(pix.get(), 0);
        if (pixGetDepth(pix.get()) == 32) pixSetSpp(pix.get(), 3);
        img = Image(std::move(pix));
    }
    if (img.isNull()) {
        if (error == ImagErr::Ok) error = ImagErr::Corrupt;
        return img;
    }
    img.setResolution(dpiX, dpiY);
    img.setEncoded(std::move(enc));
    error = ImagErr::Ok;
    return img;
}

// The current page of tif with every error and warning of libtiff while it
// is read counted as damage (ImagErr::Corrupt). A page kept undecoded (lazy)
// has its data checked as well when check asks for it; a page decoded here
// needs no other check (libjpeg's decodes are strict, libtiff's are watched
// by the report).
Image readCurrentPage(TIFF* tif, TiffReport& report, int& error, bool lazy, DataCheck check)
{
    Image img;
    {
        const Decoding decoding(report);
        img = decodeCurrentPage(tif, report, error, lazy);
    }
    if (img.isNull()) {
        if (error == ImagErr::Ok) error = ImagErr::Corrupt;
        return img;
    }
    if (report.damaged() ||
        (img.isDecodePending() && check == DataCheck::OnLoad && checkEncodedData(img) != ImagErr::Ok)) {
        error = ImagErr::Corrupt;
        return Image();
    }
    error = ImagErr::Ok;
    return img;
}

// The number of pages, or -1 when the chain of pages is broken (a page that
// lies past the end of the file, a loop): such a file is damaged as a whole,
// not a file of the pages before the break.
int countPages(TIFF* tif, const TiffReport& report)
{
    const tdir_t n = TIFFNumberOfDirectories(tif);
    if (report.error) return -1;
    return int(std::min<tdir_t>(n, 65535));
}

Image readPage(TIFF* tif, TiffReport& report, int page, int& error, DataCheck check)
{
    if (!tif) {
        error = ImagErr::Corrupt;
        return Image();
    }
    const int pages = countPages(tif, report);
    if (pages < 0) {
        error = ImagErr::Corrupt;
        return Image();
    }
    if (page < 1 || page > pages) {
        error = ImagErr::BadPage;
        return Image();
    }
    // The first page is read when the file is opened.
    if (TIFFCurrentDirectory(tif) != tdir_t(page - 1) && !TIFFSetDirectory(tif, tdir_t(page - 1))) {
        error = ImagErr::Corrupt;
        return Image();
    }
    return readCurrentPage(tif, report, error, check != DataCheck::ByDecode, check);
}

// ---- writing --------------------------------------------------------------

// Sampling factors of the first component from a JPEG stream's frame header.
bool jpegSampling(const QByteArray& jpeg, uint16_t& h, uint16_t& v)
{
    const auto* p = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    qsizetype i = 2;
    while (i + 4 < n) {
        if (p[i] != 0xFF) return false;
        const uchar m = p[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        const int len = (p[i + 2] << 8) | p[i + 3];
        if ((m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
            (m >= 0xCD && m <= 0xCF)) {
            if (i + 11 >= n) return false;
            const uchar f = p[i + 11];
            h = f >> 4;
            v = f & 0x0F;
            return h >= 1 && h <= 4 && v >= 1 && v <= 4;
        }
        i += 2 + len;
    }
    return false;
}

void setResolutionTags(TIFF* tif, const Image& img)
{
    if (img.dpiX() > 0 && img.dpiY() > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(img.dpiX()));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(img.dpiY()));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
}

bool writePage(TIFF* tif, const Image& img, TiffCodec codec, int quality)
{
    const uint32_t w = uint32_t(img.width()), h = uint32_t(img.height());
    const int depth = img.depth();
    if (codec == TiffCodec::G4 && depth != 1) return false;
    if (codec == TiffCodec::Jpeg && depth == 1) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    setResolutionTags(tif, img);
    const uint16_t spp = depth == 32 ? 3 : 1;
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(depth == 1 ? 1 : 8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);

    EncodedData fresh;
    if (codec == TiffCodec::G4 && img.encoded().kind != EncodedData::Kind::G4) {
        // Coded here (the bytes libtiff's encoder makes, in less time) and
        // written as one raw strip, like kept data.
        fresh.kind = EncodedData::Kind::G4;
        fresh.bytes = g4EncodePix(img.pix());
        if (fresh.bytes.isEmpty()) return false;
    } else if (codec == TiffCodec::Jpeg && img.encoded().kind != EncodedData::Kind::Jpeg) {
        // Encoded here and written as one raw strip, like kept data.
        fresh.kind = EncodedData::Kind::Jpeg;
        fresh.bytes = encodeJpegStream(img, quality, false);
        fresh.components = spp;
        fresh.colorTransform = spp == 3;
        if (fresh.bytes.isEmpty()) return false;
    }
    const EncodedData& enc = fresh.kind != EncodedData::Kind::None ? fresh : img.encoded();
    // Kept data of the asked encoding goes in as it is.
    if (codec == TiffCodec::G4 && enc.kind == EncodedData::Kind::G4) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, enc.blackIs1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
        return TIFFWriteRawStrip(tif, 0, const_cast<char*>(enc.bytes.constData()), enc.bytes.size()) >= 0 &&
               TIFFWriteDirectory(tif);
    }
    uint16_t sh = 0, sv = 0;
    if (codec == TiffCodec::Jpeg && enc.kind == EncodedData::Kind::Jpeg && enc.components == spp &&
        jpegSampling(enc.bytes, sh, sv)) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        if (spp == 3 && enc.colorTransform) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, sh, sv);
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        }
        return TIFFWriteRawStrip(tif, 0, const_cast<char*>(enc.bytes.constData()), enc.bytes.size()) >= 0 &&
               TIFFWriteDirectory(tif);
    }

    switch (codec) {
    case TiffCodec::None: TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE); break;
    case TiffCodec::G4: TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4); break;
    case TiffCodec::Lzw:
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (depth != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        break;
    case TiffCodec::Jpeg: TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG); break;
    }
    if (depth == 1) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    } else if (depth == 8) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else if (codec == TiffCodec::Jpeg) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(2), uint16_t(2));
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    if (codec == TiffCodec::Jpeg) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(quality, 1, 100));
        if (depth == 32) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }

    // Row by row through one line buffer.
    const size_t lineBytes = depth == 1 ? (w + 7) / 8 : depth == 8 ? w : size_t(w) * 3;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[std::max<size_t>(lineBytes, size_t(pixGetWpl(img.pix())) * 4)]);
    PIX* pix = img.pix();
    const l_int32 wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    for (uint32_t y = 0; y < h; ++y) {
        const l_uint32* line = data + size_t(y) * size_t(wpl);
        uint8_t* dst = buf.get();
        if (depth == 32) {
            for (uint32_t x = 0; x < w; ++x) {
                const l_uint32 v = line[x];
                *dst++ = uint8_t(v >> 24);
                *dst++ = uint8_t(v >> 16);
                *dst++ = uint8_t(v >> 8);
            }
        } else {
            auto* words = reinterpret_cast<l_uint32*>(dst);
            for (l_int32 i = 0; i < wpl; ++i) words[i] = __builtin_bswap32(line[i]);
        }
        if (TIFFWriteScanline(tif, buf.get(), y, 0) < 0) return false;
    }
    return TIFFWriteDirectory(tif);
}

int appendPage(const Image& img, const QString& path, TiffCodec codec, int quality, bool durable)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return ImagErr::WriteFailed;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ImagErr::WriteFailed;
    }
    AppendStream s;
    s.fd = fd;
    s.oldSize = s.size = toff_t(st.st_size);
    // Only whole pages are appended: the file must read as a TIFF first.
    TIFF* tif = TIFFClientOpenExt(name.constData(), "a", &s, appRead, appWrite, streamSeek<AppendStream>, memClose,
                                  streamSize<AppendStream>, noMap, noUnmap, openOptions().get());
    int error = ImagErr::Ok;
    if (!tif) {
        error = ImagErr::NotAppendable;
    } else {
        const bool ok = writePage(tif, img, codec, quality);
        TIFFClose(tif);
        if (!ok || s.failed) error = writeFailure(s.failed ? s.error : 0);
    }
    if (error == ImagErr::Ok && durable && ::fdatasync(fd) != 0) error = writeFailure(errno);
    if (error == ImagErr::Ok && detail::appendCrashHere()) {
        ::close(fd);
        return ImagErr::WriteFailed;
    }
    if (error != ImagErr::Ok) {
        // The old part is untouched: drop what was added after it.
        if (::ftruncate(fd, off_t(s.oldSize)) != 0) error = ImagErr::WriteFailed;
    } else {
        // The new page is on disk; now link it in (a few bytes in the old part).
        for (const auto& p : s.patches) {
            if (::pwrite(fd, p.bytes.data(), p.bytes.size(), off_t(p.offset)) != ssize_t(p.bytes.size())) {
                error = ImagErr::WriteFailed;
                break;
            }
        }
        if (durable && ::fdatasync(fd) != 0) error = writeFailure(errno);
    }
    ::close(fd);
    return error;
}

}  // namespace

int tiffPageCountMemory(const QByteArray& data)
{
    quietImageLibraries();
    MemStream s;
    s.data = data.constData();
    s.size = toff_t(data.size());
    TiffReport report;
    TiffPtr tif(openMemory(s, "rm", &report));
    return tif ? countPages(tif.get(), report) : -1;
}

int tiffPageCountFile(const QString& path)
{
    quietImageLibraries();
    TiffReport report;
    TiffPtr tif(openFile(path, report));
    return tif ? countPages(tif.get(), report) : -1;
}

Image readTiffPageMemory(const QByteArray& data, int page, int& error, DataCheck check)
{
    quietImageLibraries();
    MemStream s;
    s.data = data.constData();
    s.size = toff_t(data.size());
    TiffReport report;
    TiffPtr tif(openMemory(s, "rm", &report));
    if (!tif) {
        error = ImagErr::Corrupt;
        return Image();
    }
    return readPage(tif.get(), report, page, error, check);
}

Image readTiffPageFile(const QString& path, int page, int& error, DataCheck check)
{
    quietImageLibraries();
    TiffReport report;
    TiffPtr tif(openFile(path, report));
    if (!tif) {
        error = QFileInfo::exists(path) ? ImagErr::Corrupt : ImagErr::FileNotFound;
        return Image();
    }
    return readPage(tif.get(), report, page, error, check);
}

QByteArray encodeTiff(const Image& img, TiffCodec codec, int jpegQuality)
{
    quietImageLibraries();
    if (img.isNull()) return QByteArray();
    QByteArray out;
    MemStream s;
    s.out = &out;
    TIFF* tif = openMemory(s, "w");
    if (!tif) return QByteArray();
    const bool ok = writePage(tif, img, codec, jpegQuality);
    TIFFClose(tif);
    if (!ok) return QByteArray();
    out.resize(qsizetype(s.size));
    return out;
}

QByteArray encodeG4(const Image& img)
{
    if (img.isNull() || img.depth() != 1) return QByteArray();
    return g4EncodePix(img.pix());
}

namespace {

// A G4 stream as the one strip of a TIFF file in memory, so libtiff's own
// decoder can read it; empty when libtiff refuses it.
QByteArray wrapG4Strip(const EncodedData& data, int width, int height)
{
    QByteArray file;
    MemStream out;
    out.out = &file;
    TIFF* tif = openMemory(out, "w");
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, data.blackIs1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    const bool ok = TIFFWriteRawStrip(tif, 0, const_cast<char*>(data.bytes.constData()), data.bytes.size()) >= 0 &&
                    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    if (!ok) return {};
    file.resize(qsizetype(out.size));
    return file;
}

// A G4 stream wrapped as above and open for libtiff's decoder; `reader` is
// null when the stream could not be wrapped or opened. It stays where it was
// made: libtiff reads through `in`.
struct WrappedG4 {
    QByteArray file;
    MemStream in;
    TiffReport report;
    TiffPtr reader;

    WrappedG4(const EncodedData& data, int width, int height) : file(wrapG4Strip(data, width, height))
    {
        if (file.isEmpty()) return;
        in.data = file.constData();
        in.size = toff_t(file.size());
        reader.reset(openMemory(in, "rm", &report));
    }
    WrappedG4(const WrappedG4&) = delete;
    WrappedG4& operator=(const WrappedG4&) = delete;
};

}  // namespace

PixPtr decodeEncodedData(const EncodedData& data, int width, int height, int depth)
{
    quietImageLibraries();
    PixPtr pix;
    if (data.kind == EncodedData::Kind::Jpeg) {
        int error = ImagErr::Ok;
        pix = decodeJpegStream(data.bytes, data.colorTransform, error);
    } else if (data.kind == EncodedData::Kind::G4) {
        WrappedG4 g4(data, width, height);
        if (!g4.reader) return nullptr;
        int error = ImagErr::Ok;
        Image img = readCurrentPage(g4.reader.get(), g4.report, error, false, DataCheck::OnLoad);
        if (img.isNull()) return nullptr;
        pix = adopt(pixClone(img.pix()));
    }
    if (!pix || pixGetWidth(pix.get()) != width || pixGetHeight(pix.get()) != height ||
        pixGetDepth(pix.get()) != depth)
        return nullptr;
    return pix;
}

bool decodeG4Rows(const EncodedData& data, int width, int height, const std::function<void(const uint8_t*)>& row)
{
    quietImageLibraries();
    if (data.kind != EncodedData::Kind::G4 || width <= 0 || height <= 0) return false;
    WrappedG4 g4(data, width, height);
    TIFF* reader = g4.reader.get();
    TiffReport& report = g4.report;
    if (!reader || report.damaged()) return false;
    const Decoding decoding(report);
    const size_t need = (size_t(width) + 7) / 8;
    const tmsize_t lineBytes = TIFFScanlineSize(reader);
    if (lineBytes < tmsize_t(need)) return false;
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (uint32_t r = 0; r < uint32_t(height); ++r) {
        if (TIFFReadScanline(reader, line.data(), r, 0) < 0 || report.damaged()) return false;
        // A MinIsBlack stream has 0 for black.
        if (data.blackIs1)
            for (size_t i = 0; i < need; ++i) line[i] = uint8_t(~line[i]);
        row(line.data());
    }
    return !report.damaged();
}

int checkEncodedData(const Image& img)
{
    quietImageLibraries();
    const EncodedData& data = img.encoded();
    switch (data.kind) {
    case EncodedData::Kind::G4:
        // Walked code by code, with the verdict of libtiff's strict decode.
        return g4DecodesCleanly(reinterpret_cast<const unsigned char*>(data.bytes.constData()), size_t(data.bytes.size()),
                                uint32_t(img.width()), uint32_t(img.height()))
                   ? ImagErr::Ok
                   : ImagErr::Corrupt;
    case EncodedData::Kind::Jpeg: return checkJpegStream(data.bytes, data.colorTransform);
    case EncodedData::Kind::None: return ImagErr::Ok;
    }
    return ImagErr::Ok;
}

int writeTiff(const Image& img, const QString& path, TiffCodec codec, int jpegQuality, bool append, bool durable)
{
    quietImageLibraries();
    if (img.isNull()) return ImagErr::NoImage;
    const QFileInfo existing(path);
    if (append && existing.isFile() && existing.size() > 0)
        return appendPage(img, path, codec, jpegQuality, durable);
    AtomicFile file(path);
    file.setDurable(durable);
    if (!file.open()) return writeFailure(file.systemError());
    // errno names the cause of a failed write (libtiff writes straight to the
    // descriptor, the header as it opens); cleared first, so that an older
    // error is not taken for it.
    errno = 0;
    TIFF* tif = TIFFFdOpen(file.descriptor(), QFile::encodeName(path).constData(), "w");
    if (!tif) return writeFailure(errno);
    bool ok = writePage(tif, img, codec, jpegQuality);
    int why = ok ? 0 : errno;
    if (!TIFFFlush(tif)) {
        if (ok) why = errno;
        ok = false;
    }
    TIFFCleanup(tif);  // leaves the descriptor open for commit()
    if (!ok) return writeFailure(why);
    return file.commit() ? ImagErr::Ok : writeFailure(file.systemError());
}

}  // namespace kavo::imaging
