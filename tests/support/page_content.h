#pragma once
// Pages for the kill tests, which compare what a page file shows before and
// after a kill:
//
//   decodedPageContent  a hash of the page's decoded pixels, empty when the
//                       file is missing or not whole
//   halfSizePageFile    a sample page at half of A4 300 dpi, written as the
//                       program saves a page (G4 for 1-bit, JPEG in TIFF for
//                       colour), as the bytes of the file
//   scaledPageFile      the same at another scale (a quarter: A4 at 75 dpi)
#include "platform/imaging/imag_error.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <vector>

namespace kavo::test {

inline QByteArray decodedPageContent(const QString& file)
{
    int error = 0;
    const imaging::Image img = imaging::loadImageFile(file, 1, error, imaging::DataCheck::ByDecode);
    PIX* p = img.pix();
    if (error != imaging::ImagErr::Ok || !p) return {};
    const int w = pixGetWidth(p), h = pixGetHeight(p), d = pixGetDepth(p), wpl = pixGetWpl(p);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(w) + 'x' + QByteArray::number(h) + 'x' + QByteArray::number(d));
    // Only the pixels' bits: not the padding of a line, nor the unused byte of a colour pixel.
    const long bits = long(w) * d;
    const int words = int((bits + 31) / 32), rest = int(bits % 32);
    std::vector<l_uint32> line(static_cast<size_t>(words));
    for (int y = 0; y < h; ++y) {
        const l_uint32* src = pixGetData(p) + size_t(y) * size_t(wpl);
        for (int i = 0; i < words; ++i) line[size_t(i)] = d == 32 ? src[i] & 0xFFFFFF00u : src[i];
        if (rest) line.back() &= 0xFFFFFFFFu << (32 - rest);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(line.data()), qsizetype(line.size() * 4)));
    }
    return hash.result();
}

// `scratch` is a file the page is written to on the way.
inline QByteArray scaledPageFile(imaging::PixPtr full, float scale, const QString& scratch)
{
    const bool bitonal = pixGetDepth(full.get()) == 1;
    imaging::PixPtr scaled =
        imaging::adopt(bitonal ? pixScaleBinary(full.get(), scale, scale) : pixScale(full.get(), scale, scale));
    const int dpi = int(300 * scale + 0.5f);
    pixSetResolution(scaled.get(), dpi, dpi);
    imaging::SaveSettings s;
    s.fileName = scratch;
    s.tiffCompression = bitonal ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffJpeg;
    EXPECT_EQ(imaging::saveImageFile(imaging::Image(std::move(scaled)), s), 0);
    QFile f(scratch);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

inline QByteArray halfSizePageFile(imaging::PixPtr full, const QString& scratch)
{
    return scaledPageFile(std::move(full), 0.5f, scratch);
}

}  // namespace kavo::test
