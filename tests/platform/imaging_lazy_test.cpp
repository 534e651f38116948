// Pages kept in their file's G4 or JPEG data and decoded only when their
// pixels are needed; the cache of large pixel blocks.
#include "imaging_test_util.h"

#include "platform/imaging/imag_error.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/tiff_io.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavo::imaging;
using namespace kavo::imaging::testutil;

namespace {

bool samePixels(PIX* a, PIX* b)
{
    l_int32 same = 0;
    return a && b && pixEqual(a, b, &same) == 0 && same;
}

// Largest difference of any sample (lossy JPEG pages).
int maxDifference(PIX* a, PIX* b)
{
    int worst = 0;
    for (int y = 0; y < pixGetHeight(a); y += 3)
        for (int x = 0; x < pixGetWidth(a); x += 3) {
            l_uint32 va = 0, vb = 0;
            pixGetPixel(a, x, y, &va);
            pixGetPixel(b, x, y, &vb);
            for (int shift = 8; shift <= 24; shift += 8)
                worst = std::max(worst, std::abs(int((va >> shift) & 0xFF) - int((vb >> shift) & 0xFF)));
        }
    return worst;
}

struct LazyCase {
    const char* name;
    int depth;          // of the page in memory
    int format, tiffCompression;
    EncodedData::Kind kind;
};

const LazyCase kCases[] = {
    {"G4", 1, SaveCode::FormatTiffBitonal, SaveCode::TiffG4, EncodedData::Kind::G4},
    {"grey JPEG", 8, SaveCode::FormatTiffColor, SaveCode::TiffJpeg, EncodedData::Kind::Jpeg},
    {"colour JPEG", 32, SaveCode::FormatTiffColor, SaveCode::TiffJpeg, EncodedData::Kind::Jpeg},
};

}  // namespace

TEST(ImagingLazy, PageIsDecodedOnlyWhenItsPixelsAreNeeded)
{
    QTemporaryDir dir;
    for (const LazyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString page = dir.filePath("page.tif");
        const PixPtr original = makePage(320, 240, c.depth, 200);
        ASSERT_EQ(saveImageFile(Image(clonePixels(original.get())), {page, c.format, c.tiffCompression, 0, 10, 10, false}),
                  ImagErr::Ok);
        int error = -1;
        Image img = loadImageFile(page, 1, error);
        ASSERT_EQ(error, ImagErr::Ok);
        ASSERT_TRUE(img.isDecodePending());
        EXPECT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), 320);
        EXPECT_EQ(img.height(), 240);
        EXPECT_EQ(img.depth(), c.depth);
        EXPECT_EQ(img.dpiX(), 200);
        EXPECT_EQ(img.encoded().kind, c.kind);

        // Saved again with the same encoding (TIFF and PDF): still not decoded.
        const QString same = dir.filePath("same.tif");
        ASSERT_EQ(saveImageFile(img, {same, c.format, c.tiffCompression, 0, 10, 10, false}), ImagErr::Ok);
        const QString pdf = dir.filePath("same.pdf");
        ASSERT_EQ(saveImageFile(img, {pdf, SaveCode::FormatPdf, 0, c.depth == 1 ? SaveCode::PdfG4 : SaveCode::PdfDct,
                                      10, 10, false}),
                  ImagErr::Ok);
        EXPECT_TRUE(img.isDecodePending());
        const auto images = pdfImages(pdf);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].encoding, c.depth == 1 ? "ccitt" : "jpeg");
        EXPECT_EQ(images[0].xppi, 200);

        // A resolution set before decoding travels with the page and its pixels.
        img.setResolution(150, 150);
        const Image copy = img;  // a copy decodes on its own
        EXPECT_TRUE(copy.isDecodePending());
        ASSERT_NE(copy.pix(), nullptr);
        EXPECT_EQ(pixGetXRes(copy.pix()), 150);
        EXPECT_TRUE(img.isDecodePending());

        // Decoded, the pixels are the page's: exactly for G4; for JPEG those
        // of a decoding of the stream at once.
        ASSERT_NE(img.pix(), nullptr);
        EXPECT_FALSE(img.isDecodePending());
        EXPECT_EQ(img.encoded().kind, c.kind);  // reading keeps the data
        if (c.depth == 1) {
            EXPECT_TRUE(samePixels(img.pix(), original.get()));
        } else {
            int jpegError = -1;
            const PixPtr eager = decodeJpegStream(img.encoded().bytes, img.encoded().colorTransform, jpegError);
            EXPECT_TRUE(samePixels(img.pix(), eager.get()));
            EXPECT_LE(maxDifference(img.pix(), original.get()), 80);
        }
        EXPECT_TRUE(samePixels(img.pix(), copy.pix()));

        // Edited while still pending, then saved: the file holds the edit, not the kept data.
        Image edited = loadImageFile(page, 1, error);
        ASSERT_TRUE(edited.isDecodePending());
        PIX* p = edited.edit();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(edited.encoded().kind, EncodedData::Kind::None);
        BOX* box = boxCreate(0, 0, 40, 40);
        pixSetInRectArbitrary(p, box, c.depth == 1 ? 1 : 0);  // black corner
        boxDestroy(&box);
        const QString out = dir.filePath("edited.tif");
        ASSERT_EQ(saveImageFile(edited, {out, c.format, c.tiffCompression, 0, 10, 10, false}), ImagErr::Ok);
        const Image back = loadImageFile(out, 1, error);
        ASSERT_EQ(error, ImagErr::Ok);
        ASSERT_NE(back.pix(), nullptr);
        l_uint32 corner = 0;
        pixGetPixel(back.pix(), 10, 10, &corner);
        if (c.depth == 1)
            EXPECT_EQ(corner, 1u);
        else
            EXPECT_LT(c.depth == 8 ? corner : (corner >> 24), 40u);
        EXPECT_EQ(back.dpiX(), 200);
    }
}

// A page loaded to be changed has its pixels decoded while it loads, once:
// that strict decode is its check, and no other decode of its data is begun.
// It keeps its file's data, so saved unchanged it is written as it was.
TEST(ImagingLazy, PageLoadedToBeChangedIsDecodedOnceWhileItLoads)
{
    QTemporaryDir dir;
    for (const LazyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString page = dir.filePath("page.tif");
        ASSERT_EQ(saveImageFile(Image(makePage(320, 240, c.depth, 200)),
                                {page, c.format, c.tiffCompression, 0, 10, 10, false}),
                  ImagErr::Ok);
        int error = -1;
        const Image lazy = loadImageFile(page, 1, error);
        ASSERT_NE(lazy.pix(), nullptr);

        const long long before = jpegDecodesBegun();
        const Image img = loadImageFile(page, 1, error, DataCheck::ByDecode);
        ASSERT_EQ(error, ImagErr::Ok);
        EXPECT_FALSE(img.isDecodePending());
        EXPECT_TRUE(samePixels(img.pix(), lazy.pix()));
        EXPECT_EQ(img.dpiX(), 200);
        EXPECT_EQ(jpegDecodesBegun() - before, c.kind == EncodedData::Kind::Jpeg ? 1 : 0);

        EXPECT_EQ(img.encoded().kind, c.kind);
        const QString same = dir.filePath("same.tif");
        ASSERT_EQ(saveImageFile(img, {same, c.format, c.tiffCompression, 0, 10, 10, false}), ImagErr::Ok);
        const Image back = loadImageFile(same, 1, error);
        ASSERT_EQ(error, ImagErr::Ok);
        EXPECT_EQ(back.encoded().bytes, img.encoded().bytes);
    }
}

TEST(ImagingLazy, DataThatDoesNotDecodeGivesANullImage)
{
    for (const auto kind : {EncodedData::Kind::G4, EncodedData::Kind::Jpeg}) {
        EncodedData data;
        data.kind = kind;
        data.bytes = kind == EncodedData::Kind::Jpeg ? QByteArray("\xFF\xD8\xFF\xDB garbage \xFF\xD9", 16)
                                                     : QByteArray(64, '\0');
        data.components = 1;
        Image img = Image::fromEncoded(data, 100, 80, kind == EncodedData::Kind::G4 ? 1 : 8, 300, 300);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.pix(), nullptr);
        EXPECT_TRUE(img.isNull());
        EXPECT_EQ(img.width(), 0);
    }
    // Facts that cannot be: no image at all.
    EncodedData g4;
    g4.kind = EncodedData::Kind::G4;
    g4.bytes = QByteArray(16, '\0');
    EXPECT_TRUE(Image::fromEncoded(g4, 100, 80, 8, 0, 0).isNull());
    EXPECT_TRUE(Image::fromEncoded(g4, 0, 80, 1, 0, 0).isNull());
    EXPECT_TRUE(Image::fromEncoded(EncodedData(), 100, 80, 1, 0, 0).isNull());
}

TEST(ImagingLazy, CutOffJpegStripIsRefusedWhenLoaded)
{
    QTemporaryDir dir;
    const QString page = dir.filePath("page.tif");
    ASSERT_EQ(saveImageFile(Image(makePage(320, 240, 32)), {page, SaveCode::FormatTiffColor, SaveCode::TiffJpeg, 0, 10, 10, false}),
              ImagErr::Ok);
    int error = -1;
    const Image whole = loadImageFile(page, 1, error);
    ASSERT_EQ(whole.encoded().kind, EncodedData::Kind::Jpeg);
    // The same page with its JPEG strip cut short by half: reading it decodes
    // at once and reports the damage.
    const QByteArray strip = whole.encoded().bytes;
    EncodedData cut = whole.encoded();
    cut.bytes = strip.left(strip.size() / 2);
    Image damaged = Image::fromEncoded(cut, 320, 240, 32, 300, 300);
    EXPECT_EQ(damaged.pix(), nullptr);
}

TEST(ImagingLazy, LargePixelBlocksAreReusedWithoutMixingImages)
{
    // Blocks of a few sizes made, filled, freed and made again in turn: every
    // image keeps its own pixels (the sizes straddle the reuse bounds).
    const int sizes[][2] = {{2480, 3508}, {2000, 3508}, {2480, 3000}, {3000, 3508}, {600, 800}};
    std::vector<std::pair<PixPtr, l_uint32>> live;  // image, the value it was filled with
    l_uint32 next = 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto& size : sizes) {
            PixPtr p = adopt(pixCreate(size[0], size[1], 32));
            ASSERT_TRUE(p);
            next += 0x100;
            pixSetAllArbitrary(p.get(), next);
            live.emplace_back(std::move(p), next);
        }
        for (const auto& [pix, value] : live) {
            l_uint32 first = 0, last = 0;
            PIX* p = pix.get();
            pixGetPixel(p, 0, 0, &first);
            pixGetPixel(p, pixGetWidth(p) - 1, pixGetHeight(p) - 1, &last);
            EXPECT_EQ(first, value);
            EXPECT_EQ(last, first);
            // A new image is blank even when its block was used before.
            PixPtr fresh = adopt(pixCreate(pixGetWidth(p), pixGetHeight(p), 32));
            l_uint32 v = 1;
            pixGetPixel(fresh.get(), pixGetWidth(p) / 2, pixGetHeight(p) / 2, &v);
            EXPECT_EQ(v, 0u);
        }
        live.erase(live.begin() + round % 2, live.end());  // free most, keep one now and then
    }
}

// A stream decoded and encoded again band by band gives the bytes of a whole
// decode followed by an encode, for grey and colour, in a JPEG file or bare;
// damaged data and a size that does not match are refused.
TEST(ImagingLazy, TranscodeGivesTheBytesOfDecodeAndEncode)
{
    for (const int depth : {8, 32}) {
        SCOPED_TRACE(depth);
        PixPtr pix = adopt(pixCreate(203, 117, depth));
        for (int y = 0; y < 117; ++y)
            for (int x = 0; x < 203; ++x)
                pixSetPixel(pix.get(), x, y, depth == 8 ? (x * 3 + y) % 256 : (l_uint32(x) << 24) | (l_uint32(y * 2) << 16) | 0x4000u);
        if (depth == 32) pixSetSpp(pix.get(), 3);
        const Image source(std::move(pix));
        const QByteArray stream = encodeJpegStream(source, 90, false);
        for (const bool jfif : {false, true}) {
            int error = ImagErr::Ok;
            Image decoded(decodeJpegStream(stream, true, error));
            ASSERT_EQ(error, ImagErr::Ok);
            decoded.setResolution(300, 200);
            const QByteArray expected = encodeJpegStream(decoded, 40, jfif);
            EXPECT_EQ(transcodeJpegStream(stream, true, 203, 117, 40, jfif, 300, 200, error), expected);
            EXPECT_EQ(error, ImagErr::Ok);
        }
        int error = ImagErr::Ok;
        EXPECT_TRUE(transcodeJpegStream(stream.left(stream.size() / 2), true, 203, 117, 40, false, 0, 0, error).isEmpty());
        EXPECT_EQ(error, ImagErr::Corrupt);
        EXPECT_TRUE(transcodeJpegStream(stream, true, 204, 117, 40, false, 0, 0, error).isEmpty());
        EXPECT_EQ(error, ImagErr::Corrupt);
        EXPECT_TRUE(transcodeJpegStream(QByteArray("\xFF\xD8garbage"), true, 203, 117, 40, false, 0, 0, error).isEmpty());
        EXPECT_NE(error, ImagErr::Ok);
    }
}
