#include "scanning/scan_page_processing.h"

#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_ops.h"
#include "platform/imaging/jpeg_codec.h"

#include <cmath>
#include <exception>
#include <functional>

namespace kavo {

namespace {

using imaging::Image;
namespace ImagErr = imaging::ImagErr;

int nearInt(double x) { return int(std::nearbyint(x)); }  // a half goes to the even neighbour

// Raises as the image control does when an operation cannot be done.
void check(int code, const char* operation)
{
    if (code != ImagErr::Ok) throw imaging::ImagingError(code, QString::fromLatin1(operation));
}

// A clean-up operation as the image control runs it: a new image in place of
// the old one, the old one left as it was.
void cleanUp(Image& img, const char* operation, const std::function<imaging::PixPtr(PIX*)>& op)
{
    if (img.isNull()) check(ImagErr::NoImage, operation);
    imaging::PixPtr result = op(img.pix());
    if (!result) check(ImagErr::BadArgument, operation);
    img.reset(std::move(result));
}

// The pixels of img shared, not copied, for operations that make new pixels
// and never write into their source. Shared only on this thread: the steps
// below replace it before the page is handed on.
Image sharing(const Image& img) { return Image(imaging::adopt(img.isNull() ? nullptr : pixClone(img.pix()))); }

// The JPEG data the page file of img is written with (single strip, no JFIF
// header), as the TIFF writer makes it; none for a 1-bit page.
imaging::EncodedData jpegData(const Image& img, int quality)
{
    imaging::EncodedData data;
    if (img.isNull() || img.depth() == 1 || img.encoded().kind != imaging::EncodedData::Kind::None) return data;
    QByteArray bytes = imaging::encodeJpegStream(img, quality, false);
    if (bytes.isEmpty()) return data;  // the writer tries again and reports
    data.kind = imaging::EncodedData::Kind::Jpeg;
    data.bytes = std::move(bytes);
    data.components = img.depth() == 32 ? 3 : 1;
    data.colorTransform = data.components == 3;
    return data;
}

}  // namespace

ScanPageProcessor::ScanPageProcessor(const ScanPageOptions& options, bool blankTest, int jpegQuality,
                                     uint32_t backColor)
    : options_(options), blankTest_(blankTest), jpegQuality_(jpegQuality), backColor_(backColor)
{
}

std::unique_ptr<ProcessedPage> ScanPageProcessor::operator()(const Image& page) const
{
    auto out = std::make_unique<ProcessedPage>();
    out->jpegQuality = jpegQuality_;
    // 4. A black-and-white page is refused.
    if (page.bitsPerPixel() == 1) return out;
    // 5. The blank test works on a 1-bit copy, made straight from the page.
    if (blankTest_) {
        imaging::ImageControl crop;
        crop.setUndoEnabled(false);
        crop.sethDIB(Image(imaging::cleanup::ConvertBitDepth(page.pix(), 1, 1, 0)));
        out->blank = TestBlankPage(crop);
        if (out->blank.blank && !out->blank.failed) return out;
    }
    const ScanPageOptions& o = options_;
    out->changed = o.chkLeft90 || o.chkBackClear || o.chkAutoDeskew || o.chkSplitPage;
    if (!out->changed) {
        out->pageData = jpegData(page, jpegQuality_);
        return out;
    }
    try {
        // 6 to 8.
        Image work = sharing(page);
        if (o.chkLeft90) check(imaging::rotateImage(work, 90, backColor_), "RotateBy");
        if (o.chkBackClear)
            cleanUp(work, "RemoveBlackBorder", [](PIX* p) { return imaging::cleanup::RemoveBlackBorder(p, 0.3f, 1); });
        if (o.chkAutoDeskew)
            cleanUp(work, "StraightenImage", [](PIX* p) { return imaging::cleanup::StraightenImage(p, 0); });
        // 9. A spread gives its left page, then its right page; the two centre
        // columns of an even width belong to neither, the right one is cut at
        // the edge of an odd width.
        if (o.chkSplitPage) {
            const int w = work.width(), h = work.height();
            Image left = sharing(work);
            check(imaging::cropImage(left, 0, 0, nearInt(w / 2.0 - 1), h), "CropRect");
            out->parts.push_back(std::move(left));
            Image right = sharing(work);
            check(imaging::cropImage(right, nearInt(w / 2.0 + 1), 0, nearInt(w / 2.0 - 1), h), "CropRect");
            out->parts.push_back(std::move(right));
        } else {
            out->parts.push_back(std::move(work));
        }
    } catch (const std::exception& e) {
        out->failed = true;
        out->failure = QString::fromUtf8(e.what());
    }
    for (Image& part : out->parts) {
        imaging::EncodedData data = jpegData(part, jpegQuality_);
        if (data.kind != imaging::EncodedData::Kind::None) part.setEncoded(std::move(data));
    }
    return out;
}

}  // namespace kavo
