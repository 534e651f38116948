#pragma once
// The reference verdict on a G4 stream: libtiff's own decoder reads it as the
// one strip of a TIFF (in a memory file), every pixel written; any error or
// warning of libtiff counts as damage. Shared by the tests and the fuzz target.
#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace kavo::imaging::testutil {

inline int noteG4Damage(TIFF*, void* damaged, const char*, const char*, va_list)
{
    *static_cast<bool*>(damaged) = true;
    return 1;
}

inline bool libtiffDecodesG4Cleanly(const unsigned char* data, size_t size, uint32_t width, uint32_t rows,
                                    bool blackIs1 = false)
{
    const int fd = memfd_create("g4-reference", MFD_CLOEXEC);
    if (fd < 0) return false;
    TIFF* out = TIFFFdOpen(dup(fd), "g4-reference", "w");
    if (!out) {
        close(fd);
        return false;
    }
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, blackIs1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    std::vector<unsigned char> copy(data, data + size);
    const bool written = TIFFWriteRawStrip(out, 0, copy.data(), tmsize_t(size)) >= 0 && TIFFWriteDirectory(out);
    TIFFClose(out);
    if (!written || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return false;
    }
    bool damaged = false;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, noteG4Damage, &damaged);
    TIFFOpenOptionsSetWarningHandlerExtR(options, noteG4Damage, &damaged);
    TIFF* in = TIFFFdOpenExt(fd, "g4-reference", "r", options);  // closes fd
    TIFFOpenOptionsFree(options);
    if (!in) {
        close(fd);
        return false;
    }
    const tmsize_t stripSize = TIFFStripSize(in);
    if (stripSize <= 0) {
        TIFFClose(in);
        return false;
    }
    std::vector<unsigned char> pixels(size_t(stripSize), 0);
    if (TIFFReadEncodedStrip(in, 0, pixels.data(), stripSize) < 0) damaged = true;
    TIFFClose(in);
    return !damaged;
}

}  // namespace kavo::imaging::testutil
