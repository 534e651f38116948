#pragma once
// Reading exported files back with the libraries and tools that know the
// formats: libtiff, libjpeg, and poppler's pdfinfo/pdfimages with qpdf --check.
#include <QList>
#include <QByteArray>
#include <QPair>
#include <QString>

#include <cstdint>

namespace kavo::orvend::test {

struct TiffPage {
    int compression = 0;  // COMPRESSION_* of libtiff
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    double xResolution = 0, yResolution = 0;
    int resolutionUnit = 0;  // RESUNIT_* (0 when the tag is missing)
};
// Every page of a TIFF file; empty when it is no TIFF.
QList<TiffPage> readTiff(const QString& file);

struct JpegInfo {
    bool valid = false;
    int components = 0;
    int densityUnit = 0;  // 1 dots per inch
    int xDensity = 0, yDensity = 0;
};
JpegInfo readJpeg(const QString& file);

struct PdfImage {
    QString encoding;  // "ccitt", "jpeg", "image" (Flate) ...
    QString color;     // "gray", "rgb"
    int bitsPerComponent = 0;
    int xPpi = 0, yPpi = 0;
};
struct PdfInfo {
    bool valid = false;  // qpdf --check found no error
    int pages = 0;
    QList<PdfImage> images;  // one per page in page order
};
PdfInfo readPdf(const QString& file);

// Decoded pixels: one byte per sample, rows top to bottom, grey (1 channel)
// or RGB (3). Empty (width 0) when the file could not be decoded.
struct Raster {
    int width = 0, height = 0, channels = 0;
    QByteArray samples;
    uint8_t at(int x, int y, int c = 0) const { return uint8_t(samples[(qsizetype(y) * width + x) * channels + c]); }
};
// Page `index` (from 0) of a TIFF file as libtiff's RGBA reader turns it
// out, in grey when the page has one sample per pixel.
Raster decodeTiffPage(const QString& file, int index);
// A JPEG file as libjpeg decodes it.
Raster decodeJpeg(const QString& file);
// Page `page` (from 1) of a PDF file as pdftoppm draws it in width x height
// pixels, in grey or colour. The drawing resamples the page's image, so it
// shows the page as a reader sees it (which way up, black on white, the
// colours) but not pixel for pixel.
Raster renderPdfPage(const QString& file, int page, int width, int height, bool colour);
// The one image on page `page` (from 1) of a PDF file as pdfimages decodes it.
Raster extractPdfImage(const QString& file, int page);
// What tiffinfo writes to its error output about the file (its warnings).
QString tiffinfoComplaints(const QString& file);
// The MediaBox width and height of every page of a PDF file, in points, as pdfinfo gives them.
QList<QPair<double, double>> pdfPageSizes(const QString& file);

}  // namespace kavo::orvend::test
