#pragma once
// Reading exported files back with the libraries and tools that know the
// formats: libtiff, libjpeg, and poppler's pdfinfo/pdfimages with qpdf --check.
#include <QList>
#include <QString>

namespace kavo::orvend::test {

struct TiffPage {
    int compression = 0;  // COMPRESSION_* of libtiff
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    double xResolution = 0, yResolution = 0;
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

}  // namespace kavo::orvend::test
