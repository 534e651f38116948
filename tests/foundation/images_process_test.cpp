// Page image routines: saves, page counts, blank test, merges, splits and
// the import of a whole file as a document.
#include "foundation/images_fixture.h"

#include "foundation/core/numbers.h"
#include "foundation/images/image_process.h"
#include "platform/cleanup_pages.h"
#include "platform/imaging/image_file.h"

#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;
using namespace kavo::imaging::testutil;
namespace im = kavo::imaging;

namespace {

class ImageProcess : public ImagesFixture {};

// Returns a page of the given size and depth filled with packed colour 0xFFFFFF. The merge and
// blank-page cases draw on it or compare against it.
im::Image whitePage(int w, int h, int bpp) { return im::Image::blank(w, h, bpp, 0xFFFFFF); }

// The pixels of a rectangle of p.
im::PixPtr clip(PIX* p, int x, int y, int w, int h)
{
    // The box only describes the rectangle and is freed once the clip exists. adopt hands the
    // clipped PIX to a PixPtr, which owns it from then on.
    BOX* box = boxCreate(x, y, w, h);
    im::PixPtr out = im::adopt(pixClipRectangle(p, box, nullptr));
    boxDestroy(&box);
    return out;
}

}  // namespace

TEST_F(ImageProcess, SaveImageEx2ChoosesTheLayoutByDepthAndMakesFolders)
{
    // Each case pairs a page depth and the compress flag with the TIFF compression and bits per
    // sample the file must carry. Compressed depth 1 gives CCITT G4 at 1 bit, compressed depths 8
    // and 32 give JPEG at 8 bits, and uncompressed pages carry no compression.
    struct Case {
        const char* name;
        int depth;
        bool compress;
        uint16_t compression;
        uint16_t bps;
    };
    const Case cases[] = {
        {"bitonal compressed", 1, true, COMPRESSION_CCITTFAX4, 1},
        {"colour compressed", 32, true, COMPRESSION_JPEG, 8},
        {"grey compressed", 8, true, COMPRESSION_JPEG, 8},
        {"colour plain", 32, false, COMPRESSION_NONE, 8},
        {"bitonal plain", 1, false, COMPRESSION_NONE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path two folders deep. The first case checks that the
        // missing folders are made, and later cases check that the existing file is replaced.
        const QString file = path("deep/er/page.tif");
        img.sethDIB(page(120, c.depth));
        ASSERT_TRUE(SaveImageEx2(img, file, c.compress, false));
        const TiffFacts f = tiffFacts(file);
        EXPECT_EQ(f.compression, c.compression);
        EXPECT_EQ(f.bps, c.bps);
        EXPECT_FLOAT_EQ(f.xres, 300.f);
        EXPECT_EQ(img.PixelWidth(), 120);  // the image stays
    }
    // The trailing true adds a page to the one-page file the last case left, so the file then
    // counts 2 pages.
    ASSERT_TRUE(SaveImageEx(img, path("deep/er/page.tif"), true, true));
    EXPECT_EQ(tiffFacts(path("deep/er/page.tif")).pages, 2);

    // An empty file name fails before anything is written and leaves its own log line.
    EXPECT_FALSE(SaveImageEx2(img, QString(), true, false));
    EXPECT_TRUE(logText().contains(QStringLiteral("mdlImageProcess-SaveImageEx2-Img.SaveFileName的路径为空")));
    // Clearing the control gives the next save nothing to write, so it fails and no file may
    // appear.
    img.sethDIB(im::Image());
    EXPECT_FALSE(SaveImageEx2(img, path("none.tif"), true, false));  // nothing held: ImagError
    EXPECT_FALSE(QFile::exists(path("none.tif")));
}

TEST_F(ImageProcess, SaveImageWritesRealTiffPagesAndFollowsTheLevel)
{
    // A colour JPEG file imported as a page: a JPEG-compressed TIFF, not JPEG data named .tif.
    const QString jpeg = path("photo.jpg");
    // The source is a 200 by 100 colour page saved as a JPEG file.
    ASSERT_EQ(im::saveImageFile(page(200, 32, 100), {jpeg, 8, 0, 0, 10, 10, false}), 0);
    // Both factors are set to 33 first so the level-0 call can show it leaves them alone.
    img.SaveJpegFactor1 = 33;
    img.SaveJpegFactor2 = 33;
    ASSERT_TRUE(SaveImage(img, jpeg, 1, path("out/p1.tif"), true, 0, false));
    int error = -1;
    QFile raw(path("out/p1.tif"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Detecting the format from the first 16 bytes tells real TIFF data from JPEG data that merely
    // has a .tif name.
    EXPECT_EQ(im::detectFormat(raw.read(16)), im::FileFormat::Tiff);
    EXPECT_EQ(tiffFacts(path("out/p1.tif")).compression, COMPRESSION_JPEG);
    EXPECT_EQ(img.SaveJpegFactor1, 33);  // level 0 keeps the factors
    EXPECT_FALSE(img.hasImage());       // the control is emptied
    // Level 2 raises both factors to 40, and level 1 then sets factor 2 to 20. The factors stay on
    // the control between calls, so the order of these calls matters.
    ASSERT_TRUE(SaveImage(img, jpeg, 1, path("out/p2.tif"), true, 2, false));
    EXPECT_EQ(img.SaveJpegFactor1, 40);
    EXPECT_EQ(img.SaveJpegFactor2, 40);
    ASSERT_TRUE(SaveImage(img, jpeg, 1, path("out/p3.tif"), true, 1, false));
    EXPECT_EQ(img.SaveJpegFactor2, 20);

    // An empty target replaces the source file by the page.
    const QString multi = multiPageFile("multi.tif", {10, 20, 30});
    // This takes page 2 of a three-page file (widths 10, 20, 30) with no target. The file is
    // rewritten as a single page 20 pixels wide, as both the TIFF facts and a fresh load confirm.
    ASSERT_TRUE(SaveImage(img, multi, 2, QString(), false, 0, false));
    EXPECT_EQ(tiffFacts(multi).pages, 1);
    EXPECT_EQ(tiffFacts(multi).width, 20u);
    EXPECT_EQ(im::loadImageFile(multi, 1, error).width(), 20);
}

TEST_F(ImageProcess, SaveImageOfABadSourceFailsWithItsLogLine)
{
    const QString bad = path("bad.tif");
    // Text bytes under a .tif name make the load fail, and the log records this with the control's
    // error code 3.
    writeText(bad, QStringLiteral("not an image"));
    EXPECT_FALSE(SaveImage(img, bad, 1, path("t.tif"), true, 0, false));
    EXPECT_FALSE(QFile::exists(path("t.tif")));
    EXPECT_TRUE(logText().contains(QStringLiteral("mdlImageProcess-SaveImage-")));
    EXPECT_TRUE(logText().contains(QStringLiteral(" ImgControl.ImagError =3")));
    // A missing source makes the PDF path fail too, with its own log prefix.
    EXPECT_FALSE(SavePDF(img, path("missing.tif"), 1, path("t.pdf"), true, 0, false));
    EXPECT_TRUE(logText().contains(QStringLiteral("mdlImageProcess-SavePDF-")));
    // The next call starts from an empty control and works.
    const QString good = multiPageFile("good.tif", {50});
    EXPECT_TRUE(SaveImage(img, good, 1, path("t.tif"), true, 0, false));
}

TEST_F(ImageProcess, SavePdfAddsPagesWithTheirEncoding)
{
    // qpdf checks the PDF's structure, and pdfimages lists each embedded image with its encoding
    // and resolution, so both tools must be present.
    if (!haveTool("pdfimages") || !haveTool("qpdf")) GTEST_SKIP() << "poppler-utils and qpdf check the PDF";
    const QString bw = multiPageFile("bw.tif", {64}, 1);
    const QString colour = multiPageFile("colour.tif", {80}, 32);
    const QString pdf = path("out/doc.pdf");
    // Three calls add pages to one PDF. The bitonal page is stored as CCITT and the colour page at
    // level 1 as JPEG. With the fifth argument false the colour page is stored raw, which
    // pdfimages reports as image.
    ASSERT_TRUE(SavePDF(img, bw, 1, pdf, true, 0, true));
    ASSERT_TRUE(SavePDF(img, colour, 1, pdf, true, 1, true));
    ASSERT_TRUE(SavePDF(img, colour, 1, pdf, false, 1, true));
    EXPECT_TRUE(pdfValid(pdf));
    const auto images = pdfImages(pdf);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].encoding, "ccitt");
    EXPECT_EQ(images[1].encoding, "jpeg");
    EXPECT_EQ(images[2].encoding, "image");
    // The raw page keeps the 300 dpi the fixture gives its pages.
    EXPECT_EQ(images[2].xppi, 300);
}

TEST_F(ImageProcess, TifPagesCountCountsOrLogsAndSaysOne)
{
    // A TIFF's pages are counted and a JPEG counts as one. A missing file also returns 1 but
    // writes an error line, so a result of 1 alone does not prove the file was read.
    EXPECT_EQ(TifPagesCount(img, img2, multiPageFile("three.tif", {10, 20, 30})), 3);
    const QString jpeg = path("one.jpg");
    ASSERT_EQ(im::saveImageFile(page(20, 32), {jpeg, 8, 0, 0, 10, 10, false}), 0);
    EXPECT_EQ(TifPagesCount(img, img2, jpeg), 1);
    EXPECT_EQ(TifPagesCount(img, img2, path("missing.tif")), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("mdlImageProcess-TifPagesCount Err:")));
}

TEST_F(ImageProcess, IsBlankPageIgnoresTheMarginsAndRefusesTinyPages)
{
    struct Case {
        const char* name;
        im::Image image;
        QRect ink;  // black area drawn on the page
        bool blank;
    };
    // A 2 by 2 speck and a mark at columns 800 to 949 still count as blank, while a 300 by 100
    // block at (300, 300) does not. The depths cover 1, 8 and 24 bits.
    const Case cases[] = {
        {"white colour page", whitePage(1000, 1200, 24), QRect(), true},
        {"white bitonal page", whitePage(1000, 1200, 1), QRect(), true},
        {"text block", whitePage(1000, 1200, 24), QRect(300, 300, 300, 100), false},
        {"mark in the right margin only", whitePage(1000, 1200, 1), QRect(800, 300, 150, 400), true},
        {"a few specks", whitePage(1000, 1200, 8), QRect(500, 500, 2, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        img.sethDIB(c.image);
        // QRect's right() and bottom() are inclusive, so adding 1 passes the first column and row
        // past the ink.
        if (!c.ink.isNull()) img.FillRectangle(c.ink.left(), c.ink.top(), c.ink.right() + 1, c.ink.bottom() + 1, 0, true, true);
        EXPECT_EQ(IsBlankPage(img), c.blank);
        EXPECT_EQ(img.BitsPerPixel(), 1);  // the control's image is reduced and cropped
        // Each 1000-pixel-wide page comes back 700 wide whatever its depth or ink.
        EXPECT_EQ(img.PixelWidth(), 700);
    }
    // A page 300 pixels wide and a single pixel are both reported as not blank.
    for (QSize tiny : {QSize(300, 1000), QSize(1, 1)}) {
        img.sethDIB(whitePage(tiny.width(), tiny.height(), 8));
        EXPECT_FALSE(IsBlankPage(img));
    }
    // An empty control also returns false and leaves an IsBlankPage log line.
    img.sethDIB(im::Image());
    EXPECT_FALSE(IsBlankPage(img));
    EXPECT_TRUE(logText().contains(QStringLiteral("mdlImageProcess-IsBlankPage-")));
}

TEST_F(ImageProcess, MergesMakeRoomForBothPagesWhole)
{
    struct Case {
        const char* name;
        bool upDown;
        QSize first, second, result;
        QPoint secondAt;
    };
    // The result adds the two sizes along the joining direction and takes the larger one across
    // it. For example, 800 by 100 over 1000 by 50 gives 1000 by 150, and 500 by 300 beside 400 by
    // 700 gives 900 by 700.
    const Case cases[] = {
        {"top and bottom", true, {1000, 1400}, {1000, 1200}, {1000, 2600}, {0, 1400}},
        {"wider second page below", true, {800, 100}, {1000, 50}, {1000, 150}, {0, 100}},
        {"left and right", false, {500, 700}, {400, 700}, {900, 700}, {500, 0}},
        {"taller second page beside", false, {500, 300}, {400, 700}, {900, 700}, {500, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first page is white at 300 dpi and the second all black, so a pixel's colour alone
        // tells which page it came from.
        im::Image a = whitePage(c.first.width(), c.first.height(), 1);
        a.setResolution(300, 300);
        im::Image b = im::Image::blank(c.second.width(), c.second.height(), 1, 0);  // all black
        img.sethDIB(std::move(a));
        img2.sethDIB(std::move(b));
        const bool ok = c.upDown ? MergeImageForTowPage_UpDown(img, img2, work)
                                 : MergeImageForTowPage_LeftRigth(img, img2, work);
        ASSERT_TRUE(ok);
        EXPECT_EQ(img.PixelWidth(), c.result.width());
        EXPECT_EQ(img.PixelHeight(), c.result.height());
        EXPECT_EQ(img.BitsPerPixel(), 1);
        EXPECT_EQ(img.DpiX(), 300);
        // The second page starts right where the first ends, and its far corner is there.
        EXPECT_EQ(img.PixelColor(c.secondAt.x(), c.secondAt.y()), 0u);
        EXPECT_EQ(img.PixelColor(c.secondAt.x() + c.second.width() - 1, c.secondAt.y() + c.second.height() - 1), 0u);
        // The pixel just above or just left of the second page's start must still be white, so the
        // second page begins exactly at secondAt and not earlier.
        if (c.secondAt.y() > 0) {
            EXPECT_EQ(img.PixelColor(0, c.secondAt.y() - 1), 0xFFFFFFu);
        } else {
            EXPECT_EQ(img.PixelColor(c.secondAt.x() - 1, 0), 0xFFFFFFu);
        }
        // The work control is empty again once the merge has finished.
        EXPECT_FALSE(work.hasImage());
    }
    // With the second control empty the merge fails and logs.
    img2.sethDIB(im::Image());
    EXPECT_FALSE(MergeImageForTowPage_UpDown(img, img2, work));
    EXPECT_TRUE(logText().contains(QStringLiteral("mdlImageProcess-MergeImageForTowPage_UpDown Err:")));
}

// The strips of a page cover it exactly, on pages of even and odd sizes:
// every row (column) lies in one strip, in order, and stacking the strips
// again with the merges gives back the page, pixel for pixel.
TEST_F(ImageProcess, SplitStripsCoverThePageAndMergeBackToIt)
{
    // One generated text page is clipped to A4 at 300 dpi, to a size one pixel smaller each way
    // and to a 1001 square. These give the strip arithmetic sizes that do not divide evenly.
    const im::PixPtr text = im::testpages::textPage(3000);
    for (const QSize size : {QSize(2480, 3508), QSize(2479, 3507), QSize(1001, 1001)}) {
        im::Image source(clip(text.get(), 0, 0, size.width(), size.height()));
        source.setResolution(300, 300);
        for (const bool horizontal : {true, false}) {
            for (const int count : {2, 3, 4, 7}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 %3 in %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(horizontal ? QStringLiteral("stacked") : QStringLiteral("side by side"))
                                 .arg(count)
                                 .toStdString());
                // For example, 3508 rows in 3 strips gives whole / count = 1169, so each strip is
                // 1169 or 1170 rows and the lengths must add up to 3508.
                const int whole = horizontal ? size.height() : size.width();
                int next = 0;  // where the next strip must start
                im::ImageControl joined;
                for (int part = 1; part <= count; ++part) {
                    // Each part gets a fresh copy, since each split call takes over the image it
                    // is given.
                    im::Image handle = source;
                    const QString file = path(QStringLiteral("strip%1.tif").arg(part));
                    ASSERT_TRUE(horizontal ? SplitImageH(img, handle, part, count, file, true)
                                           : SplitImageV(img, handle, part, count, file, true));
                    EXPECT_TRUE(handle.isNull());  // the control took it over
                    int error = -1;
                    const im::Image strip = im::loadImageFile(file, 1, error);
                    ASSERT_EQ(error, 0);
                    const int length = horizontal ? strip.height() : strip.width();
                    EXPECT_EQ(horizontal ? strip.width() : strip.height(), horizontal ? size.width() : size.height());
                    // Strips differ by one pixel at most.
                    EXPECT_LE(std::abs(length - whole / count), 1);
                    // The expected strip is clipped from the source at the running offset next, so
                    // consecutive strips must meet with no gap or overlap.
                    const im::PixPtr expected = horizontal ? clip(source.pix(), 0, next, size.width(), length)
                                                           : clip(source.pix(), next, 0, length, size.height());
                    l_int32 same = 0;
                    pixEqual(strip.pix(), expected.get(), &same);
                    EXPECT_TRUE(same) << "strip " << part;
                    EXPECT_EQ(strip.dpiX(), 300);
                    next += length;
                    // Strip 1 seeds joined, and each later strip is merged onto its end,
                    // rebuilding the page for the final pixel comparison.
                    if (part == 1) {
                        joined.sethDIB(strip);
                    } else {
                        img2.sethDIB(strip);
                        ASSERT_TRUE(horizontal ? MergeImageForTowPage_UpDown(joined, img2, work)
                                               : MergeImageForTowPage_LeftRigth(joined, img2, work));
                    }
                }
                EXPECT_EQ(next, whole);
                EXPECT_EQ(QSize(joined.PixelWidth(), joined.PixelHeight()), size);
                l_int32 same = 0;
                pixEqual(joined.CopyDIB().pix(), source.pix(), &same);
                EXPECT_TRUE(same);
            }
        }
    }
}

TEST_F(ImageProcess, SplitsRefusePartsOutsideTheCountAndStripsOfNoRows)
{
    im::Image source = whitePage(300, 1001, 8);
    im::Image none;
    // An empty image, part 3 of 2 and a count of 0 are each refused before any file is written.
    EXPECT_FALSE(SplitImageH(img, none, 1, 2, path("x.tif"), true));
    im::Image beyond = source;
    EXPECT_FALSE(SplitImageH(img, beyond, 3, 2, path("x.tif"), true));
    im::Image zero = source;
    EXPECT_FALSE(SplitImageV(img, zero, 1, 0, path("x.tif"), true));
    im::Image dot = whitePage(1, 1, 8);  // a strip of no rows
    EXPECT_FALSE(SplitImageH(img, dot, 1, 2, path("x.tif"), true));
    EXPECT_FALSE(QFile::exists(path("x.tif")));
    EXPECT_TRUE(logText().contains(QStringLiteral("mdlImageProcess-SplitImageH Err:")));
    EXPECT_TRUE(logText().contains(QStringLiteral("mdlImageProcess-SplitImageV Err:")));
}

TEST_F(ImageProcess, CreateDocumentForImageBuildsOrLeavesTheOldDocument)
{
    // D1 starts with two pages 5 and 6 wide, and importing a three-page file replaces them rather
    // than adding to them.
    makeDocument("D1", {5, 6});
    const QString file = multiPageFile("import.tif", {11, 22, 33});
    ASSERT_TRUE(CreateDocumentForImage(img, img2, file, "D1"));
    EXPECT_EQ(widthsOf("D1"), (std::vector<int>{11, 22, 33}));
    // Only the new pages and Doc.dat are in the folder; nothing is left beside it.
    EXPECT_EQ(QDir(GetDocumentFolder("D1")).entryList(QDir::Files).size(), 4);
    // Only D1 remains in the batch folder, hidden entries included, so the import leaves no work
    // folder behind.
    EXPECT_EQ(QDir(app().RootPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"D1"});

    // A file whose second page cannot be read: the document stays as it was.
    const QString broken = multiPageFile("broken.tif", {44, 55, 66}, 32);
    {
        // The second page's directory (index 1) is rewritten to claim 20000 by 20000 pixels, far
        // more than its stored data for a 55-pixel page.
        TIFF* t = TIFFOpen(broken.toLocal8Bit().constData(), "r+");
        ASSERT_TRUE(t);
        ASSERT_TRUE(TIFFSetDirectory(t, 1));
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 20000);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 20000);
        TIFFRewriteDirectory(t);
        TIFFClose(t);
    }
    // The failed import leaves D1's pages at 11, 22 and 33, with no leftover folder beside it.
    EXPECT_FALSE(CreateDocumentForImage(img, img2, broken, "D1"));
    EXPECT_EQ(widthsOf("D1"), (std::vector<int>{11, 22, 33}));
    EXPECT_EQ(QDir(app().RootPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"D1"});

    // A new name: the document is made.
    ASSERT_TRUE(CreateDocumentForImage(img, img2, file, "D2"));
    EXPECT_EQ(widthsOf("D2"), (std::vector<int>{11, 22, 33}));
    // A missing file with a new name fails without creating a document folder.
    EXPECT_FALSE(CreateDocumentForImage(img, img2, path("missing.tif"), "D3"));
    EXPECT_FALSE(QDir(GetDocumentFolder("D3")).exists());
}

TEST_F(ImageProcess, MergeTakesTheDeeperPageAndTheFirstPagesResolution)
{
    im::Image bitonal = whitePage(100, 80, 1);
    bitonal.setResolution(300, 300);
    // The second page is colour at 200 dpi, while the first is bitonal at 300 dpi.
    im::Image colour(im::testutil::makePage(100, 60, 32, 200));
    img.sethDIB(std::move(bitonal));
    img2.sethDIB(std::move(colour));
    // The result takes the deeper format (24 bits rather than 1) and the first page's 300 dpi, and
    // stacks 80 + 60 = 140 rows.
    ASSERT_TRUE(MergeImageForTowPage_UpDown(img, img2, work));
    EXPECT_EQ(img.BitsPerPixel(), 24);
    EXPECT_EQ(img.DpiX(), 300);
    EXPECT_EQ(img.PixelHeight(), 140);
    // The colour of the second page survives (its top-left quarter is (20, 40, 30)).
    EXPECT_EQ(img.PixelColor(0, 80), kavo::packColor(20, 40, 30));
}
