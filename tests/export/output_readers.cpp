/*
 * Reads exported TIFF, JPEG and PDF files back so tests can check their headers and pixels. The
 * TIFF and JPEG functions call libtiff and libjpeg directly; the JPEG ones turn libjpeg's fatal
 * errors into a setjmp/longjmp return, so a broken file gives a default result instead of ending
 * the process. PDF checks start poppler tools and qpdf through run and parse their text output
 * with regular expressions. Page images from pdftoppm and pdfimages go through readPnm into the
 * same Raster that decoded TIFF and JPEG pages fill. Failures give empty or default values rather
 * than errors.
 */
#include "output_readers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>
#include <vector>

namespace kavo::orvend::test {

QList<TiffPage> readTiff(const QString& file)
{
    QList<TiffPage> pages;
    // Null handlers keep libtiff from printing its errors and warnings; the setting holds for the
    // whole process.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(file.toUtf8().constData(), "r");
    if (!tif) return pages;
    // One TiffPage per directory; TIFFReadDirectory returns 0 after the last one.
    do {
        TiffPage p;
        uint16_t v = 0;
        float f = 0;
        // Compression, bits and samples fall back to the TIFF defaults when their tags are
        // missing. The resolution fields use a plain get, so a missing tag leaves 0.
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &v)) p.compression = v;
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &v)) p.bitsPerSample = v;
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &v)) p.samplesPerPixel = v;
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f)) p.xResolution = f;
        if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f)) p.yResolution = f;
        if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &v)) p.resolutionUnit = v;
        pages << p;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

namespace {
// The error manager comes first, so the pointer libjpeg hands back as cinfo->err can be cast to
// the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// Replaces libjpeg's error exit, which must not return, with a jump back to the caller's setjmp.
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
    // setjmp gives 0 on the first pass and non-zero after jpegFail jumped back mid-read.
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        // Only the header is parsed: components and the JFIF density fields, with no pixels
        // decoded.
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
    // Runs on both paths, so the memory the decompressor took is freed after a failed read as
    // well.
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return info;
}

namespace {
// Waits up to two minutes. If the program fails to start or times out, the result is an empty
// string and exitCode and errors stay untouched, so a caller's starting value (such as -1)
// remains.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr, QString* errors = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) return {};
    if (exitCode) *exitCode = p.exitCode();
    if (errors) *errors = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A binary PNM file (P4, P5 or P6) as a raster.
Raster readPnm(const QByteArray& file)
{
    Raster r;
    qsizetype pos = 2;
    // Skips blanks, then reads decimal digits; no digits yields 0. Comment lines are not handled.
    const auto field = [&]() {
        while (pos < file.size() && (file[pos] == ' ' || file[pos] == '\n' || file[pos] == '\r' || file[pos] == '\t')) ++pos;
        int v = 0;
        while (pos < file.size() && file[pos] >= '0' && file[pos] <= '9') v = v * 10 + (file[pos++] - '0');
        return v;
    };
    if (file.size() < 2 || file[0] != 'P') return r;
    const char kind = file[1];
    const int w = field(), h = field();
    // P4 carries no maximum value; for P5 and P6 it is read and dropped, and each sample is taken
    // as one byte.
    if (kind != '4') field();
    // Exactly one whitespace byte separates the header from the data.
    ++pos;  // the one blank after the header
    r.channels = kind == '6' ? 3 : 1;
    r.samples.resize(qsizetype(w) * h * r.channels);
    if (kind == '4') {
        // P4 rows are padded to whole bytes: a width of 10 takes 2 bytes per row.
        const int line = (w + 7) / 8;
        if (file.size() < pos + qsizetype(line) * h) return {};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                r.samples[qsizetype(y) * w + x] =
                    (uchar(file[pos + qsizetype(y) * line + x / 8]) >> (7 - x % 8)) & 1 ? 0 : char(255);
    } else {
        // Data shorter than the header promises gives an empty Raster.
        if (file.size() < pos + r.samples.size()) return {};
        r.samples = file.mid(pos, r.samples.size());
    }
    r.width = w;
    r.height = h;
    return r;
}
}  // namespace

Raster decodeTiffPage(const QString& file, int index)
{
    Raster r;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(file.toUtf8().constData(), "r");
    if (!tif) return r;
    uint32_t w = 0, h = 0;
    uint16_t spp = 1;
    // Picks page index first; samples per pixel defaults to 1 when the tag is missing.
    if (TIFFSetDirectory(tif, tdir_t(index)) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) &&
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) && TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp)) {
        std::vector<uint32_t> rgba(size_t(w) * h);
        // The RGBA reader fills w*h packed pixels with rows top to bottom; a one-sample page keeps
        // only the red byte.
        if (TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
            r.width = int(w);
            r.height = int(h);
            r.channels = spp >= 3 ? 3 : 1;
            r.samples.resize(qsizetype(w) * h * r.channels);
            char* d = r.samples.data();
            for (uint32_t v : rgba) {
                *d++ = char(TIFFGetR(v));
                if (r.channels == 3) {
                    *d++ = char(TIFFGetG(v));
                    *d++ = char(TIFFGetB(v));
                }
            }
        }
    }
    TIFFClose(tif);
    return r;
}

Raster decodeJpeg(const QString& file)
{
    Raster r;
    FILE* f = std::fopen(file.toUtf8().constData(), "rb");
    if (!f) return r;
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        // Asks for grey output from one component and RGB otherwise, so output_components matches
        // Raster's 1 or 3 channels.
        cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&cinfo);
        r.width = int(cinfo.output_width);
        r.height = int(cinfo.output_height);
        r.channels = cinfo.output_components;
        r.samples.resize(qsizetype(r.width) * r.height * r.channels);
        // Each scanline is decoded straight into its place in samples.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(r.samples.data() +
                                                      qsizetype(cinfo.output_scanline) * r.width * r.channels);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    } else {
        // Drops a partly filled raster, so a failed decode has width 0.
        r = Raster();
    }
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return r;
}

Raster renderPdfPage(const QString& file, int page, int width, int height, bool colour)
{
    QTemporaryDir dir;
    const QString n = QString::number(page), base = dir.filePath(QStringLiteral("page"));
    // Scales to exactly width x height with anti-aliasing off, page n only. -singlefile names the
    // output base plus extension with no page suffix; -gray writes a PGM, otherwise a PPM.
    QStringList args{QStringLiteral("-scale-to-x"), QString::number(width), QStringLiteral("-scale-to-y"),
                     QString::number(height), QStringLiteral("-aa"), QStringLiteral("no"), QStringLiteral("-f"), n,
                     QStringLiteral("-l"), n, QStringLiteral("-singlefile")};
    if (!colour) args << QStringLiteral("-gray");
    // The exit code is ignored; success is judged by whether the expected file was written.
    run(QStringLiteral("pdftoppm"), args << file << base);
    QFile f(base + (colour ? QStringLiteral(".ppm") : QStringLiteral(".pgm")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return readPnm(f.readAll());
}

Raster extractPdfImage(const QString& file, int page)
{
    QTemporaryDir dir;
    const QString n = QString::number(page);
    run(QStringLiteral("pdfimages"),
        {QStringLiteral("-f"), n, QStringLiteral("-l"), n, file, dir.filePath(QStringLiteral("image"))});
    const QStringList made = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // A page with no image or with several images gives an empty Raster.
    if (made.size() != 1) return {};
    QFile f(dir.filePath(made[0]));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return readPnm(f.readAll());
}

QString tiffinfoComplaints(const QString& file)
{
    QString errors;
    int code = -1;
    run(QStringLiteral("tiffinfo"), {file}, &code, &errors);
    // code starts at -1, so a tiffinfo that never finished shows as " exit code -1". An empty
    // result means exit 0 with no error output.
    return code == 0 ? errors : errors + QStringLiteral(" exit code ") + QString::number(code);
}

QList<QPair<double, double>> pdfPageSizes(const QString& file)
{
    QList<QPair<double, double>> sizes;
    // The page range makes pdfinfo report each page, and -box adds "Page N MediaBox: x0 y0 x1 y1"
    // lines. Size is x1-x0 by y1-y0: "0 0 595 842" gives 595 x 842.
    const QString meta = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                         QStringLiteral("100000"), QStringLiteral("-box"), file});
    const QRegularExpression box(QStringLiteral("Page\\s+\\d+\\s+MediaBox:\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)"));
    for (auto it = box.globalMatch(meta); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        sizes << qMakePair(m.captured(3).toDouble() - m.captured(1).toDouble(),
                           m.captured(4).toDouble() - m.captured(2).toDouble());
    }
    return sizes;
}

PdfInfo readPdf(const QString& file)
{
    PdfInfo info;
    int code = -1;
    run(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}, &code);
    // Valid only when qpdf exits 0; a qpdf that did not run leaves -1.
    info.valid = code == 0;
    const QString meta = run(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(meta);
    if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    const QString list = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
    for (const QString& line : list.split(u'\n')) {
        const QStringList c = line.simplified().split(u' ');
        // The header and the dashed rule line fail the check of 14 columns with a leading digit;
        // an empty line splits to one field and stops before at(0).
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
