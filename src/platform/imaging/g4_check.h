#pragma once
// A check of CCITT Group 4 (T.6) data that writes no pixels: it walks the
// codes of a strip line by line, keeping only the changes of the line and
// of its reference line, and gives the verdict libtiff's decoder gives
// when any of its errors or warnings counts as damage.
#include <cstddef>
#include <cstdint>

namespace kavo::imaging {

// Whether `size` bytes of G4 data (bits filled from the most significant,
// as TIFF FillOrder 1 and PDF keep them) decode cleanly to `rows` lines of
// `width` pixels: every code known, no extension (uncompressed) mode and no
// end-of-line code before the last line, every line exactly `width` pixels
// long, no run past the end of its line, and enough data for every line.
// What follows the last line (an end-of-block code, padding) is not read,
// as no decoder reads it. False for a width or row count of 0 and for
// widths past 2^30 (no page within the image memory limit has one).
bool g4DecodesCleanly(const unsigned char* data, size_t size, uint32_t width, uint32_t rows);

}  // namespace kavo::imaging
