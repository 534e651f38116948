#pragma once
// The one table of save codes for both programs, and the writer that obeys it.
//
//   SaveFormat            SaveTiffCompression      SavePdfCompression
//    4  TIFF, any depth     0  none                  0  Flate (lossless)
//    8  JPEG file           3  CCITT G4              4  CCITT G4
//   15  TIFF, bitonal       4  LZW                   6  DCT (JPEG)
//   18  TIFF, grey/colour   6  JPEG
//   40  PDF
//
// Depth: format 15 brings the image to 1 bit (luminance below 128 is black);
// formats 18 and 8 bring a 1-bit image to 8-bit grey; 4 and 40 keep the
// depth. A compression the depth cannot carry is replaced by the nearest
// one it can: a 1-bit page asked for JPEG/DCT gets G4; a grey or colour page
// asked for G4 gets LZW (TIFF) or Flate (PDF).
//
// JPEG quality from the factor pair (larger factor, smaller file):
//   quality = 100 - max(factor1, factor2), kept within 5..95.
// So 20/20 and 20/16 give 80, 40/40 and 40/32 give 60, 60/48 gives 40.
//
// SaveAppendPage adds the page behind the pages of an existing TIFF or PDF
// (a missing file is created); a JPEG file holds one page, so appending to
// one is refused. Every write is crash-safe (see atomic_file.h), carries the
// image's resolution, and a failure leaves the target as it was.
#include "platform/imaging/image.h"

#include <QString>

#include <functional>

namespace kavo::imaging {

namespace SaveCode {
inline constexpr int FormatTiff = 4;
inline constexpr int FormatJpeg = 8;
inline constexpr int FormatTiffBitonal = 15;
inline constexpr int FormatTiffColor = 18;
inline constexpr int FormatPdf = 40;

inline constexpr int TiffNone = 0;
inline constexpr int TiffG4 = 3;
inline constexpr int TiffLzw = 4;
inline constexpr int TiffJpeg = 6;

inline constexpr int PdfFlate = 0;
inline constexpr int PdfG4 = 4;
inline constexpr int PdfDct = 6;
}  // namespace SaveCode

// The factors a new imaging control starts with (quality 90).
inline constexpr int kDefaultJpegFactor = 10;

int jpegQualityFromFactors(int factor1, int factor2);

struct SaveSettings {
    QString fileName;
    int format = SaveCode::FormatTiff;
    int tiffCompression = SaveCode::TiffNone;
    int pdfCompression = SaveCode::PdfFlate;
    int jpegFactor1 = kDefaultJpegFactor;
    int jpegFactor2 = kDefaultJpegFactor;
    bool appendPage = false;
    // False skips the flushes to disk (the write stays atomic or, for an
    // append, cut off again on failure): for a file the caller flushes once
    // when it is complete. Saves of page files stay durable.
    bool durable = true;
};

// Writes img as the settings say. Returns an ImagErr code (0 on success).
// The folder of the file must exist.
int saveImageFile(const Image& img, const SaveSettings& settings);

// A JPEG file of the image in memory (quality 1..100), with its resolution.
QByteArray encodeJpeg(const Image& img, int quality);

namespace detail {
// For the crash-safety tests: called by a page append at its crash point (TIFF:
// the new page is on disk but not yet linked in; PDF: half of the update is
// written). Returning true ends the append there, leaving the file as a
// crash would. Empty in the programs.
void setAppendCrashHook(std::function<bool()> hook);
bool appendCrashHere();
}  // namespace detail

}  // namespace kavo::imaging
