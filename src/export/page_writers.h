#pragma once
// The two page writers of the export: one page image of the batch into a
// TIFF or JPEG file (SaveImage) or a PDF file (SavePDF), as a new file or as a
// further page of a multi-page file. Each works through the caller's image
// control and leaves it empty.
#include "platform/imaging/image.h"
#include "platform/imaging/image_save.h"

#include <QString>
#include <functional>

namespace kavo::imaging {
class ImageControl;
}

namespace kavo::orvend {

// JPEG factor pair of a compression strength (0 normal, 1 medium, 2 high);
// false for any other value, which leaves the control's factors as they are.
bool jpegFactors(int compressionRatios, int& factor1, int& factor2);

// Makes every missing folder of an output folder: empty when it is there,
// else the reason it could not be made, as the log shows it.
QString MakeOutputFolder(const QString& folder);

// Page pageNum of imagePath into saveFilePath. Grey and colour pages become
// JPEG data in a ".jpg" target and JPEG-compressed TIFF otherwise; bitonal
// pages G4 TIFF; without compression LZW TIFF. A ".jpg" target always gets a
// JPEG image: a bitonal page is written as 8-bit grey there, and without
// compression at the best JPEG quality.
// durable false leaves the flush to disk to the caller (a multi-page file
// that is flushed once when complete, before it gets its name).
bool SaveImage(imaging::ImageControl& ImgControl, const QString& ImagePath, int PageNum, const QString& sSaveFilePath,
               bool bCompression, int CompressionRatios, bool bSaveMultiPage, bool durable = true);

// The same into a PDF: JPEG data for grey and colour pages, G4 for bitonal
// ones, Flate without compression.
bool SavePDF(imaging::ImageControl& ImgControl, const QString& ImagePath, int PageNum, const QString& sSaveFilePath,
             bool bCompression, int CompressionRatios, bool bSaveMultiPage, bool durable = true);

// ---- The page work ahead of the save ------------------------------------
// A writer's work on one page falls in two halves. The first needs neither
// the image control nor the window: read the page file, check the page and,
// where the output is JPEG data, encode it at the chosen strength. It may run
// on a worker thread, ahead of the save (PreparePage). The second saves
// through the control, in page order, on the window thread
// (SavePreparedPage). SaveImage and SavePDF do both halves in turn.

enum class PageWriter { Image, Pdf };

// What the first half needs to know of one page.
struct PageRequest {
    PageWriter writer = PageWriter::Image;
    QString imagePath;
    int pageNum = 1;
    QString target;  // the output file: its extension decides JPEG or TIFF
    bool compress = true;
    int compressionRatios = 0;
    // The control's factor pair when the work was asked for: the strength
    // where CompressionRatios sets none.
    int factor1 = imaging::kDefaultJpegFactor;
    int factor2 = imaging::kDefaultJpegFactor;
    // Runs on every page read (on the thread of the first half, several at
    // once); an ImagErr code other than 0 fails the page as an unreadable one.
    std::function<int(const imaging::Image&)> check;
};

// A page ready for the save.
struct PreparedPage {
    PageRequest request;
    imaging::Image image;   // empty when the page could not be read
    int error = 0;          // ImagErr of the read or the check
    int bitsPerPixel = 0;   // of the page as read (the image may be converted for its format)
    int jpegQuality = -1;   // the quality of JPEG data made here; -1 when none was made
};

// The first half: thread-safe, touches no control and no window.
PreparedPage PreparePage(PageRequest request);

// The second half: the page into request.target through the control, as
// SaveImage or SavePDF would write it. On failure, why (when given) tells
// the operator what went wrong: the page that could not be read, the folder
// that could not be made, or why the output file could not be written.
bool SavePreparedPage(imaging::ImageControl& ImgControl, PreparedPage page, bool bSaveMultiPage, bool durable = true,
                      QString* why = nullptr);

}  // namespace kavo::orvend
