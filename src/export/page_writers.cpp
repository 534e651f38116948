#include "export/page_writers.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/images/image_process.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_ops.h"
#include "platform/imaging/jpeg_codec.h"

#include <QFileInfo>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kavo::orvend {

using imaging::ImageControl;
namespace SaveCode = imaging::SaveCode;

bool jpegFactors(int compressionRatios, int& factor1, int& factor2)
{
    switch (compressionRatios) {
    case 0: factor1 = 20; factor2 = 16; return true;
    case 1: factor1 = 40; factor2 = 32; return true;
    case 2: factor1 = 60; factor2 = 48; return true;
    default: return false;
    }
}

namespace {

// The factor pair that gives the best JPEG quality the writer offers.
constexpr int kBestQualityFactor = 0;

void emptyControl(ImageControl& c)
{
    c.setImageFile(QString());
    c.Refresh();
    c.setPicture(imaging::Image());
}

void resetControl(ImageControl& c)
{
    c.SaveAppendPage = false;
    c.SaveDurable = true;
    emptyControl(c);
}

// Makes every missing folder of the target's folder; throws when one cannot be made.
void makeTargetFolder(const QString& target)
{
    const QString folder = GetParentPath(target, QStringLiteral("/"));
    if (folder.isEmpty()) return;
    if (const QString error = MakeOutputFolder(folder); !error.isEmpty()) throw std::runtime_error(error.toStdString());
}

// The text after the last "." of a path (the whole path when it holds none).
QString extensionOf(const QString& path) { return path.mid(path.lastIndexOf(u'.') + 1); }

// The settings a writer gives the control for one page.
struct SavePlan {
    int format = SaveCode::FormatTiff;
    int tiffCompression = -1;  // -1: left as the control has it
    int pdfCompression = -1;
    bool setsFactors = false;
    int factor1 = 0, factor2 = 0;
    bool jpegOut = false;  // the page goes out as JPEG data
};

SavePlan planSave(PageWriter writer, int bitsPerPixel, const QString& target, bool compress, int compressionRatios)
{
    const bool bitonal = bitsPerPixel < 2;
    SavePlan p;
    const auto factors = [&] { p.setsFactors = jpegFactors(compressionRatios, p.factor1, p.factor2); };
    if (writer == PageWriter::Image) {
        if (extensionOf(target).compare(QLatin1String("JPG"), Qt::CaseInsensitive) == 0) {
            // A ".jpg" file holds JPEG data whatever the page: a 1-bit page
            // goes in as 8-bit grey, and "no compression" means the best quality.
            p.format = SaveCode::FormatJpeg;
            if (compress) {
                factors();
            } else {
                p.setsFactors = true;
                p.factor1 = p.factor2 = kBestQualityFactor;
            }
        } else if (!compress) {
            // "No compression": 1-bit and grey pages are stored plain, only
            // colour pages take LZW (as the option's caption tells the operator).
            p.format = SaveCode::FormatTiff;
            p.tiffCompression = bitsPerPixel > 8 ? SaveCode::TiffLzw : SaveCode::TiffNone;
        } else if (bitonal) {
            p.format = SaveCode::FormatTiffBitonal;
            p.tiffCompression = SaveCode::TiffG4;
        } else {
            p.format = SaveCode::FormatTiffColor;
            p.tiffCompression = SaveCode::TiffJpeg;
            factors();
        }
        p.jpegOut = p.format == SaveCode::FormatJpeg || p.format == SaveCode::FormatTiffColor;
    } else {
        p.format = SaveCode::FormatPdf;
        if (bitonal) {
            p.pdfCompression = SaveCode::PdfG4;
        } else {
            p.pdfCompression = SaveCode::PdfDct;
            factors();
        }
        if (!compress) p.pdfCompression = SaveCode::PdfFlate;
        p.jpegOut = p.pdfCompression == SaveCode::PdfDct;
    }
    return p;
}

void applyPlan(ImageControl& c, const SavePlan& p)
{
    c.SaveFormat = p.format;
    if (p.tiffCompression >= 0) c.SaveTiffCompression = p.tiffCompression;
    if (p.pdfCompression >= 0) c.SavePdfCompression = p.pdfCompression;
    if (p.setsFactors) {
        c.SaveJpegFactor1 = p.factor1;
        c.SaveJpegFactor2 = p.factor2;
    }
}

// The JPEG data the save would make of a page, made here: the page's own JPEG
// data is decoded and encoded again at the chosen strength (the strength
// applies to every grey and colour page, so data made at the scan's quality
// is not kept), other pages are encoded from their pixels. The result holds
// only the data, so it takes little memory while it waits for the save,
// which then writes the data as it is. False leaves the page as it was, for
// the save to encode (and report) itself.
bool encodeAhead(PreparedPage& page, int format, int quality)
{
    using imaging::EncodedData;
    const imaging::Image& img = page.image;
    const bool jfif = format == SaveCode::FormatJpeg;
    const EncodedData& kept = img.encoded();
    EncodedData data;
    data.kind = EncodedData::Kind::Jpeg;
    data.colorTransform = true;
    int depth = img.depth();
    if (kept.kind == EncodedData::Kind::Jpeg) {
        int error = imaging::ImagErr::Ok;
        data.bytes = imaging::transcodeJpegStream(kept.bytes, kept.colorTransform, img.width(), img.height(), quality,
                                                  jfif, img.dpiX(), img.dpiY(), error);
        if (data.bytes.isEmpty()) {
            page.image = imaging::Image();  // damaged data: as a page whose pixels do not decode
            return false;
        }
    } else {
        // A 1-bit page goes into a JPEG as 8-bit grey (image_save.h).
        imaging::Image grey;
        if (depth == 1) {
            grey = imaging::convertDepth(img, 8);
            if (grey.isNull()) return false;
            depth = 8;
        }
        data.bytes = imaging::encodeJpegStream(grey.isNull() ? img : grey, quality, jfif);
        if (data.bytes.isEmpty()) return false;
    }
    data.components = depth == 32 ? 3 : 1;
    imaging::Image encoded =
        imaging::Image::fromEncoded(std::move(data), img.width(), img.height(), depth, img.dpiX(), img.dpiY());
    if (encoded.isNull()) return false;
    page.image = std::move(encoded);
    page.jpegQuality = quality;
    return true;
}

void prepare(PreparedPage& page)
{
    const PageRequest& r = page.request;
    // With a check of its own the caller checks kept G4 or JPEG data itself
    // (or decodes it strictly later), so it is not checked twice.
    page.image = imaging::loadImageFile(r.imagePath, r.pageNum, page.error,
                                        r.check ? imaging::DataCheck::ByCaller : imaging::DataCheck::OnLoad);
    if (page.error != imaging::ImagErr::Ok) return;
    if (r.check) page.error = r.check(page.image);
    if (page.error != imaging::ImagErr::Ok) return;
    page.bitsPerPixel = page.image.bitsPerPixel();
    const SavePlan plan = planSave(r.writer, page.bitsPerPixel, r.target, r.compress, r.compressionRatios);
    if (plan.jpegOut) {
        const int quality = plan.setsFactors ? imaging::jpegQualityFromFactors(plan.factor1, plan.factor2)
                                             : imaging::jpegQualityFromFactors(r.factor1, r.factor2);
        if (encodeAhead(page, plan.format, quality)) return;
    }
    // G4 data that goes out as it is needs no pixels; every other save does:
    // they are decoded here.
    const bool g4Kept = page.image.encoded().kind == imaging::EncodedData::Kind::G4;
    const bool g4Out = plan.tiffCompression == SaveCode::TiffG4 || plan.pdfCompression == SaveCode::PdfG4;
    if (!(g4Kept && g4Out) && !page.image.isNull()) page.image.pix();
}

bool savePrepared(ImageControl& c, PreparedPage page, bool multiPage, bool durable, QString* why)
{
    const PageRequest& r = page.request;
    const auto unread = [&](int code) {
        if (why) *why = PageReadFailure(r.imagePath, r.pageNum, code != 0 ? code : imaging::ImagErr::NoImage);
        emptyControl(c);
        return false;
    };
    try {
        if (c.ImagError() != 0) resetControl(c);
        c.SaveAppendPage = multiPage;
        c.LoadPageNumber = r.pageNum;
        c.setImageFileLoaded(r.imagePath, std::move(page.image), page.error);
        c.SaveFileName = r.target;
        makeTargetFolder(r.target);
        if (c.ImagError() != 0 || !c.hasImage()) return unread(c.ImagError());  // nothing to save
        const SavePlan plan = planSave(r.writer, page.bitsPerPixel, r.target, r.compress, r.compressionRatios);
        applyPlan(c, plan);
        if (plan.jpegOut && page.jpegQuality != imaging::jpegQualityFromFactors(c.SaveJpegFactor1, c.SaveJpegFactor2)) {
            // Not made ahead at the strength the control now has: encoded
            // here from the page file, at that strength.
            PreparedPage again;
            again.request = r;
            again.request.factor1 = c.SaveJpegFactor1;
            again.request.factor2 = c.SaveJpegFactor2;
            again.request.check = nullptr;  // the page passed it
            prepare(again);
            c.setImageFileLoaded(r.imagePath, std::move(again.image), again.error);
            if (c.ImagError() != 0 || !c.hasImage()) return unread(c.ImagError());
            if (again.jpegQuality < 0 && c.Picture().encoded().kind == imaging::EncodedData::Kind::Jpeg)
                c.editableImage().edit();
        }
        c.SaveDurable = durable;
        c.SaveToFile();
        c.SaveDurable = true;
        doEvents();
        const bool ok = c.ImagError() == 0;
        if (!ok && why) *why = QStringLiteral("写入输出文件时出错：") + imaging::imagErrorText(c.ImagError());
        emptyControl(c);
        return ok;
    } catch (const std::exception& e) {
        if (why) *why = QString::fromUtf8(e.what());
        const QString name = r.writer == PageWriter::Image ? QStringLiteral("mdlImageProcess-SaveImage-")
                                                           : QStringLiteral("mdlImageProcess-SavePDF-");
        WriteLog(name + QString::fromLocal8Bit(e.what()) + QStringLiteral(" ImgControl.ImagError =") +
                     QString::number(c.ImagError()),
                 app().title);
        resetControl(c);
        return false;
    }
}

PageRequest requestFor(PageWriter writer, const ImageControl& c, const QString& imagePath, int pageNum,
                       const QString& target, bool compress, int compressionRatios)
{
    PageRequest r;
    r.writer = writer;
    r.imagePath = imagePath;
    r.pageNum = pageNum;
    r.target = target;
    r.compress = compress;
    r.compressionRatios = compressionRatios;
    r.factor1 = c.SaveJpegFactor1;
    r.factor2 = c.SaveJpegFactor2;
    return r;
}

}  // namespace

QString MakeOutputFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir()) return QString();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), ec);
    if (QFileInfo(folder).isDir()) return QString();
    return QStringLiteral("创建输出文件夹失败：") + (ec ? SystemErrorText(ec) : QStringLiteral("路径不存在")) + u' ' + folder;
}

PreparedPage PreparePage(PageRequest request)
{
    PreparedPage page;
    page.request = std::move(request);
    try {
        prepare(page);
    } catch (const std::exception&) {  // out of memory: the save reports the page as unreadable
        page.image = imaging::Image();
        page.error = imaging::ImagErr::TooLarge;
    }
    return page;
}

bool SavePreparedPage(ImageControl& ImgControl, PreparedPage page, bool bSaveMultiPage, bool durable, QString* why)
{
    return savePrepared(ImgControl, std::move(page), bSaveMultiPage, durable, why);
}

bool SaveImage(ImageControl& ImgControl, const QString& ImagePath, int PageNum, const QString& sSaveFilePath,
               bool bCompression, int CompressionRatios, bool bSaveMultiPage, bool durable)
{
    return savePrepared(ImgControl,
                        PreparePage(requestFor(PageWriter::Image, ImgControl, ImagePath, PageNum, sSaveFilePath,
                                               bCompression, CompressionRatios)),
                        bSaveMultiPage, durable, nullptr);
}

bool SavePDF(ImageControl& ImgControl, const QString& ImagePath, int PageNum, const QString& sSaveFilePath,
             bool bCompression, int CompressionRatios, bool bSaveMultiPage, bool durable)
{
    return savePrepared(ImgControl,
                        PreparePage(requestFor(PageWriter::Pdf, ImgControl, ImagePath, PageNum, sSaveFilePath,
                                               bCompression, CompressionRatios)),
                        bSaveMultiPage, durable, nullptr);
}

}  // namespace kavo::orvend
