// The quality-check window's image commands in both modes, the run over
// chosen pages, and the region edits on the page in image pixels.
#include "imageview/image_process_fixture.h"
#include "imageview/qc_pages.h"

#include <QGroupBox>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;
namespace tu = kavo::imaging::testutil;

namespace {

// Adds helpers to ImageProcessFixture that switch the window to batch mode, swap in a page made by
// the test, and read single grey values from a shown image.
class ImageProcessCommands : public ImageProcessFixture {
protected:
    // Clicks the second opIPType option near its left edge at half height. The tests below then
    // expect the single-page buttons to be disabled.
    void batchMode() { QTest::mouseClick(win->opIPType[1], Qt::LeftButton, {}, QPoint(6, win->opIPType[1]->height() / 2)); }
    // Replaces page p's file by a page made by the test and shows it again.
    void replacePage(int p, const imaging::Image& page)
    {
        imaging::SaveSettings s;
        s.fileName = file(p);
        // G4 for 1-bit pages and LZW for the rest are both lossless, so the file holds exactly the
        // given pixels. The last test depends on this when it compares with pixEqual.
        s.tiffCompression = page.bitsPerPixel() == 1 ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffLzw;
        // A failed ASSERT here returns only from this helper, not from the test that called it.
        ASSERT_EQ(imaging::saveImageFile(page, s), 0);
        // Typing the page number and pressing Return makes the window load page p again, so it
        // shows the file just written.
        win->txtCurPage->setText(QString::number(p));
        QTest::keyClick(win->txtCurPage, Qt::Key_Return);
    }
    // Grey 200 x 100: white left half, black right half.
    static imaging::Image halves()
    {
        imaging::PixPtr p = imaging::adopt(pixCreate(200, 100, 8));
        // Sets every pixel to 255 (white), then clears columns 100 to 199 to 0 (black).
        pixSetAllArbitrary(p.get(), 255);
        pixRasterop(p.get(), 100, 0, 100, 100, PIX_CLR, nullptr, 0, 0);
        pixSetResolution(p.get(), 300, 300);
        return imaging::Image(std::move(p));
    }
    static int grey(const imaging::ImageControl& c, int x, int y)
    {
        // Reads the raw pixel value. On these 8-bit pages it is a grey level from 0 to 255.
        l_uint32 v = 0;
        pixGetPixel(c.Picture().pix(), x, y, &v);
        return int(v);
    }
};

}  // namespace

TEST_F(ImageProcessCommands, SinglePageCorrectionsStayInMemoryUntilSaved)
{
    frmImageProcess& w = open({60, 20});
    const QByteArray before = bytes(file(1));
    const int level = grey(w.Img, 30, 10);
    click(w.btnSubBrightness);
    EXPECT_LT(grey(w.Img, 30, 10), level);
    // The page on show changes size while the file's bytes stay the same, so the correction exists
    // only in memory.
    key(Qt::Key_E);
    EXPECT_EQ(onShow(), std::make_pair(60, 40));
    EXPECT_EQ(bytes(file(1)), before);
    // H brings back the starting grey level at (30, 10).
    key(Qt::Key_H);
    EXPECT_EQ(grey(w.Img, 30, 10), level);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ImageProcessCommands, RunOverChosenPagesSkipsABrokenPageAndSaysSo)
{
    frmImageProcess& w = open({10, 20, 30, 40, 50});
    // Page 3 now holds text instead of an image, so the run cannot read it.
    ASSERT_TRUE(writeText(file(3), "broken"));
    batchMode();
    EXPECT_FALSE(w.btnSaveGotoNextPage->isEnabled());
    EXPECT_FALSE(w.btnCancle->isEnabled());
    EXPECT_FALSE(w.FrameDrop->isEnabled());
    EXPECT_FALSE(w.btnAddBlack->isEnabled());
    EXPECT_FALSE(w.btnSubBlack->isEnabled());

    // With no pages chosen, W does nothing: page 2 keeps its width of 20.
    chosenPages = std::nullopt;  // cancelled
    key(Qt::Key_W);
    EXPECT_EQ(widthsOf("A")[1], 20);

    const QByteArray first = bytes(file(1)), last = bytes(file(5));
    chosenPages = QList<int>{2, 3, 4};
    boxes->answers = {MsgAnswer::Ok};
    key(Qt::Key_W);  // 90 degrees right
    // Page 2 was 20 wide and 40 high, so turned right it is 40 by 20. Page 4's width of 40 becomes
    // its height.
    EXPECT_EQ(tu::tiffFacts(file(2)).width, 40u);
    EXPECT_EQ(tu::tiffFacts(file(2)).height, 20u);
    EXPECT_EQ(tu::tiffFacts(file(4)).height, 40u);
    EXPECT_EQ(readText(file(3)), "broken");
    EXPECT_EQ(bytes(file(1)), first);
    EXPECT_EQ(bytes(file(5)), last);
    ASSERT_EQ(boxes->shown.size(), 1);
    // A single error box lists the pages that were left as they were. Pages 1 and 5, which were
    // not chosen, also keep their bytes.
    EXPECT_EQ(lastBox(), "旋转图像时失败 [错误-以下页未能处理，页文件保持原样：3]");
    EXPECT_EQ(boxes->shown.back().title, "错误");
    // The window ends the run on page 4, the last chosen page.
    EXPECT_EQ(shownPage(), "4");
    EXPECT_EQ(w.mCurPage, 4);

    // A clean-up command over the same pages keeps each page's resolution.
    boxes->shown.clear();
    chosenPages = QList<int>{4};
    click(w.btnAddContrast);
    EXPECT_EQ(tu::tiffFacts(file(4)).xres, 300.f);
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_EQ(boxes->waitDepth, 0);
}

TEST_F(ImageProcessCommands, TextStepsWarnOnGreyPagesAndWorkOnTheKeptBase)
{
    frmImageProcess& w = open({60});
    // On a grey page, answering No to the warning leaves the text level at 0 and keeps no base
    // image.
    boxes->answers = {MsgAnswer::No};
    click(w.btnAddBlack);
    EXPECT_EQ(lastBox(), "该功能只支持黑白图像！是否继续操作？");
    EXPECT_EQ(w.mTextLevel, 0);
    EXPECT_FALSE(w.ImagSF.hasImage());

    // A 60 by 40 bitonal page with one set bar 20 wide and 2 high, so no warning is shown.
    imaging::PixPtr bin = imaging::adopt(pixCreate(60, 40, 1));
    pixRasterop(bin.get(), 20, 10, 20, 2, PIX_SET, nullptr, 0, 0);
    pixSetResolution(bin.get(), 300, 300);
    replacePage(1, imaging::Image(std::move(bin)));
    boxes->shown.clear();
    // The steps run 180, 190, 200 from a base level of 170; the lighter step then brings it back
    // to 190.
    click(w.btnAddBlack);
    click(w.btnAddBlack);
    click(w.btnAddBlack);
    EXPECT_EQ(w.mTextLevel, 200);
    click(w.btnSubBlack);
    EXPECT_EQ(w.mTextLevel, 190);
    EXPECT_TRUE(boxes->shown.isEmpty());
    // Save-and-next drops the base: the next step starts again at 170.
    boxes->answers = {MsgAnswer::Ok};  // the only page is the last one
    // F saves and moves on. Because page 1 is the last page, an extra box appears, which Ok
    // answers.
    key(Qt::Key_F);
    EXPECT_FALSE(w.ImagSF.hasImage());
    click(w.btnAddBlack);
    EXPECT_EQ(w.mTextLevel, 180);
}

TEST_F(ImageProcessCommands, BlobAndLineRemovalAskFirst)
{
    frmImageProcess& w = open({60, 70});
    // Answering No leaves the grey page at 8 bits.
    boxes->answers = {MsgAnswer::No};
    blobSide = 1;
    click(w.btnBlobRemoval);
    EXPECT_EQ(w.Img.BitsPerPixel(), 8);

    // Even with Yes, cancelling the side choice stops the removal.
    blobSide = std::nullopt;  // the side dialog cancelled
    boxes->answers = {MsgAnswer::Yes};
    click(w.btnBlobRemoval);
    EXPECT_EQ(w.Img.BitsPerPixel(), 8);

    blobSide = 0;
    boxes->answers = {MsgAnswer::Yes};
    click(w.btnBlobRemoval);  // Yes: the grey page comes back bitonal
    EXPECT_EQ(w.Img.BitsPerPixel(), 1);
    EXPECT_EQ(w.Img.DpiX(), 300);

    batchMode();
    chosenPages = QList<int>{2};
    boxes->shown.clear();
    // B runs line removal over the chosen page 2, and the window ends on that page.
    key(Qt::Key_B);  // line removal over page 2 (the page on show is bitonal now: no warning)
    EXPECT_EQ(tu::tiffFacts(file(2)).bps, 1);
    EXPECT_EQ(shownPage(), "2");
}

TEST_F(ImageProcessCommands, BandsCropAndEraseInImagePixels)
{
    frmImageProcess& w = open({10});
    replacePage(1, halves());
    ASSERT_EQ(onShow(), std::make_pair(200, 100));

    // Too small a band changes nothing.
    drag({10, 10}, {12, 40});
    EXPECT_EQ(onShow(), std::make_pair(200, 100));
    EXPECT_FALSE(w.Img.RubberBandOn());

    // Crop with the right button, reaching past the page edge: clipped.
    drag({150, 20}, {260, 70}, Qt::RightButton);
    EXPECT_EQ(onShow(), std::make_pair(50, 50));
    // H undoes the crop, so the later drags work on the full 200 by 100 page again.
    key(Qt::Key_H);

    // Erase without a sample: said, nothing changes.
    QTest::mouseClick(w.optDelete, Qt::LeftButton, {}, QPoint(6, w.optDelete->height() / 2));
    EXPECT_TRUE(w.btnChangeColor->isEnabled());
    boxes->answers = {MsgAnswer::Ok};
    // Without a sample, erasing shows one box and the black pixel at (130, 20) stays 0.
    drag({120, 10}, {140, 30});
    EXPECT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(grey(w.Img, 130, 20), 0);

    // A sample from the white half, kept in the program folder.
    click(w.btnChangeColor);
    EXPECT_TRUE(w.mPickSample);
    // While a sample is being picked, the band becomes the 20 by 20 sample instead of an edit, and
    // picking ends after one band.
    drag({10, 10}, {30, 30});
    EXPECT_FALSE(w.mPickSample);
    EXPECT_EQ(w.ImgReplace.PixelWidth(), 20);
    EXPECT_TRUE(QFile::exists(frmImageProcess::sampleFile()));
    EXPECT_EQ(onShow(), std::make_pair(200, 100));

    // Erase in the black half: exactly the band turns white.
    drag({120, 10}, {140, 30});
    // The erased band covers x 120 to 139 and y 10 to 29. The right and bottom edges are excluded,
    // as the black pixels at 140 and at row 30 show.
    EXPECT_EQ(grey(w.Img, 120, 10), 255);
    EXPECT_EQ(grey(w.Img, 139, 29), 255);
    EXPECT_EQ(grey(w.Img, 140, 29), 0);
    EXPECT_EQ(grey(w.Img, 139, 30), 0);
    EXPECT_EQ(grey(w.Img, 119, 10), 0);

    // The sample is found again by a new window.
    frmImageProcess again;
    // The new window loads the stored sample file when it is built.
    EXPECT_EQ(again.ImgReplace.PixelWidth(), 20);

    // In batch mode the band keeps working with the option chosen before.
    batchMode();
    // In batch mode the option and sample controls are disabled, but a band still erases with the
    // option chosen earlier.
    EXPECT_FALSE(w.optCur->isEnabled());
    EXPECT_FALSE(w.btnChangeColor->isEnabled());
    drag({150, 60}, {190, 90});
    EXPECT_EQ(grey(w.Img, 170, 75), 255);
}

TEST_F(ImageProcessCommands, ASampleThatCannotBeKeptIsLoggedAndStillUsed)
{
    frmImageProcess& w = open({10});
    replacePage(1, halves());
    // Creating a folder at the sample's path makes writing the sample file fail.
    ASSERT_TRUE(QDir().mkpath(frmImageProcess::sampleFile()));  // a folder where the file would go
    QTest::mouseClick(w.optDelete, Qt::LeftButton, {}, QPoint(6, w.optDelete->height() / 2));
    click(w.btnChangeColor);
    drag({10, 10}, {30, 30});
    EXPECT_TRUE(logText().contains("底色样本保存失败"));
    EXPECT_EQ(w.ImgReplace.PixelWidth(), 20);
    drag({120, 10}, {140, 30});
    // The sample was kept in memory, so the erase still turns the band white, and the failure is
    // only logged.
    EXPECT_EQ(grey(w.Img, 130, 20), 255);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ImageProcessCommands, EachCommandsResultIsWhatThePageFileHoldsAfterSaving)
{
    // A 1-bit page (stored losslessly) with text, a border strip and specks.
    const imaging::Image source(smallTextPage());
    struct Case {
        const char* name;
        // A pointer to a button member, so each case can click its button on whichever window is
        // open.
        QPushButton* frmImageProcess::*button;
        std::function<void(imaging::ImageControl&)> expected;
    };
    using C = qc::Correction;
    const auto corr = [](C c) { return [c](imaging::ImageControl& i) { qc::applyCorrection(i, c); }; };
    const Case cases[] = {
        {"left 90", &frmImageProcess::btnLeft90, corr(C::Left90)},
        {"right 90", &frmImageProcess::btnRight90, corr(C::Right90)},
        {"180", &frmImageProcess::btnRotate180, corr(C::Rotate180)},
        {"left 1", &frmImageProcess::btn1Rotate, corr(C::Left1)},
        {"right 1", &frmImageProcess::btnRotate1, corr(C::Right1)},
        {"brightness up", &frmImageProcess::btnAddBrightness, corr(C::AddBrightness)},
        {"brightness down", &frmImageProcess::btnSubBrightness, corr(C::SubBrightness)},
        {"contrast up", &frmImageProcess::btnAddContrast, corr(C::AddContrast)},
        {"contrast down", &frmImageProcess::btnSubContrast, corr(C::SubContrast)},
        {"deskew", &frmImageProcess::btnAutoDeskew, corr(C::Deskew)},
        {"border", &frmImageProcess::btnBackClear, corr(C::BlackBorder)},
        {"specks", &frmImageProcess::btnDespeckle, corr(C::Despeckle)},
        {"blobs, left quarter", &frmImageProcess::btnBlobRemoval, [](imaging::ImageControl& i) { qc::removeBlobs(i, 1); }},
        {"lines", &frmImageProcess::btnLineRemoval, [](imaging::ImageControl& i) { qc::removeLines(i); }},
        {"darker text", &frmImageProcess::btnAddBlack,
         [](imaging::ImageControl& i) {
             // Each text step starts from a fresh base at level 0, matching a window in which no
             // step has run yet.
             imaging::ImageControl base;
             int16_t level = 0;
             qc::textStep(i, base, level, true);
         }},
        {"lighter text", &frmImageProcess::btnSubBlack,
         [](imaging::ImageControl& i) {
             imaging::ImageControl base;
             int16_t level = 0;
             qc::textStep(i, base, level, false);
         }},
    };
    // Side 1 matches the expected removeBlobs(i, 1) call in the blob case.
    blobSide = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes document A so that each case opens fresh pages.
        DeleteDocumentEx("A");
        open({10, 20});
        replacePage(1, source);
        const QByteArray second = bytes(file(2));
        click(win.get()->*c.button);
        key(Qt::Key_F);
        // If a box appeared, its text is printed with the failure.
        EXPECT_TRUE(boxes->shown.isEmpty()) << (boxes->shown.isEmpty() ? "" : lastBox().toStdString());

        // The expected image comes from applying the same correction directly to the source. The
        // actual image is read back from page 1's saved file.
        imaging::ImageControl want, got;
        want.setPicture(source);
        c.expected(want);
        got.setImageFile(file(1));
        ASSERT_EQ(got.ImagError(), 0);
        EXPECT_EQ(got.PixelWidth(), want.PixelWidth());
        EXPECT_EQ(got.PixelHeight(), want.PixelHeight());
        // pixEqual sets same to nonzero only if both images have the same pixels.
        l_int32 same = 0;
        pixEqual(got.Picture().pix(), want.Picture().pix(), &same);
        EXPECT_TRUE(same);
        EXPECT_EQ(got.DpiX(), 300);
        // Page 2 is left as it was, and F has moved the window to it.
        EXPECT_EQ(bytes(file(2)), second);
        EXPECT_EQ(shownPage(), "2");
    }
}
