// Damaged page data is never taken for a page: whatever the compression, the
// strip or the page of the file, loading refuses it; the same pages whole
// (and a page with a tag libtiff does not know) load as they are.
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/tiff_io.h"
#include "support/damaged_pages.h"

#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

using namespace kavo::imaging;
using kavo::test::Damage;

namespace {

// Writes a G4 page carrying a private tag (65000) that a reader does not know.
void writeWithPrivateTag(const QString& file, PIX* page)
{
    static const TIFFFieldInfo info[] = {{65000, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("Private")}};
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    ASSERT_NE(tif, nullptr);
    ASSERT_EQ(TIFFMergeFieldInfo(tif, info, 1), 0);
    const uint32_t w = uint32_t(pixGetWidth(page)), h = uint32_t(pixGetHeight(page));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, 65000, uint32_t(7));
    std::vector<uint8_t> line((w + 7) / 8);
    for (uint32_t y = 0; y < h; ++y) {
        const l_uint32* src = pixGetData(page) + size_t(y) * size_t(pixGetWpl(page));
        for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(src[i / 4] >> (24 - 8 * (i % 4)));
        ASSERT_GE(TIFFWriteScanline(tif, line.data(), y, 0), 0);
    }
    TIFFClose(tif);
}

TEST(ImagingDamage, DamagedDataIsRefusedAndWholeDataRead)
{
    QTemporaryDir dir;
    for (const auto& c : kavo::test::damageCases()) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("page.tif"));
        kavo::test::writeDamagedPage(file, c.damage);
        for (int page = 1; page <= (c.damage == Damage::CutChain ? 3 : 1); ++page) {
            // Checked while it loads, and loaded to be changed (decoded at
            // once, that decode its only check): the same verdict.
            for (const DataCheck check : {DataCheck::OnLoad, DataCheck::ByDecode}) {
                int error = -1;
                EXPECT_TRUE(loadImageFile(file, page, error, check).isNull()) << page << " " << int(check);
                EXPECT_EQ(error, ImagErr::Corrupt) << page << " " << int(check);
            }
        }
        // The image control of every window reads it as a page that cannot be read.
        ImageControl control;
        control.setImageFile(file);
        EXPECT_FALSE(control.hasImage());
        EXPECT_EQ(control.ImagError(), ImagErr::Corrupt);
        int error = -1;
        if (c.damage == Damage::CutChain) {
            // Not a file of one page: its page count cannot be known.
            EXPECT_EQ(tiffPageCountFile(file), -1);
            EXPECT_EQ(imageFilePageCount(file, error), 0);
            EXPECT_EQ(error, ImagErr::Corrupt);
        }
        if (c.damage != Damage::CutChain && c.damage != Damage::JpegStrips) {
            // A caller that checks kept data itself gets the data, and its check says so.
            const Image kept = loadImageFile(file, 1, error, DataCheck::ByCaller);
            ASSERT_EQ(error, ImagErr::Ok);
            EXPECT_TRUE(kept.isDecodePending());
            EXPECT_EQ(checkEncodedData(kept), ImagErr::Corrupt);
            EXPECT_EQ(kept.pix(), nullptr);  // and its pixels never decode
        }
    }

    // The same pages whole, and a page with a tag libtiff does not know (it
    // warns of it while reading the tags): no damage.
    const QString file = dir.filePath(QStringLiteral("page.tif"));
    const PixPtr page = kavo::test::scannedPage();
    const PixPtr colour = kavo::test::scannedColourPage();
    struct Case {
        const char* name;
        std::function<void()> write;
        int pages;
    } cases[] = {
        {"G4",
         [&] {
             ASSERT_EQ(saveImageFile(Image(clonePixels(page.get())),
                                     {file, SaveCode::FormatTiffBitonal, SaveCode::TiffG4, 0, 10, 10, false}),
                       0);
         },
         1},
        {"JPEG in one strip",
         [&] {
             ASSERT_EQ(saveImageFile(Image(clonePixels(colour.get())),
                                     {file, SaveCode::FormatTiffColor, SaveCode::TiffJpeg, 0, 10, 10, false}),
                       0);
         },
         1},
        {"JPEG in strips", [&] { kavo::test::writeJpegStrips(file, colour.get(), 64); }, 1},
        {"three pages",
         [&] {
             for (int i = 0; i < 3; ++i)
                 ASSERT_EQ(saveImageFile(Image(clonePixels(page.get())),
                                         {file, SaveCode::FormatTiffBitonal, SaveCode::TiffG4, 0, 10, 10, i > 0}),
                           0);
         },
         3},
        {"a tag the reader does not know", [&] { writeWithPrivateTag(file, page.get()); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        c.write();
        EXPECT_EQ(tiffPageCountFile(file), c.pages);
        for (int p = 1; p <= c.pages; ++p) {
            int error = -1;
            const Image img = loadImageFile(file, p, error);
            ASSERT_EQ(error, ImagErr::Ok) << p;
            ASSERT_NE(img.pix(), nullptr);
            EXPECT_EQ(img.width(), pixGetWidth(page.get()));
            EXPECT_EQ(img.dpiX(), 300);
            // Loaded to be changed: the same pixels, decoded at once.
            const Image decoded = loadImageFile(file, p, error, DataCheck::ByDecode);
            ASSERT_EQ(error, ImagErr::Ok) << p;
            EXPECT_FALSE(decoded.isDecodePending());
            l_int32 same = 0;
            EXPECT_TRUE(decoded.pix() && pixEqual(decoded.pix(), img.pix(), &same) == 0 && same);
            EXPECT_EQ(decoded.dpiX(), 300);
        }
    }
}

// Damaged JPEG data re-encoded as it is exported: the encoder has written
// part of the new stream (its output has grown) when the decoder finds the
// damage; the run ends cleanly with nothing delivered.
TEST(ImagingDamage, ReencodingDamagedJpegDataFailsCleanly)
{
    const Image page(kavo::test::scannedColourPage());
    QByteArray stream = encodeJpegStream(page, 90, false);
    ASSERT_GT(stream.size(), 100000);
    // A run of 0xFF in the coded data, a third of the way in: to the decoder
    // a marker where none belongs.
    stream.replace(int(stream.size() / 3), 16, QByteArray(16, '\xFF'));
    for (int quality : {95, 50}) {
        int error = -1;
        EXPECT_TRUE(transcodeJpegStream(stream, true, page.width(), page.height(), quality, quality == 50, 300, 300,
                                        error)
                        .isEmpty());
        EXPECT_EQ(error, ImagErr::Corrupt);
    }
}

}  // namespace
