#pragma once
// The two page writers of the export: one page image of the batch into a
// TIFF or JPEG file (SaveImage) or a PDF file (SavePDF), as a new file or as a
// further page of a multi-page file. Each works through the caller's image
// control and leaves it empty.
#include <QString>

namespace kavo::imaging {
class ImageControl;
}

namespace kavo::orvend {

// JPEG factor pair of a compression strength (0 normal, 1 medium, 2 high);
// false for any other value, which leaves the control's factors as they are.
bool jpegFactors(int compressionRatios, int& factor1, int& factor2);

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

}  // namespace kavo::orvend
