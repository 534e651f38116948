#include "export/page_writers.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "platform/imaging/image_control.h"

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

void setFactors(ImageControl& c, int compressionRatios)
{
    int f1 = 0, f2 = 0;
    if (!jpegFactors(compressionRatios, f1, f2)) return;  // keeps what the control last had
    c.SaveJpegFactor1 = f1;
    c.SaveJpegFactor2 = f2;
}

// Makes every missing folder of the target's folder; throws when one cannot be made.
void makeTargetFolder(const QString& target)
{
    const QString folder = GetParentPath(target, QStringLiteral("/"));
    if (folder.isEmpty() || QFileInfo(folder).isDir()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), ec);
    if (!QFileInfo(folder).isDir()) throw std::runtime_error(ec ? ec.message() : std::string("Path not found"));
}

// The text after the last "." of a path (the whole path when it holds none).
QString extensionOf(const QString& path) { return path.mid(path.lastIndexOf(u'.') + 1); }

enum class Writer { Image, Pdf };

bool writePage(Writer writer, ImageControl& c, const QString& imagePath, int pageNum, const QString& target,
               bool compress, int compressionRatios, bool multiPage, bool durable)
{
    try {
        if (c.ImagError() != 0) resetControl(c);
        c.SaveAppendPage = multiPage;
        c.LoadPageNumber = pageNum;
        c.setImageFile(imagePath);
        c.SaveFileName = target;
        makeTargetFolder(target);
        if (c.ImagError() != 0 || !c.hasImage()) {  // the page could not be read: nothing to save
            emptyControl(c);
            return false;
        }
        const bool bitonal = c.BitsPerPixel() < 2;
        if (writer == Writer::Image) {
            if (extensionOf(target).compare(QLatin1String("JPG"), Qt::CaseInsensitive) == 0) {
                // A ".jpg" file holds JPEG data whatever the page: a 1-bit page
                // goes in as 8-bit grey, and "no compression" means the best quality.
                c.SaveFormat = SaveCode::FormatJpeg;
                if (compress) {
                    setFactors(c, compressionRatios);
                } else {
                    c.SaveJpegFactor1 = kBestQualityFactor;
                    c.SaveJpegFactor2 = kBestQualityFactor;
                }
            } else if (!compress) {
                c.SaveFormat = SaveCode::FormatTiff;
                c.SaveTiffCompression = SaveCode::TiffLzw;
            } else if (bitonal) {
                c.SaveFormat = SaveCode::FormatTiffBitonal;
                c.SaveTiffCompression = SaveCode::TiffG4;
            } else {
                c.SaveFormat = SaveCode::FormatTiffColor;
                c.SaveTiffCompression = SaveCode::TiffJpeg;
                setFactors(c, compressionRatios);
            }
        } else {
            c.SaveFormat = SaveCode::FormatPdf;
            if (bitonal) {
                c.SavePdfCompression = SaveCode::PdfG4;
            } else {
                c.SavePdfCompression = SaveCode::PdfDct;
                setFactors(c, compressionRatios);
            }
            if (!compress) c.SavePdfCompression = SaveCode::PdfFlate;
        }
        // The strength chosen in the window applies to every grey and colour
        // page, so JPEG data kept from the page file (made at the scan's
        // quality) is encoded again; G4 data is lossless and goes in as it is.
        const bool jpegOut = c.SaveFormat == SaveCode::FormatPdf
                                 ? c.SavePdfCompression == SaveCode::PdfDct
                                 : c.SaveFormat == SaveCode::FormatJpeg || c.SaveFormat == SaveCode::FormatTiffColor;
        if (jpegOut && c.Picture().encoded().kind == imaging::EncodedData::Kind::Jpeg) c.editableImage().edit();
        c.SaveDurable = durable;
        c.SaveToFile();
        c.SaveDurable = true;
        doEvents();
        const bool ok = c.ImagError() == 0;
        emptyControl(c);
        return ok;
    } catch (const std::exception& e) {
        const QString name = writer == Writer::Image ? QStringLiteral("mdlImageProcess-SaveImage-")
                                                     : QStringLiteral("mdlImageProcess-SavePDF-");
        WriteLog(name + QString::fromLocal8Bit(e.what()) + QStringLiteral(" ImgControl.ImagError =") +
                     QString::number(c.ImagError()),
                 app().title);
        resetControl(c);
        return false;
    }
}

}  // namespace

bool SaveImage(ImageControl& ImgControl, const QString& ImagePath, int PageNum, const QString& sSaveFilePath,
               bool bCompression, int CompressionRatios, bool bSaveMultiPage, bool durable)
{
    return writePage(Writer::Image, ImgControl, ImagePath, PageNum, sSaveFilePath, bCompression, CompressionRatios,
                     bSaveMultiPage, durable);
}

bool SavePDF(ImageControl& ImgControl, const QString& ImagePath, int PageNum, const QString& sSaveFilePath,
             bool bCompression, int CompressionRatios, bool bSaveMultiPage, bool durable)
{
    return writePage(Writer::Pdf, ImgControl, ImagePath, PageNum, sSaveFilePath, bCompression, CompressionRatios,
                     bSaveMultiPage, durable);
}

}  // namespace kavo::orvend
