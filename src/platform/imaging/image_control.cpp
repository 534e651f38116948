/*
 * Implements the imaging control. It holds one image with its file, stamp, undo step and edit
 * flag, and turns each operation into a call on the imaging library, a Qt painter or the TIFF file
 * itself. Operations that change the image call beginEdit first, so the prior image becomes the
 * undo step. They then report through check, which stores the code in imagError_ and throws on
 * failure, and then changed, which tells the listener. Loading, setPicture, CreateBlankImage and a
 * plain sethDIB drop the undo step.
 */
#include "platform/imaging/image_control.h"

#include "platform/imaging/image_file.h"
#include "platform/imaging/tiff_io.h"

#include <QFile>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kavo::imaging {

namespace {

// Clamps to whole dots per inch: NaN, infinity, zero or negative give 0 (no resolution), and
// values are capped at 100000 before rounding, so 299.6 gives 300 and 1e9 gives 100000.
int roundDpi(double dpi)
{
    if (!std::isfinite(dpi) || dpi <= 0) return 0;
    return int(std::nearbyint(std::min(dpi, 100000.0)));
}

// Pixels of an image as a QImage and back, for text drawing.
QImage toQImage(const Image& img)
{
    const int w = img.width(), h = img.height();
    // Only depths 32 and 8 keep their pixels as they are. Every other depth is read as 1 bit per
    // pixel: set bits become black (0) and clear ones white (255) in an 8-bit grey image.
    QImage out(w, h, img.depth() == 32 ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* line = out.scanLine(y);
        const l_uint32* src = pixGetData(img.pix()) + size_t(y) * size_t(pixGetWpl(img.pix()));
        for (int x = 0; x < w; ++x) {
            if (img.depth() == 32) {
                const l_uint32 v = src[x];
                // A 32-bit pixel keeps red in its top byte, then green and blue, and the low byte
                // is dropped; 0xFF804000 becomes qRgb(255, 128, 64).
                reinterpret_cast<QRgb*>(line)[x] = qRgb(int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF));
            } else if (img.depth() == 8) {
                line[x] = uchar(GET_DATA_BYTE(src, x));
            } else {
                line[x] = GET_DATA_BIT(src, x) ? 0 : 255;
            }
        }
    }
    return out;
}

// Writes q back into img's pixels in place, walking img's size and depth. So q must have img's
// size and the format toQImage gives for that depth: RGB32 for 32 bits, Grayscale8 otherwise.
void fromQImage(const QImage& q, Image& img)
{
    PIX* p = img.edit();
    for (int y = 0; y < img.height(); ++y) {
        const uchar* line = q.constScanLine(y);
        l_uint32* dst = pixGetData(p) + size_t(y) * size_t(pixGetWpl(p));
        for (int x = 0; x < img.width(); ++x) {
            if (img.depth() == 32) {
                const QRgb v = reinterpret_cast<const QRgb*>(line)[x];
                dst[x] = (l_uint32(qRed(v)) << 24) | (l_uint32(qGreen(v)) << 16) | (l_uint32(qBlue(v)) << 8);
            } else if (img.depth() == 8) {
                SET_DATA_BYTE(dst, x, line[x]);
            } else if (line[x] < 128) {
                SET_DATA_BIT(dst, x);
            } else {
                CLEAR_DATA_BIT(dst, x);
            }
        }
    }
}

// Reads n bytes at an offset; false when the file is shorter.
bool readExact(int fd, uint64_t offset, void* buf, size_t n)
{
    // A short read, a read error (-1) or an offset past the end all differ from n, so each counts
    // as failure.
    return ::pread(fd, buf, n, off_t(offset)) == ssize_t(n);
}

// Unlinks page `page` (from 1) from the page chain of a TIFF file.
int unlinkTiffPage(const QString& path, int page)
{
    // Only the few link bytes are rewritten in place; the removed page's data stays in the file,
    // no longer reachable from the chain.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return ImagErr::FileNotFound;
    uint8_t head[16] = {0};
    int error = ImagErr::Ok;
    if (!readExact(fd, 0, head, 8)) {
        ::close(fd);
        return ImagErr::NotAnImage;
    }
    // The byte-order mark II or MM decides how every later number is decoded; 42 marks classic
    // TIFF and 43 BigTIFF.
    const bool little = head[0] == 'I' && head[1] == 'I';
    const bool big = head[0] == 'M' && head[1] == 'M';
    const auto u16 = [&](const uint8_t* b) { return little ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]); };
    const auto uN = [&](const uint8_t* b, int n) {
        uint64_t v = 0;
        if (little)
            for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
        else
            for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
        return v;
    };
    if ((!little && !big) || (u16(head + 2) != 42 && u16(head + 2) != 43)) {
        ::close(fd);
        return ImagErr::NotAnImage;
    }
    const bool bigTiff = u16(head + 2) == 43;
    // Classic TIFF stores offsets in 4 bytes, entry counts in 2 and directory entries in 12 bytes;
    // BigTIFF uses 8, 8 and 20.
    const int offBytes = bigTiff ? 8 : 4;
    const int countBytes = bigTiff ? 8 : 2;
    const int entryBytes = bigTiff ? 20 : 12;
    // In BigTIFF the first page's offset sits at bytes 8 to 15 of the header, so those are read
    // too.
    if (bigTiff && !readExact(fd, 8, head + 8, 8)) {
        ::close(fd);
        return ImagErr::Corrupt;
    }
    // Walk the chain, remembering where each "next page" pointer is stored.
    std::vector<uint64_t> pointerAt{uint64_t(bigTiff ? 8 : 4)};
    // pointerAt[0] is the header field holding the first page's offset, and pointerAt[k] is where
    // page k's own next-page offset is stored; ifds[k-1] is page k's directory offset.
    std::vector<uint64_t> ifds;
    uint64_t next = uN(head + (bigTiff ? 8 : 4), offBytes);
    // The 65535 cap bounds the walk. A directory that cannot be read ends the chain there, so
    // pages after it are not counted.
    while (next != 0 && ifds.size() < 65535) {
        for (uint64_t seen : ifds)
            if (seen == next) next = 0;  // a loop ends the chain
        if (next == 0) break;
        uint8_t buf[8];
        if (!readExact(fd, next, buf, size_t(countBytes))) break;
        const uint64_t entries = uN(buf, countBytes);
        // The next-page offset follows the entry count and all entries: a classic directory at
        // 1000 with 10 entries has it at 1000 + 2 + 120 = 1122.
        const uint64_t at = next + uint64_t(countBytes) + entries * uint64_t(entryBytes);
        if (!readExact(fd, at, buf, size_t(offBytes))) break;
        ifds.push_back(next);
        pointerAt.push_back(at);
        next = uN(buf, offBytes);
    }
    // Pages count from 1; page 0 or a page past the readable chain gives BadPage.
    if (page < 1 || page > int(ifds.size())) {
        error = ImagErr::BadPage;
    } else if (ifds.size() == 1) {
        error = ImagErr::BadArgument;  // a TIFF keeps at least one page
    } else {
        // The pointer to the page now points to the page after it: the page's
        // own "next page" pointer is copied over it as it is stored.
        uint8_t buf[8];
        // Deleting page 2 of 3 copies the bytes at pointerAt[2] (page 2's link to page 3) into
        // pointerAt[1] (page 1's link), so page 1 now leads to page 3. Deleting page 1 rewrites
        // the header's first-page field instead. The raw bytes are copied, so no byte-order
        // conversion is needed.
        if (!readExact(fd, pointerAt[size_t(page)], buf, size_t(offBytes))) {
            error = ImagErr::Corrupt;
        } else if (::pwrite(fd, buf, size_t(offBytes), off_t(pointerAt[size_t(page) - 1])) != offBytes ||
                   ::fdatasync(fd) != 0) {
            // fdatasync makes the new link reach the disk before Ok is returned; a short write or
            // a failed sync gives WriteFailed.
            error = ImagErr::WriteFailed;
        }
    }
    ::close(fd);
    return error;
}

}  // namespace

void ImageControl::check(int code, const char* operation)
{
    // The code is stored even when it is Ok, so check(ImagErr::Ok, ...) clears an earlier error.
    imagError_ = code;
    if (code != ImagErr::Ok) throw ImagingError(code, QString::fromLatin1(operation));
}

void ImageControl::changed()
{
    if (listener_) listener_();
}

void ImageControl::setImageFile(const QString& path)
{
    // The undo step belongs to the image being replaced, so it is dropped before any load.
    undo_ = Image();
    if (path.isEmpty()) {
        image_ = Image();
        edited_ = false;
        imageFile_.clear();
        loadedStamp_ = FileStamp();
        imagError_ = ImagErr::Ok;
        changed();
        return;
    }
    int error = ImagErr::Ok;
    // The stamp is taken before reading, so a write that lands during the read still shows later
    // as a changed stamp.
    FileStamp stamp = fileStamp(path);
    Image image = loadImageFile(path, LoadPageNumber, error);
    setImageFileLoaded(path, std::move(image), error, stamp);
}

void ImageControl::setImageFileLoaded(const QString& path, Image image, int error, FileStamp stamp)
{
    undo_ = Image();
    // Any error leaves no image, file or stamp behind. An empty path also empties the control, but
    // it reports Ok instead of the given error.
    const bool ok = error == ImagErr::Ok && !path.isEmpty();
    image_ = ok ? std::move(image) : Image();
    edited_ = false;
    imagError_ = path.isEmpty() ? ImagErr::Ok : error;
    imageFile_ = ok ? path : QString();
    loadedStamp_ = ok ? stamp : FileStamp();
    changed();
}

void ImageControl::setPicture(const Image& image)
{
    undo_ = Image();
    image_ = image;
    // A non-empty picture counts as an edit. An empty one clears the error, while a non-empty one
    // leaves ImagError as it was.
    edited_ = !image_.isNull();
    if (image_.isNull()) imagError_ = ImagErr::Ok;
    changed();
}

void ImageControl::Refresh() { changed(); }

void ImageControl::sethDIB(Image image)
{
    // Pasting needs all four conditions; it keeps the old image as the undo step and throws
    // through check if pasteImage fails. Otherwise the image is replaced outright and any undo
    // step is dropped.
    if (pasteAreaOn_ && pasteModeOn_ && PasteEnabled && hasImage()) {
        beginEdit();
        check(pasteImage(image_, image, pasteArea_, pasteMode_), "hDIB");
        changed();
        return;
    }
    undo_ = Image();
    image_ = std::move(image);
    edited_ = !image_.isNull();
    changed();
}

void ImageControl::replaceImage(Image image)
{
    // Unlike sethDIB, this goes through beginEdit, which keeps the previous image as the undo
    // step.
    beginEdit();
    image_ = std::move(image);
    changed();
}

int ImageControl::FilePageCount(const QString& path)
{
    int error = ImagErr::Ok;
    const int n = imageFilePageCount(path, error);
    check(error, "FilePageCount");
    return n;
}

void ImageControl::setDpiX(double dpi)
{
    // Changing the resolution marks the image edited, but it takes no undo step and does not
    // notify the listener.
    edited_ = true;
    image_.setResolution(roundDpi(dpi), image_.dpiY());
}

void ImageControl::setDpiY(double dpi)
{
    edited_ = true;
    image_.setResolution(image_.dpiX(), roundDpi(dpi));
}

SaveSettings ImageControl::saveSettings() const
{
    SaveSettings s;
    s.fileName = SaveFileName;
    s.format = SaveFormat;
    s.tiffCompression = SaveTiffCompression;
    s.pdfCompression = SavePdfCompression;
    s.jpegFactor1 = SaveJpegFactor1;
    s.jpegFactor2 = SaveJpegFactor2;
    s.appendPage = SaveAppendPage;
    s.durable = SaveDurable;
    return s;
}

// Unlike the edit operations, a failed save does not throw; callers read ImagError.
void ImageControl::SaveToFile() { imagError_ = saveImageFile(image_, saveSettings()); }

void ImageControl::RotateBy(double degrees)
{
    beginEdit();
    check(rotateImage(image_, degrees, BackColor), "RotateBy");
    changed();
}

void ImageControl::CropRect(int x, int y, int width, int height)
{
    beginEdit();
    check(cropImage(image_, x, y, width, height), "CropRect");
    changed();
}

void ImageControl::ScaleTo(int width, int height)
{
    beginEdit();
    check(scaleImage(image_, width, height), "ScaleTo");
    changed();
}

void ImageControl::ResizeImage(int, int width, int height)
{
    beginEdit();
    check(scaleImage(image_, width, height), "ResizeImage");
    changed();
}

void ImageControl::CreateBlankImage(int width, int height, int bitsPerPixel, uint32_t color)
{
    Image blank = Image::blank(width, height, bitsPerPixel, color);
    // A null blank means a size that is not positive (BadArgument) or an image that could not be
    // made (TooLarge). check throws then, before the held image, file and undo step are touched.
    if (blank.isNull())
        check(width <= 0 || height <= 0 ? ImagErr::BadArgument : ImagErr::TooLarge, "CreateBlankImage");
    undo_ = Image();
    image_ = std::move(blank);
    edited_ = true;
    imageFile_.clear();
    loadedStamp_ = FileStamp();
    imagError_ = ImagErr::Ok;
    changed();
}

void ImageControl::SetPasteArea(bool enabled, int x, int y, int width, int height)
{
    pasteAreaOn_ = enabled;
    pasteArea_ = QRect(x, y, width, height);
}

void ImageControl::SetPasteMode(bool enabled, int fit, int, bool, uint32_t, int, int)
{
    pasteModeOn_ = enabled;
    // Only enabled and fit are kept; the other arguments are ignored.
    pasteMode_.fit = fit;
}

void ImageControl::PaintArea(int, int r, int g, int b)
{
    if (!hasImage()) check(ImagErr::NoImage, "PaintArea");
    const QRect area = pasteAreaOn_ ? pasteArea_ : QRect(0, 0, PixelWidth(), PixelHeight());
    beginEdit();
    // Packs red into the low byte: r=255, g=128, b=0 gives 0x0080FF. Each component is masked, so
    // 256 becomes 0.
    const uint32_t color = uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16);
    check(fillRect(image_, area, color), "PaintArea");
    changed();
}

uint32_t ImageControl::PixelColor(int x, int y)
{
    uint32_t color = 0;
    // A failed read throws NoImage when nothing is held and BadArgument otherwise.
    if (!pixelColor(image_, x, y, color)) check(hasImage() ? ImagErr::BadArgument : ImagErr::NoImage, "PixelColor");
    return color;
}

void ImageControl::FillRectangle(int left, int top, int right, int bottom, uint32_t color, bool filled, bool clip)
{
    if (!hasImage()) check(ImagErr::NoImage, "FillRectangle");
    // right and bottom are exclusive, so left 10 and right 20 cover x 10 to 19; normalized()
    // orders reversed corners.
    const QRect rect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).normalized();
    if (!clip && !QRect(0, 0, PixelWidth(), PixelHeight()).contains(rect)) check(ImagErr::BadArgument, "FillRectangle");
    beginEdit();
    // Passing !filled asks fillRect for the border only.
    check(fillRect(image_, rect, color, !filled), "FillRectangle");
    changed();
}

void ImageControl::DrawTextAt(int x, int y, const QString& text, int)
{
    if (!hasImage()) check(ImagErr::NoImage, "DrawTextAt");
    // Fonts need a QGuiApplication. Under a plain QCoreApplication this throws Unsupported before
    // any undo step is taken.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) check(ImagErr::Unsupported, "DrawTextAt");
    beginEdit();
    QImage canvas = toQImage(image_);
    {
        // The painter is scoped so that it finishes drawing before canvas is converted back.
        QPainter painter(&canvas);
        painter.setFont(Font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(Font);
        // drawText puts the baseline at the point, so adding the ascent puts the text's top at y.
        painter.drawText(QPoint(x, y + metrics.ascent()), text);
    }
    // Converting back to the format toQImage produced keeps the layout fromQImage expects.
    fromQImage(canvas.convertToFormat(image_.depth() == 32 ? QImage::Format_RGB32 : QImage::Format_Grayscale8),
               image_);
    imagError_ = ImagErr::Ok;
    changed();
}

void ImageControl::DeletePageOfFile(const QString& path, int page)
{
    // Works on the file only: the held image and ImageFile stay as they are, even when they name
    // the same file.
    imagError_ = unlinkTiffPage(path, page);
}

void ImageControl::swapHeld(ImageControl& other)
{
    if (&other == this) return;
    // Undo enabling, paste settings, ImagError and the save settings other than SaveFileName stay
    // with each control.
    std::swap(image_, other.image_);
    std::swap(imageFile_, other.imageFile_);
    std::swap(loadedStamp_, other.loadedStamp_);
    std::swap(SaveFileName, other.SaveFileName);
    std::swap(undo_, other.undo_);
    std::swap(edited_, other.edited_);
    std::swap(undoEdited_, other.undoEdited_);
    changed();
    other.changed();
}

void ImageControl::setUndoEnabled(bool enabled)
{
    undoEnabled_ = enabled;
    if (!enabled) undo_ = Image();
}

void ImageControl::beginEdit()
{
    // With undo off or no image, no step is taken and any old step is left alone, but the image is
    // still marked edited.
    if (undoEnabled_ && hasImage()) {
        undo_ = image_;
        undoEdited_ = edited_;
    }
    edited_ = true;
}

bool ImageControl::restoreUndoStep()
{
    if (undo_.isNull()) return false;
    // undo_ is emptied after the move so that one step can be restored only once; Edited() returns
    // to what it was when the step was taken.
    image_ = std::move(undo_);
    undo_ = Image();
    edited_ = undoEdited_;
    changed();
    return true;
}

void ImageControl::markWritten()
{
    edited_ = false;
    // After a write the kept step differs from the file, so restoring it must leave the image
    // marked edited.
    undoEdited_ = true;
}

}  // namespace kavo::imaging
