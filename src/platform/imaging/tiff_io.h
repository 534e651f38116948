#pragma once
// TIFF reading and writing on libtiff.
//
// Reading: any page of a file; strip images of 1 bit, 8 bit grey, 8 bit
// palette and 8 bit RGB (also JPEG-compressed YCbCr) are decoded strip by
// strip; every other layout libtiff understands (tiles, 2/4/16 bit, CMYK,
// planes apart, old-style JPEG) goes through libtiff's RGBA reader.
// A single-strip G4 or JPEG page keeps its compressed data (Image::encoded()).
// Damaged data is refused (ImagErr::Corrupt), never read as a page: any
// error of libtiff, any warning of its decoders (every strip, every
// compression, libjpeg's included), and a file whose chain of pages is broken
// (every page of it, since its page count cannot be known).
//
// Writing: one strip per page; 1 bit as MinIsWhite, 8 bit grey, 24 bit RGB
// (YCbCr when JPEG-compressed). A new file is written atomically; a page is
// appended in place, with the pointer to it written last.
#include "platform/imaging/image.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace kavo::imaging {

// Page count of a TIFF held in memory, or of a file; -1 when it is no
// readable TIFF or its chain of pages is broken.
int tiffPageCountMemory(const QByteArray& data);
int tiffPageCountFile(const QString& path);

// Page `page` (from 1). On failure an empty image and error set (ImagErr).
Image readTiffPageMemory(const QByteArray& data, int page, int& error, DataCheck check = DataCheck::OnLoad);
Image readTiffPageFile(const QString& path, int page, int& error, DataCheck check = DataCheck::OnLoad);

// libtiff compression codes for writing.
enum class TiffCodec { None, G4, Lzw, Jpeg };

// Writes img as a new file (replacing path) or, with append, as a further
// page of the TIFF at path (a missing file is created). Returns an ImagErr
// code. G4 and JPEG data kept by the image are written as they are when the
// codec asks for that encoding. The caller has brought the depth to one the
// codec takes (G4: 1 bit; JPEG: 8 or 24 bit).
// Without durable nothing is flushed to disk (see SaveSettings::durable).
int writeTiff(const Image& img, const QString& path, TiffCodec codec, int jpegQuality, bool append,
              bool durable = true);

// The same page as a complete TIFF file in memory (for tests and benchmarks).
QByteArray encodeTiff(const Image& img, TiffCodec codec, int jpegQuality);

// The raw CCITT G4 stream of a 1 bit image (MinIsWhite, no TIFF around it).
QByteArray encodeG4(const Image& img);

// Whether the data an image keeps undecoded (G4 or JPEG, image.h) decodes
// cleanly: ImagErr::Ok, or ImagErr::Corrupt on any error or warning of the
// decoder (a bad code, a short strip). Ok for an image without such data.
// G4 data is walked code by code without pixels (g4_check.h), with the
// verdict of libtiff's decoder. Thread-safe; makes no pixels of the image.
int checkEncodedData(const Image& img);

// Decodes G4 data an image keeps (image.h) with libtiff's decoder, giving
// each row in turn to `row`: (width + 7) / 8 bytes, pixels from the most
// significant bit on, 1 is black. False, without the rest of the rows, as soon
// as the decoder reports an error or a warning (the verdict the page's check
// gives). No full-size page is made.
bool decodeG4Rows(const EncodedData& data, int width, int height, const std::function<void(const uint8_t*)>& row);

// Silences libtiff's and Leptonica's messages on stderr (damaged files are
// reported through ImagErr instead).
void quietImageLibraries();

}  // namespace kavo::imaging
