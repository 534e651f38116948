// The screen copy of a 1-bit page is the page reduced to grey as Leptonica's
// scale-to-grey reduces it, pixel for pixel, by every reduction the view
// uses: made while the page's G4 data is decoded and checked (MinIsWhite and
// MinIsBlack files), from G4 data not yet decoded, and from a page already
// decoded (an edited one).
#include "platform/cleanup_pages.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/tiff_io.h"
#include "platform/viewer/image_viewer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

namespace kavo::test {
namespace {

using namespace kavo::imaging;
namespace tp = imaging::testpages;

// A page of text cut to width x height, with specks up to its edges and a
// solid black block across its right edge (whole squares of black at every
// reduction, and squares cut by the edge).
PixPtr page(int width, int height)
{
    PixPtr full = tp::textPage(6000);
    tp::sprinkle(full.get(), 400);
    BOX* box = boxCreate(0, 0, width, height);
    PixPtr p = adopt(pixClipRectangle(full.get(), box, nullptr));
    boxDestroy(&box);
    pixRasterop(p.get(), width - 75, 40, 75, 300, PIX_SET, nullptr, 0, 0);
    return p;
}

// What the view showed before: Leptonica's scale-to-grey, as grey RGB32.
QImage leptonicaCopy(PIX* pix, int factor)
{
    PixPtr grey = adopt(factor == 2   ? pixScaleToGray2(pix)
                        : factor == 4 ? pixScaleToGray4(pix)
                        : factor == 8 ? pixScaleToGray8(pix)
                                      : pixScaleToGray16(pix));
    QImage out(int(pixGetWidth(grey.get())), int(pixGetHeight(grey.get())), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            l_uint32 g = 0;
            pixGetPixel(grey.get(), x, y, &g);
            dst[x] = qRgb(int(g), int(g), int(g));
        }
    }
    return out;
}

// The page as a one-strip G4 TIFF file; MinIsBlack stores black as 0.
QString writeG4(const QString& path, PIX* pix, bool minIsBlack)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif) return {};
    const int w = int(pixGetWidth(pix)), h = int(pixGetHeight(pix));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, minIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    std::vector<uint8_t> row(size_t(w + 7) / 8);
    bool ok = true;
    for (int y = 0; y < h && ok; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix, x, y, &v);
            if ((v != 0) != minIsBlack) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok ? path : QString();
}

TEST(BitonalScreenCopy, IsLeptonicasGreyReductionPixelForPixel)
{
    struct Case {
        int width, height;
        bool minIsBlack;
    } cases[] = {
        {2480, 3508, false},  // A4 at 300 dpi
        {2473, 3501, true},   // widths and heights no reduction divides
        {1001, 778, false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const PixPtr pix = page(c.width, c.height);
        int error = ImagErr::Ok;
        const QString file = writeG4(dir.filePath(QStringLiteral("p%1.tif").arg(c.width)), pix.get(), c.minIsBlack);
        ASSERT_FALSE(file.isEmpty());
        for (int factor : {2, 4, 8, 16}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                         (c.minIsBlack ? " MinIsBlack" : " MinIsWhite") + ", by " + std::to_string(factor));
            const double scale = 0.99 / factor;
            ASSERT_EQ(displayReduction(scale), factor);
            const QImage expected = leptonicaCopy(pix.get(), factor);

            const Image pending = loadImageFile(file, 1, error, DataCheck::ByCaller);
            ASSERT_EQ(error, ImagErr::Ok);
            ASSERT_TRUE(pending.isDecodePending());
            QImage checked;
            EXPECT_EQ(checkWithDisplayCopy(pending, scale, checked), ImagErr::Ok);
            EXPECT_TRUE(checked == expected);
            EXPECT_TRUE(displayImage(pending, scale) == expected);

            const Image decoded(adopt(pixClone(pix.get())));
            // Written over an older copy of the same size, as a flip does.
            EXPECT_TRUE(displayImage(decoded, scale, QImage(expected.size(), QImage::Format_RGB32)) == expected);
        }
    }
}

}  // namespace
}  // namespace kavo::test
