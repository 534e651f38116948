#pragma once
// Image: one page image held in memory, a value type over Leptonica's PIX.
//
// Pixels are 1 bit (1 = black), 8 bit grey or 32 bit RGB in memory;
// bitsPerPixel() reports 1, 8 or 24. The horizontal and vertical resolution
// travel with the pixels (0 when the source had none: nothing is invented).
//
// An image loaded from a file may also keep that file's compressed data
// (a CCITT G4 or JPEG stream). A writer asked for the same encoding embeds
// that data as it is instead of encoding the pixels again. Every change of
// the pixels goes through edit(), which drops the kept data.
//
// Such an image may also be made from the kept data alone (fromEncoded):
// its size, depth and resolution are known from the file's header, and the
// pixels are decoded on the first call of pix() or edit(). A page that is
// only saved again with the same encoding is never decoded. If the data
// turns out not to decode, pix() returns null and the image is null from
// then on. The decoding changes hidden state in a const call: an Image is
// not shared between threads.
#include "platform/imaging/pix.h"

#include <QByteArray>

namespace kavo::imaging {

// Compressed data of the page as the file held it.
struct EncodedData {
    enum class Kind { None, G4, Jpeg };
    Kind kind = Kind::None;
    QByteArray bytes;      // G4: one raw CCITT G4 stream; JPEG: a complete JPEG stream
    bool blackIs1 = false;  // G4: a 1 bit means black (the source was MinIsBlack)
    int components = 0;    // JPEG: 1 (grey) or 3 (colour)
    bool colorTransform = true;  // JPEG, 3 components: YCbCr in the stream
};

// What loading a page does with G4 or JPEG data it keeps undecoded: check
// it at once, without making pixels (OnLoad), or leave that to a caller
// that checks it itself (ByCaller: checkEncodedData, or a strict decode of
// its own). A caller that needs every pixel anyway (a page loaded to be
// changed) asks for them at once (ByDecode): the page is decoded while it
// loads, every warning of the decoders damage, and that decode is the check.
// Either way, damaged data is never taken for a page.
enum class DataCheck { OnLoad, ByCaller, ByDecode };

class Image {
public:
    Image() = default;
    // Takes over a PIX of any depth; it is brought to 1, 8 or 32 bits.
    // A null or unconvertible PIX gives an empty image.
    explicit Image(PixPtr pix);

    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    // An image whose pixels are decoded from data (G4 or JPEG) when first
    // needed; depth is the depth in memory the decoding gives (1, 8 or 32).
    // Empty when data holds no stream or the facts are impossible.
    static Image fromEncoded(EncodedData data, int width, int height, int depth, int dpiX, int dpiY);

    // A new image of w x h pixels, bitsPerPixel 1, 8 or 24, filled with a
    // colour packed with red in the low byte (0x80000005 is white).
    // Empty when the size is not positive or too large.
    static Image blank(int width, int height, int bitsPerPixel, uint32_t color);

    bool isNull() const { return !pix_ && !pending_; }
    // True while the pixels are still only in the kept data.
    bool isDecodePending() const { return pending_; }
    int width() const;
    int height() const;
    int depth() const;         // 1, 8 or 32: bits per pixel in memory
    int bitsPerPixel() const;  // 1, 8 or 24 (0 when empty)
    int dpiX() const;
    int dpiY() const;
    void setResolution(int dpiX, int dpiY);

    // The pixels for reading. Leptonica takes non-const pointers; do not
    // change the pixels through this one.
    PIX* pix() const
    {
        if (pending_) decode();
        return pix_.get();
    }
    // The pixels for changing: the kept file data no longer matches them.
    PIX* edit();
    // Replaces the pixels (normalised as in the constructor), keeping the
    // resolution of the new PIX.
    void reset(PixPtr pix);

    const EncodedData& encoded() const { return encoded_; }
    void setEncoded(EncodedData data) { encoded_ = std::move(data); }

private:
    void decode() const;

    // The facts of a page not yet decoded.
    struct Facts {
        int width = 0, height = 0, depth = 0, dpiX = 0, dpiY = 0;
    };
    mutable PixPtr pix_;
    mutable bool pending_ = false;
    Facts facts_;
    EncodedData encoded_;
};

// The pixels of kept G4 or JPEG data (image.cpp calls it to decode a pending
// page); null when the data does not decode to width x height at depth.
PixPtr decodeEncodedData(const EncodedData& data, int width, int height, int depth);

// Brings a PIX to 1, 8 or 32 bits without colormap or alpha; keeps the
// resolution. Null when it cannot.
PixPtr normalizePix(PixPtr pix);

// Images larger than this many bytes in memory are refused when loaded or
// created (a damaged header must not make us allocate gigabytes).
size_t maxImageBytes();
void setMaxImageBytes(size_t bytes);
bool fitsInMemoryLimit(long long width, long long height, int depth);

}  // namespace kavo::imaging
