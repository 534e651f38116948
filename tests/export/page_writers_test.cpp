// The page writers on their own: settings kept between pages, folders made
// before the save, and the report of a failure.
#include "export/page_writers.h"
#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/numbers.h"
#include "output_readers.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_save.h"
#include "support/temp_program_folder.h"

#include <QFile>
#include <QFileInfo>
#include <tiffio.h>

namespace kavo::orvend {
namespace {

class PageWriters : public kavo::test::TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().title = kOrvendTitle;
        page = path(QStringLiteral("page.tif"));
        imaging::Image img = imaging::Image::blank(300, 200, 24, kSystemWindowColor);
        PIX* pix = img.edit();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) pixSetPixel(pix, x, y, (l_uint32(x * 7 % 256) << 24) | (l_uint32(y * 3 % 256) << 16));
        img.setResolution(150, 150);
        imaging::SaveSettings s;
        s.fileName = page;
        s.format = imaging::SaveCode::FormatTiffColor;
        s.tiffCompression = imaging::SaveCode::TiffJpeg;
        ASSERT_EQ(imaging::saveImageFile(img, s), 0);
    }
    qint64 jpegSize(imaging::ImageControl& c, int ratio, const QString& name)
    {
        const QString file = path(name);
        EXPECT_TRUE(SaveImage(c, page, 1, file, true, ratio, false));
        return QFileInfo(file).size();
    }
    static QByteArray readBytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString page;
};

TEST_F(PageWriters, UnknownStrengthKeepsTheControlsLastFactors)
{
    int f1 = 0, f2 = 0;
    EXPECT_FALSE(jpegFactors(5, f1, f2));
    ASSERT_TRUE(jpegFactors(2, f1, f2));
    EXPECT_EQ(f1, 60);
    EXPECT_EQ(f2, 48);

    imaging::ImageControl control;
    const qint64 high = jpegSize(control, 2, QStringLiteral("a.jpg"));
    EXPECT_EQ(jpegSize(control, 5, QStringLiteral("b.jpg")), high);
    EXPECT_FALSE(control.hasImage());  // the control is left empty
    imaging::ImageControl fresh;
    EXPECT_GT(jpegSize(fresh, 5, QStringLiteral("c.jpg")), high);
}

TEST_F(PageWriters, MissingFoldersAreMadeAndFailuresReported)
{
    imaging::ImageControl control;
    const QString deep = path(QStringLiteral("x/y/z/p.tif"));
    ASSERT_TRUE(SaveImage(control, page, 1, deep, true, 0, false));
    const QList<test::TiffPage> pages = test::readTiff(deep);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].compression, COMPRESSION_JPEG);
    EXPECT_EQ(pages[0].xResolution, 150);

    // A folder that cannot be made (a file stands in its place).
    ASSERT_TRUE(writeText(path(QStringLiteral("blocker")), QStringLiteral("x")));
    EXPECT_FALSE(SavePDF(control, page, 1, path(QStringLiteral("blocker/sub/p.pdf")), true, 0, false));
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("mdlImageProcess-SavePDF-")));
    EXPECT_FALSE(control.hasImage());

    // A page that cannot be read: false without a log line of the writer's own.
    QFile::remove(dailyLogPath());
    EXPECT_FALSE(SaveImage(control, path(QStringLiteral("missing.tif")), 1, path(QStringLiteral("m.tif")), true, 0, false));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("m.tif"))));
    EXPECT_FALSE(readText(dailyLogPath()).contains(QStringLiteral("mdlImageProcess")));
    // The next page goes through the same control as if nothing had happened.
    EXPECT_TRUE(SavePDF(control, page, 1, path(QStringLiteral("ok.pdf")), false, 0, false));
    EXPECT_EQ(test::readPdf(path(QStringLiteral("ok.pdf"))).images.value(0).encoding, QStringLiteral("image"));
}

// A page made ahead at a strength the control no longer has when it is
// saved (its factors changed in between) is encoded again at the control's
// strength: the file is the one a plain save makes.
TEST_F(PageWriters, PageMadeAheadAtAnotherStrengthIsEncodedAgain)
{
    for (const char* name : {"p.jpg", "p.tif", "p.pdf"}) {
        SCOPED_TRACE(name);
        const bool pdf = QString::fromLatin1(name).endsWith(QLatin1String(".pdf"));
        PageRequest r;
        r.writer = pdf ? PageWriter::Pdf : PageWriter::Image;
        r.imagePath = page;
        r.target = path(QStringLiteral("ahead-") + QLatin1String(name));
        r.compress = true;
        r.compressionRatios = 5;  // sets no factors: the control's count
        r.factor1 = r.factor2 = 10;
        PreparedPage ahead = PreparePage(r);
        EXPECT_EQ(ahead.jpegQuality, 90);
        imaging::ImageControl control;
        control.SaveJpegFactor1 = 60;
        control.SaveJpegFactor2 = 48;
        ASSERT_TRUE(SavePreparedPage(control, std::move(ahead), false));

        imaging::ImageControl plain;
        plain.SaveJpegFactor1 = 60;
        plain.SaveJpegFactor2 = 48;
        const QString direct = path(QStringLiteral("plain-") + QLatin1String(name));
        ASSERT_TRUE(pdf ? SavePDF(plain, page, 1, direct, true, 5, false) : SaveImage(plain, page, 1, direct, true, 5, false));
        EXPECT_EQ(readBytes(r.target), readBytes(direct));
    }
}

}  // namespace
}  // namespace kavo::orvend
