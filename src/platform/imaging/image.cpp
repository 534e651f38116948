/*
 * The in-memory page image: any PIX is brought to 1, 8 or 32 bits, sizes are checked against the
 * memory limit before anything is allocated, kept G4 or JPEG data is decoded only when pixels are
 * needed, and error codes get their texts. An Image holds either pixels or, while pending_, only
 * facts_ and encoded_. The size, depth and resolution getters read facts_ while pending and the
 * PIX otherwise. pix() and edit() end the pending state through decode(). edit() and reset() drop
 * the kept data, so a writer never embeds bytes that no longer match the pixels.
 */
#include "platform/imaging/image.h"

#include "platform/imaging/imag_error.h"
#include "platform/fs/system_error_text.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <utility>

namespace kavo::imaging {

bool installPixelMemory();  // pixel_memory.cpp

namespace {
// Leptonica's pixel memory goes through our functions from the start, before
// any image exists (pixel_memory.cpp says why).
const bool gPixelMemory = installPixelMemory();

// Atomic, so the limit may be set on one thread while loads on others check it.
std::atomic<size_t> gMaxImageBytes{size_t(1) << 30};  // 1 GiB

bool cmapIsGrey(PIXCMAP* cmap)
{
    l_int32 hasColor = 0;
    // If the call fails, hasColor stays 0 and the colormap is taken as grey.
    pixcmapHasColor(cmap, &hasColor);
    return hasColor == 0;
}
}  // namespace

size_t maxImageBytes() { return gMaxImageBytes.load(); }
void setMaxImageBytes(size_t bytes) { gMaxImageBytes.store(bytes); }

bool fitsInMemoryLimit(long long width, long long height, int depth)
{
    // Capping each side at a million keeps the products below within long long: 1000000 pixels at
    // 32 bits give 4000000-byte rows, times 1000000 rows is 4e12.
    if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000) return false;
    // Rows are rounded up to whole 32-bit words: width 100 at depth 1 gives (100 + 31) / 32 * 4 =
    // 16 bytes.
    const long long rowBytes = (width * depth + 31) / 32 * 4;
    return rowBytes * height <= (long long)maxImageBytes();
}

PixPtr normalizePix(PixPtr pix)
{
    if (!pix) return nullptr;
    PIX* p = pix.get();
    const l_int32 xres = pixGetXRes(p), yres = pixGetYRes(p);
    PixPtr out;
    if (PIXCMAP* cmap = pixGetColormap(p)) {
        int type = REMOVE_CMAP_TO_FULL_COLOR;
        if (cmapIsGrey(cmap)) {
            type = REMOVE_CMAP_TO_GRAYSCALE;
            l_int32 ncolors = pixcmapGetCount(cmap);
            // Binary only for a 1-bit page of at most two grey entries; other grey maps go to 8
            // bits.
            if (pixGetDepth(p) == 1 && ncolors <= 2) type = REMOVE_CMAP_TO_BINARY;
        }
        out = adopt(pixRemoveColormap(p, type));
        if (!out) return nullptr;
        // The result has no colormap, so this pass falls through to the depth switch below.
        return normalizePix(std::move(out));
    }
    switch (pixGetDepth(p)) {
    case 1:
    case 8:
        out = std::move(pix);
        break;
    case 2:
    case 4:
    case 16:
        out = adopt(pixConvertTo8(p, 0));
        break;
    case 24:
        out = adopt(pixConvert24To32(p));
        break;
    case 32:
        if (pixGetSpp(p) == 4) {
            out = adopt(pixRemoveAlpha(p));
            if (out && out.get() == p) out = std::move(pix);  // no alpha in use
        } else {
            out = std::move(pix);
        }
        break;
    default:
        return nullptr;
    }
    if (!out) return nullptr;
    // Marks 32-bit pixels as three samples, so later code does not treat the fourth byte as alpha.
    if (pixGetDepth(out.get()) == 32) pixSetSpp(out.get(), 3);
    // Conversions make a new PIX, so the resolution read before them is put back.
    pixSetResolution(out.get(), xres, yres);
    return out;
}

Image::Image(PixPtr pix) : pix_(normalizePix(std::move(pix))) {}

// A copy also carries the pending state and kept data, so a copied pending page can still decode
// or be saved from the same bytes.
Image::Image(const Image& other)
    : pix_(clonePixels(other.pix_.get())), pending_(other.pending_), facts_(other.facts_), encoded_(other.encoded_)
{
}

Image& Image::operator=(const Image& other)
{
    if (this != &other) {
        pix_ = clonePixels(other.pix_.get());
        pending_ = other.pending_;
        facts_ = other.facts_;
        encoded_ = other.encoded_;
    }
    return *this;
}

// The moved-from image is left null: not pending, empty facts, no kept data.
Image::Image(Image&& other) noexcept
    : pix_(std::move(other.pix_)),
      pending_(std::exchange(other.pending_, false)),
      facts_(std::exchange(other.facts_, Facts())),
      encoded_(std::exchange(other.encoded_, EncodedData()))
{
}

Image& Image::operator=(Image&& other) noexcept
{
    if (this != &other) {
        pix_ = std::move(other.pix_);
        pending_ = std::exchange(other.pending_, false);
        facts_ = std::exchange(other.facts_, Facts());
        encoded_ = std::exchange(other.encoded_, EncodedData());
    }
    return *this;
}

Image Image::fromEncoded(EncodedData data, int width, int height, int depth, int dpiX, int dpiY)
{
    Image img;
    // G4 pairs only with depth 1 and JPEG with 8 or 32; a JPEG claimed at depth 1 gives an empty
    // image.
    const bool fits = (data.kind == EncodedData::Kind::G4 && depth == 1) ||
                      (data.kind == EncodedData::Kind::Jpeg && (depth == 8 || depth == 32));
    if (!fits || data.bytes.isEmpty() || !fitsInMemoryLimit(width, height, depth)) return img;
    img.pending_ = true;
    img.facts_ = Facts{width, height, depth, std::max(dpiX, 0), std::max(dpiY, 0)};
    img.encoded_ = std::move(data);
    return img;
}

void Image::decode() const
{
    // Cleared first, so a failed decode leaves pix_ null and the image null for good; decoding is
    // never retried.
    pending_ = false;
    pix_ = decodeEncodedData(encoded_, facts_.width, facts_.height, facts_.depth);
    if (pix_) pixSetResolution(pix_.get(), facts_.dpiX, facts_.dpiY);
}

Image Image::blank(int width, int height, int bitsPerPixel, uint32_t color)
{
    // 2 or 4 become 8, 24 becomes 32, and 0 or less becomes 1.
    const int depth = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 8 ? 8 : 32;
    if (!fitsInMemoryLimit(width, height, depth)) return Image();
    PixPtr p = adopt(pixCreate(width, height, depth));
    if (!p) return Image();
    // The system window colour stands for white.
    if (color == 0x80000005u) color = 0xFFFFFFu;
    // Red is the low byte: 0x0000FF gives r = 255, g = b = 0.
    const l_int32 r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    if (depth == 1) {
        // Light colours are white (0), dark ones black (1).
        const int grey = (r * 299 + g * 587 + b * 114) / 1000;
        if (grey < 128) pixSetAll(p.get());
    } else if (depth == 8) {
        // The + 500 rounds to the nearest grey level instead of truncating.
        const int grey = (r * 299 + g * 587 + b * 114 + 500) / 1000;
        pixSetAllArbitrary(p.get(), grey);
    } else {
        l_uint32 v = 0;
        composeRGBPixel(r, g, b, &v);
        pixSetAllArbitrary(p.get(), v);
        pixSetSpp(p.get(), 3);
    }
    Image img;
    img.pix_ = std::move(p);
    return img;
}

int Image::width() const { return pending_ ? facts_.width : pix_ ? pixGetWidth(pix_.get()) : 0; }
int Image::height() const { return pending_ ? facts_.height : pix_ ? pixGetHeight(pix_.get()) : 0; }
int Image::depth() const { return pending_ ? facts_.depth : pix_ ? pixGetDepth(pix_.get()) : 0; }
int Image::bitsPerPixel() const
{
    const int d = depth();
    // 32-bit pixels carry three colour bytes, so callers see 24.
    return d == 32 ? 24 : d;
}
int Image::dpiX() const { return pending_ ? facts_.dpiX : pix_ ? pixGetXRes(pix_.get()) : 0; }
int Image::dpiY() const { return pending_ ? facts_.dpiY : pix_ ? pixGetYRes(pix_.get()) : 0; }

void Image::setResolution(int x, int y)
{
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    if (pending_) {
        facts_.dpiX = x;
        facts_.dpiY = y;
    } else if (pix_) {
        pixSetResolution(pix_.get(), x, y);
    }
}

PIX* Image::edit()
{
    if (pending_) decode();
    // The kept data is dropped even if the caller makes no change.
    encoded_ = EncodedData();
    return pix_.get();
}

void Image::reset(PixPtr pix)
{
    pending_ = false;
    encoded_ = EncodedData();
    pix_ = normalizePix(std::move(pix));
}

int writeFailure(int systemError) { return systemError == ENOSPC ? ImagErr::DiskFull : ImagErr::WriteFailed; }

QString imagErrorText(int code)
{
    switch (code) {
    case ImagErr::Ok: return QStringLiteral("没有错误");
    case ImagErr::NoImage: return QStringLiteral("没有图像");
    case ImagErr::FileNotFound: return QStringLiteral("文件不存在或不能读取");
    case ImagErr::NotAnImage: return QStringLiteral("不是图像文件");
    case ImagErr::Corrupt: return QStringLiteral("图像文件已损坏或不完整");
    case ImagErr::BadPage: return QStringLiteral("文件中没有该页");
    case ImagErr::TooLarge: return QStringLiteral("图像太大");
    case ImagErr::WriteFailed: return QStringLiteral("文件不能写入");
    case ImagErr::BadSettings: return QStringLiteral("未知的保存格式或压缩方式");
    case ImagErr::BadArgument: return QStringLiteral("参数无效");
    case ImagErr::NotAppendable: return QStringLiteral("该文件不能追加页");
    case ImagErr::Unsupported: return QStringLiteral("不支持的图像格式");
    case ImagErr::GuardedFile: return QStringLiteral("这是程序正在使用的数据库文件");
    // A full disk is described by the system's own text for ENOSPC.
    case ImagErr::DiskFull: return SystemErrorText(ENOSPC);
    }
    // Codes outside the list get a generic text with the number.
    return QStringLiteral("错误 %1").arg(code);
}

}  // namespace kavo::imaging
