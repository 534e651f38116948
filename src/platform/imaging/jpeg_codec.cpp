#include "platform/imaging/jpeg_codec.h"

#include "platform/imaging/imag_error.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include <memory>

namespace kavo::imaging {

namespace {

// What a coding run keeps outside the stack frame of setjmp: everything that
// changes after setjmp lives here, so a jump back finds it as it was left.
struct Work {
    PixPtr pix;
    std::vector<l_uint32> line;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    bool endedEarly = false;
    ~Work() { std::free(out); }
};

// libjpeg reports fatal errors through error_exit; we jump back instead of
// letting it end the process. Warnings (damaged data it can go on with) are
// noted in the run's Work.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    Work* work;
};

void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// A stream that ends before its last row is damaged; other warnings (a stray
// byte between markers) leave a usable image.
void onMessage(j_common_ptr cinfo, int level)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->work->endedEarly = true;
}
void noOutput(j_common_ptr) {}

// Sets up err for a coding run of work; the result goes into cinfo.err.
jpeg_error_mgr* installErrorManager(ErrorManager& err, Work* work)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.pub.output_message = noOutput;
    err.work = work;
    return &err.pub;
}

// Leptonica keeps bytes in 32-bit words, most significant first: on a little
// endian machine the bytes of a word are stored backwards.
void swapWords(l_uint32* line, int wpl)
{
    for (int i = 0; i < wpl; ++i) line[i] = __builtin_bswap32(line[i]);
}

}  // namespace

PixPtr decodeJpegStream(const QByteArray& data, bool ycbcr, int& error)
{
    return decodeJpegStreamScaled(data, ycbcr, 1, error);
}

PixPtr decodeJpegStreamScaled(const QByteArray& data, bool ycbcr, int denominator, int& error)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are read as XBGR bytes");
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    const auto work = std::make_unique<Work>();
    cinfo.err = installErrorManager(err, work.get());
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = error == ImagErr::Ok ? ImagErr::Corrupt : error;
        return nullptr;
    }
    error = ImagErr::Ok;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), (unsigned long)data.size());
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        error = ImagErr::Corrupt;
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    const int comps = cinfo.num_components;
    if (comps != 1 && comps != 3) {
        error = ImagErr::Unsupported;
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    if (!fitsInMemoryLimit(cinfo.image_width, cinfo.image_height, 32)) {
        error = ImagErr::TooLarge;
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    if (comps == 3 && !ycbcr) cinfo.jpeg_color_space = JCS_RGB;
    cinfo.out_color_space = comps == 3 ? JCS_EXT_XBGR : JCS_GRAYSCALE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = (denominator == 2 || denominator == 4 || denominator == 8) ? unsigned(denominator) : 1u;
    if (cinfo.scale_denom > 1) {
        // A reduced copy for display: the fast inverse transform is enough.
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    work->pix = adopt(pixCreateNoInit(w, h, comps == 3 ? 32 : 8));
    PIX* pix = work->pix.get();
    if (!pix) {
        error = ImagErr::TooLarge;
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    l_uint32* base = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        auto* line = base + size_t(y) * size_t(wpl);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(line);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        if (comps == 1) swapWords(line, wpl);
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height;
    int xres = 0, yres = 0;
    if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        if (cinfo.density_unit == 1) {
            xres = cinfo.X_density;
            yres = cinfo.Y_density;
        } else if (cinfo.density_unit == 2) {
            xres = int(cinfo.X_density * 2.54 + 0.5);
            yres = int(cinfo.Y_density * 2.54 + 0.5);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (!complete || work->endedEarly) {
        error = ImagErr::Corrupt;
        return nullptr;
    }
    if (comps == 1) pixSetPadBits(pix, 0);
    if (comps == 3) pixSetSpp(pix, 3);
    pixSetResolution(pix, xres, yres);
    return std::move(work->pix);
}

QByteArray encodeJpegStream(const Image& img, int quality, bool jfif)
{
    if (img.isNull() || img.depth() == 1) return QByteArray();
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    const auto work = std::make_unique<Work>();
    cinfo.err = installErrorManager(err, work.get());
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return QByteArray();
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &work->out, &work->outSize);
    const bool colour = img.depth() == 32;
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    cinfo.input_components = colour ? 4 : 1;
    cinfo.in_color_space = colour ? JCS_EXT_XBGR : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    cinfo.write_JFIF_header = jfif ? TRUE : FALSE;
    cinfo.write_Adobe_marker = FALSE;
    if (jfif && img.dpiX() > 0 && img.dpiY() > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(std::min(img.dpiX(), 65535));
        cinfo.Y_density = UINT16(std::min(img.dpiY(), 65535));
    }
    jpeg_start_compress(&cinfo, TRUE);
    PIX* pix = img.pix();
    const l_uint32* base = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    if (!colour) work->line.resize(size_t(wpl));
    while (cinfo.next_scanline < cinfo.image_height) {
        const l_uint32* line = base + size_t(cinfo.next_scanline) * size_t(wpl);
        JSAMPROW row;
        if (colour) {
            row = reinterpret_cast<JSAMPROW>(const_cast<l_uint32*>(line));
        } else {
            for (int i = 0; i < wpl; ++i) work->line[size_t(i)] = __builtin_bswap32(line[i]);
            row = reinterpret_cast<JSAMPROW>(work->line.data());
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return QByteArray(reinterpret_cast<const char*>(work->out), qsizetype(work->outSize));
}

}  // namespace kavo::imaging
