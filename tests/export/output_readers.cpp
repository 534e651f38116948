#include "output_readers.h"

#include <QProcess>
#include <QRegularExpression>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

namespace kavo::orvend::test {

QList<TiffPage> readTiff(const QString& file)
{
    QList<TiffPage> pages;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(file.toUtf8().constData(), "r");
    if (!tif) return pages;
    do {
        TiffPage p;
        uint16_t v = 0;
        float f = 0;
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &v)) p.compression = v;
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &v)) p.bitsPerSample = v;
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &v)) p.samplesPerPixel = v;
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f)) p.xResolution = f;
        if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f)) p.yResolution = f;
        pages << p;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

namespace {
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
[[noreturn]] void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
}  // namespace

JpegInfo readJpeg(const QString& file)
{
    JpegInfo info;
    FILE* f = std::fopen(file.toUtf8().constData(), "rb");
    if (!f) return info;
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
            info.valid = true;
            info.components = cinfo.num_components;
            info.densityUnit = cinfo.density_unit;
            info.xDensity = cinfo.X_density;
            info.yDensity = cinfo.Y_density;
        }
    } else {
        info.valid = false;
    }
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return info;
}

namespace {
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return {};
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

PdfInfo readPdf(const QString& file)
{
    PdfInfo info;
    int code = -1;
    run(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}, &code);
    info.valid = code == 0;
    const QString meta = run(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(meta);
    if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    const QString list = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
    for (const QString& line : list.split(u'\n')) {
        const QStringList c = line.simplified().split(u' ');
        if (c.size() < 14 || !c[0].at(0).isDigit()) continue;
        PdfImage image;
        image.color = c[5];
        image.bitsPerComponent = c[7].toInt();
        image.encoding = c[8];
        image.xPpi = c[12].toInt();
        image.yPpi = c[13].toInt();
        info.images << image;
    }
    return info;
}

}  // namespace kavo::orvend::test
