/*
 * Converts scanner frame bytes into Leptonica pix data for PageAssembler. beginFrame checks the
 * format, then either allocates the page image up front (a single frame of known height within the
 * memory limit) or prepares a byte buffer. append writes whole lines into that image or holds the
 * bytes, and endFrame counts the whole lines. takeImage builds or clips the pix, sets its
 * resolution and resets. The helpers below do the per-line sample conversion shared by the direct
 * and held paths.
 */
#include "platform/scanner/page_assembler.h"

#include <algorithm>
#include <cstring>

namespace kavo::scanner {

using imaging::Image;
using imaging::PixPtr;

namespace {

// The bytes one line's pixels need without padding, rounded up: 100 pixels of 1-bit grey are 100
// bits, so 13 bytes, and 10 RGB pixels of 16 bits are 480 bits, so 60 bytes. The product is formed
// in 64 bits so wide lines do not overflow before the division.
int minBytesPerLine(const FrameFormat& f)
{
    const int samples = f.kind == FrameKind::Rgb ? 3 : 1;
    const long long bits = 1LL * f.pixelsPerLine * samples * f.depth;
    return int((bits + 7) / 8);
}

// Sample x (0-based, of `samples` per pixel counted together) of a line, as 0..255.
inline int sample8(const uint8_t* line, int index, int depth)
{
    switch (depth) {
    // Bits are taken most significant first, so sample 10 is bit 5 of byte 1 (7 - 2). A set bit
    // gives 255, so each colour sample is full or no intensity.
    case 1: return (line[index >> 3] >> (7 - (index & 7))) & 1 ? 255 : 0;
    case 16: {
        uint16_t v;
        // memcpy avoids an unaligned 16-bit read. The value is in machine byte order and only its
        // high byte is kept, so 0x1234 gives 0x12.
        std::memcpy(&v, line + 2 * index, 2);
        return v >> 8;
    }
    // Depth 8, the only other depth beginFrame accepts, is the byte itself.
    default: return line[index];
    }
}

// The depth of the page a single frame makes.
int pageDepth(const FrameFormat& f)
{
    // Colour becomes 32-bit pixels, and 8- and 16-bit grey both become 8-bit.
    if (f.kind == FrameKind::Rgb) return 32;
    return f.depth == 1 ? 1 : 8;
}

// One line of a single frame into its row of the page.
void convertLine(const FrameFormat& f, const uint8_t* line, l_uint32* out, int wpl)
{
    const int w = f.pixelsPerLine;
    if (f.kind == FrameKind::Rgb) {
        for (int x = 0; x < w; ++x)
            composeRGBPixel(sample8(line, 3 * x, f.depth), sample8(line, 3 * x + 1, f.depth),
                            sample8(line, 3 * x + 2, f.depth), out + x);
    } else if (f.depth == 16) {
        // SET_DATA_BYTE addresses bytes inside Leptonica's words, so this row needs no swap
        // afterwards.
        for (int x = 0; x < w; ++x) SET_DATA_BYTE(out, x, sample8(line, x, 16));
    } else {
        // The bytes as they come, the rest of the row cleared; Leptonica
        // keeps bytes in 32-bit words in machine order.
        const int copy = std::min(minBytesPerLine(f), wpl * 4);
        // Copying at most wpl*4 bytes keeps the copy inside the row, and the zeroed remainder
        // leaves no stale data past the pixels.
        std::memcpy(out, line, size_t(copy));
        std::memset(reinterpret_cast<uint8_t*>(out) + copy, 0, size_t(wpl * 4 - copy));
        // Each 32-bit word of the row is byte-swapped in place, the per-row counterpart of the
        // pixEndianByteSwap that grayPix uses on a whole pix.
        for (int i = 0; i < wpl; ++i) out[i] = __builtin_bswap32(out[i]);
    }
}

// Builds a held grey frame. 1- and 8-bit lines are copied whole and swapped together, while 16-bit
// lines go sample by sample through sample8 into an 8-bit pix. Source rows start every
// bytesPerLine bytes, which skips any padding.
PixPtr grayPix(const FrameFormat& f, const QByteArray& bytes, int lines)
{
    const int w = f.pixelsPerLine;
    const auto* src = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (f.depth == 1 || f.depth == 8) {
        // Lines are copied whole; Leptonica keeps bytes in 32-bit words in
        // machine order, so the words are swapped once afterwards.
        PixPtr pix(pixCreate(w, lines, f.depth));
        // A failed allocation gives null, and takeImage then returns an empty image.
        if (!pix) return nullptr;
        l_uint32* data = pixGetData(pix.get());
        const int wpl = pixGetWpl(pix.get());
        const int copy = std::min(minBytesPerLine(f), wpl * 4);
        for (int y = 0; y < lines; ++y)
            std::memcpy(data + size_t(y) * wpl, src + size_t(y) * f.bytesPerLine, copy);
        pixEndianByteSwap(pix.get());
        // Bits past the last pixel of each 1-bit row may have come from the device's bytes, so
        // they are cleared.
        if (f.depth == 1) pixSetPadBits(pix.get(), 0);
        return pix;
    }
    PixPtr pix(pixCreate(w, lines, 8));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < lines; ++y) {
        const uint8_t* line = src + size_t(y) * f.bytesPerLine;
        l_uint32* out = data + size_t(y) * wpl;
        for (int x = 0; x < w; ++x) SET_DATA_BYTE(out, x, sample8(line, x, 16));
    }
    return pix;
}

// Colour from one interleaved frame (planes empty) or three single-colour frames.
PixPtr rgbPix(int w, int lines, const FrameFormat* interleaved, const QByteArray* bytes,
              const FrameFormat* planes[3], const QByteArray* planeBytes[3])
{
    // When called for planes, lines is the shortest plane's count from takeImage, so every plane
    // has that many rows.
    PixPtr pix(pixCreate(w, lines, 32));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < lines; ++y) {
        l_uint32* out = data + size_t(y) * wpl;
        if (interleaved) {
            const auto* line =
                reinterpret_cast<const uint8_t*>(bytes->constData()) + size_t(y) * interleaved->bytesPerLine;
            const int d = interleaved->depth;
            for (int x = 0; x < w; ++x)
                composeRGBPixel(sample8(line, 3 * x, d), sample8(line, 3 * x + 1, d), sample8(line, 3 * x + 2, d),
                                out + x);
        } else {
            // One line pointer per plane, in the red, green, blue slots takeImage fills.
            const uint8_t* line[3];
            for (int c = 0; c < 3; ++c)
                line[c] = reinterpret_cast<const uint8_t*>(planeBytes[c]->constData())
                          + size_t(y) * planes[c]->bytesPerLine;
            for (int x = 0; x < w; ++x)
                composeRGBPixel(sample8(line[0], x, planes[0]->depth), sample8(line[1], x, planes[1]->depth),
                                sample8(line[2], x, planes[2]->depth), out + x);
        }
    }
    return pix;
}

}  // namespace

bool PageAssembler::beginFrame(const FrameFormat& format)
{
    // A finished page that was never taken is dropped before the next frame starts.
    if (complete_) reset();
    // Any page image and partial line of the previous frame are discarded, even if this frame is
    // then refused.
    direct_.reset();
    directLines_ = 0;
    partial_.clear();
    // Other depths are refused, as are lines shorter than their pixels need. For example, 100
    // pixels of 8-bit RGB need a bytesPerLine of at least 300.
    if (format.depth != 1 && format.depth != 8 && format.depth != 16) return false;
    if (format.pixelsPerLine <= 0 || format.bytesPerLine < minBytesPerLine(format)) return false;
    const bool isPlane = format.kind == FrameKind::Red || format.kind == FrameKind::Green
                         || format.kind == FrameKind::Blue;
    // A plane joins earlier planes of the same page; anything else starts afresh.
    if (!isPlane || (!frames_.empty() && frames_.front().format.kind != FrameKind::Red
                     && frames_.front().format.kind != FrameKind::Green
                     && frames_.front().format.kind != FrameKind::Blue))
        frames_.clear();
    Frame frame;
    frame.format = format;
    // Only a grey or interleaved frame of known height within the memory limit gets its page image
    // now. pixCreateNoInit leaves it unset, since putLine writes each taken row and takeImage
    // clips away rows that were never written.
    if (!isPlane && format.lines > 0 && imaging::fitsInMemoryLimit(format.pixelsPerLine, format.lines, pageDepth(format)))
        direct_.reset(pixCreateNoInit(format.pixelsPerLine, format.lines, pageDepth(format)));
    // Held frames reserve their announced size once, and frames of unknown height grow with each
    // append. If the page image could not be made, the frame is held instead.
    if (!direct_ && format.lines > 0) frame.bytes.reserve(qsizetype(format.lines) * format.bytesPerLine);
    frames_.push_back(std::move(frame));
    return true;
}

void PageAssembler::putLine(const uint8_t* line)
{
    // append calls this only while direct_ exists and directLines_ is below format.lines, so the
    // row index stays inside the image.
    const int wpl = pixGetWpl(direct_.get());
    convertLine(frames_.back().format, line, pixGetData(direct_.get()) + size_t(directLines_) * size_t(wpl), wpl);
    ++directLines_;
}

void PageAssembler::append(const char* data, size_t length)
{
    // Data before any frame, or after the page is complete, is ignored.
    if (frames_.empty() || complete_) return;
    if (!direct_) {
        frames_.back().bytes.append(data, qsizetype(length));
        return;
    }
    const FrameFormat& f = frames_.back().format;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const size_t bpl = size_t(f.bytesPerLine);
    // Data past the lines announced is not taken, as a held frame keeps only those.
    while (length > 0 && directLines_ < f.lines) {
        // With no partial line pending, whole lines are converted straight from the chunk without
        // copying.
        if (partial_.isEmpty() && length >= bpl) {
            putLine(bytes);
            bytes += bpl;
            length -= bpl;
            continue;
        }
        // Otherwise bytes go into partial_ until it holds one line. With bpl 300 and 120 bytes
        // pending, 180 are taken from this chunk and the line is converted from partial_.
        const size_t take = std::min(bpl - size_t(partial_.size()), length);
        partial_.append(reinterpret_cast<const char*>(bytes), qsizetype(take));
        bytes += take;
        length -= take;
        if (size_t(partial_.size()) == bpl) {
            putLine(reinterpret_cast<const uint8_t*>(partial_.constData()));
            partial_.clear();
        }
    }
}

bool PageAssembler::endFrame()
{
    if (frames_.empty()) return false;
    Frame& f = frames_.back();
    int lines = 0;
    if (direct_) {
        lines = directLines_;  // a line cut short is not taken
        partial_.clear();
    } else {
        // Held frames count the whole lines in their bytes: 1000 bytes at 300 per line give 3
        // lines, and the last 100 bytes are dropped.
        lines = int(f.bytes.size() / f.format.bytesPerLine);
        if (f.format.lines > 0) lines = std::min(lines, f.format.lines);  // a short frame keeps its whole lines
    }
    f.lines = lines;
    // Once complete_ is set, append ignores data and the next beginFrame resets the assembler.
    if (f.format.lastFrame) complete_ = true;
    return lines > 0;
}

Image PageAssembler::takeImage(int dpiX, int dpiY)
{
    Image result;
    if (!frames_.empty()) {
        const Frame& last = frames_.back();
        PixPtr pix;
        if (direct_) {
            // A frame that filled every announced row hands over the image itself, with no copy.
            if (last.lines == pixGetHeight(direct_.get())) {
                pix = std::move(direct_);
            } else if (last.lines > 0) {
                // A short frame keeps its whole lines.
                BOX* whole = boxCreate(0, 0, pixGetWidth(direct_.get()), last.lines);
                // Otherwise only the filled top rows are copied into a new pix, and the image with
                // its unwritten rows is freed with direct_.
                pix.reset(pixClipRectangle(direct_.get(), whole, nullptr));
                boxDestroy(&whole);
            }
            // The pad bits of a 1-bit page are cleared here because convertLine copied whole bytes
            // from the device.
            if (pix && pixGetDepth(pix.get()) == 1) pixSetPadBits(pix.get(), 0);
        } else if (last.format.kind == FrameKind::Gray || last.format.kind == FrameKind::Rgb) {
            const long long h = last.lines, w = last.format.pixelsPerLine;
            // The depth checked against the limit matches the pix made below: 32 for colour, 1 for
            // 1-bit grey, 8 otherwise.
            if (h > 0 && imaging::fitsInMemoryLimit(w, h, last.format.kind == FrameKind::Rgb ? 32 : last.format.depth == 1 ? 1 : 8))
                pix = last.format.kind == FrameKind::Gray
                          ? grayPix(last.format, last.bytes, last.lines)
                          : rgbPix(int(w), last.lines, &last.format, &last.bytes, nullptr, nullptr);
        } else {
            const FrameFormat* planes[3] = {nullptr, nullptr, nullptr};
            const QByteArray* bytes[3] = {nullptr, nullptr, nullptr};
            int lines = -1, w = -1;
            bool same = true;
            for (const Frame& f : frames_) {
                // Any frame that is not red or green fills the blue slot, and a later frame of the
                // same colour replaces an earlier one.
                const int c = f.format.kind == FrameKind::Red ? 0 : f.format.kind == FrameKind::Green ? 1 : 2;
                planes[c] = &f.format;
                bytes[c] = &f.bytes;
                // The page height is that of the shortest plane, so planes of 1000, 998 and 1000
                // lines give 998.
                lines = lines < 0 ? f.lines : std::min(lines, f.lines);
                if (w >= 0 && w != f.format.pixelsPerLine) same = false;
                w = f.format.pixelsPerLine;
            }
            // All three colours must be present with equal widths. Otherwise pix stays null and
            // the image is empty.
            if (same && planes[0] && planes[1] && planes[2] && lines > 0
                && imaging::fitsInMemoryLimit(w, lines, 32))
                pix = rgbPix(w, lines, nullptr, nullptr, planes, bytes);
        }
        if (pix) {
            // The resolution is set both on the pix and on the Image wrapping it.
            pixSetResolution(pix.get(), dpiX, dpiY);
            result = Image(std::move(pix));
            result.setResolution(dpiX, dpiY);
        }
    }
    // The assembler is reset whether or not a page was made, so the next beginFrame starts clean.
    reset();
    return result;
}

void PageAssembler::reset()
{
    // Called by takeImage, and by beginFrame after a completed page, to drop frames, the page
    // image and any partial line.
    frames_.clear();
    complete_ = false;
    direct_.reset();
    directLines_ = 0;
    partial_.clear();
}

}  // namespace kavo::scanner
