// The cut-out editor: bands pasted onto the canvas, trims, turns, clear,
// undo, the keys, and the atomic save over the page file.
#include "imageview/frm_image_edit.h"
#include "page_fixture.h"
#include "qc_pages.h"
#include "support/real_boxes.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kavo;
using namespace kavo::test;

namespace {

class ImageEdit : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        imaging::Image black = imaging::Image::blank(300, 200, 8, 0);
        black.setResolution(300, 300);
        doc = makeDocumentOf(QStringLiteral("D1"), {black});
        file = GetPageImagePath(QStringLiteral("D1"), doc->GetPage(1));
    }
    static void band(frmImageEdit& ed, QPoint from, QPoint to)
    {
        ed.ImagXpress1_MouseDown(from);
        ed.ImagXpress1_MouseMove((from + to) / 2);
        ed.ImagXpress1_MouseMove(to);
        ed.ImagXpress1_MouseUp(to);
    }
    static uint32_t result(frmImageEdit& ed, int x, int y) { return ed.Xpress2->PixelColor(x, y); }
    DocumentPtr doc;
    QString file;
};

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

TEST_F(ImageEdit, LoadsTheSourceAndABlankCanvasThatCannotBeSaved)
{
    frmImageEdit ed;
    ed.LoadFile(file);
    ed.show();
    EXPECT_TRUE(ed.windowTitle().startsWith(QStringLiteral("抠图处理[快捷键： w-去除顶部")));
    EXPECT_EQ(ed.Xpress2->PixelWidth(), 300);
    EXPECT_EQ(ed.Xpress2->BitsPerPixel(), 8);
    EXPECT_EQ(result(ed, 10, 10), kWhite);
    const QByteArray before = bytes(file);
    boxes->answers = {MsgAnswer::Ok};
    QTest::keyClick(&ed, Qt::Key_Return);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("空白页不能保存！"));
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("提醒"));
    EXPECT_TRUE(ed.isVisible());
    EXPECT_EQ(bytes(file), before);

    frmImageEdit missing;
    boxes->answers = {MsgAnswer::Ok};
    missing.LoadFile(path("nowhere.tif"));
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("加载图像时出错!"));
    EXPECT_FALSE(missing.Xpress2->hasImage());
    // Keys on an empty editor do nothing harmful; a trim says there is no page.
    boxes->answers = {MsgAnswer::Ok};
    missing.show();
    for (Qt::Key key : {Qt::Key_A, Qt::Key_N, Qt::Key_Semicolon, Qt::Key_Delete}) QTest::keyClick(&missing, key);
    EXPECT_FALSE(missing.Xpress2->hasImage());
    EXPECT_TRUE(missing.isVisible());
}

TEST_F(ImageEdit, BandsAreClippedOnEverySideAndAccumulate)
{
    frmImageEdit ed;
    ed.LoadFile(file);
    band(ed, {250, 150}, {400, 300});  // past the right and bottom edges
    EXPECT_EQ(result(ed, 250, 150), 0u);
    EXPECT_EQ(result(ed, 249, 150), kWhite);
    EXPECT_EQ(result(ed, 299, 199), 0u);
    EXPECT_EQ(result(ed, 249, 150), kWhite);
    band(ed, {40, 30}, {-50, -20});  // dragged up-left past the left and top edges
    EXPECT_EQ(result(ed, 0, 0), 0u);
    EXPECT_EQ(result(ed, 39, 29), 0u);
    EXPECT_EQ(result(ed, 40, 29), kWhite);
    EXPECT_EQ(result(ed, 39, 30), kWhite);
    EXPECT_EQ(ed.resultTag, QStringLiteral("OK"));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ImageEdit, AClickWithoutABandPastesNothing)
{
    frmImageEdit ed;
    ed.LoadFile(file);
    ed.ImagXpress1_MouseUp({20, 20});  // no press before
    band(ed, {20, 20}, {20, 20});      // a click
    band(ed, {400, 10}, {500, 90});    // wholly outside the page
    EXPECT_EQ(ed.resultTag, QString());
    EXPECT_EQ(result(ed, 20, 20), kWhite);
    boxes->answers = {MsgAnswer::Ok};
    ed.btnSave_Click();
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("空白页不能保存！"));
}

TEST_F(ImageEdit, TrimsReplaceTheResultAndAreRefusedBelowOnePixel)
{
    frmImageEdit ed;
    ed.LoadFile(file);
    ed.show();
    band(ed, {0, 0}, {10, 10});
    for (int i = 0; i < 3; ++i) QTest::keyClick(&ed, Qt::Key_A);
    QTest::keyClick(ed.findChild<QPushButton*>(QStringLiteral("btnUndo")), Qt::Key_W, Qt::ShiftModifier);
    EXPECT_EQ(ed.ImagXpress1->PixelWidth(), 255);
    EXPECT_EQ(ed.ImagXpress1->PixelHeight(), 185);
    EXPECT_EQ(ed.Xpress2->PixelWidth(), 255);
    EXPECT_EQ(result(ed, 100, 100), 0u);  // the trimmed source, not the canvas with one piece
    EXPECT_EQ(ed.resultTag, QStringLiteral("OK"));

    ed.CropImage(0, 0, 200, 0);
    boxes->answers = {MsgAnswer::Ok};
    ed.CropImage(0, 0, 55, 0);  // would leave no column
    ASSERT_FALSE(boxes->shown.isEmpty());
    EXPECT_TRUE(boxes->shown.last().text.startsWith(QStringLiteral("去黑边出错,错误：")));
    EXPECT_EQ(ed.ImagXpress1->PixelWidth(), 55);
}

TEST_F(ImageEdit, TurnsClearAndUndo)
{
    frmImageEdit ed;
    ed.LoadFile(file);
    ed.show();
    QTest::keyClick(&ed, Qt::Key_Semicolon);
    EXPECT_EQ(ed.ImagXpress1->PixelWidth(), 200);
    EXPECT_EQ(ed.Xpress2->PixelWidth(), 300);  // the result keeps its size
    QTest::keyClick(&ed, Qt::Key_Apostrophe);
    QTest::keyClick(&ed, Qt::Key_Slash);
    EXPECT_EQ(ed.ImagXpress1->PixelWidth(), 300);

    band(ed, {0, 0}, {50, 50});
    ed.btnUndo_Click();
    EXPECT_EQ(result(ed, 10, 10), kWhite);
    EXPECT_EQ(ed.resultTag, QStringLiteral("OK"));  // undo leaves the marker

    QTest::keyClick(&ed, Qt::Key_D);
    QTest::keyClick(&ed, Qt::Key_Delete);
    EXPECT_EQ(ed.resultTag, QString());
    EXPECT_EQ(ed.Xpress2->PixelWidth(), 300);  // the canvas made at loading
    EXPECT_EQ(result(ed, 10, 10), kWhite);
}

TEST_F(ImageEdit, SaveWritesTheResultOverThePageFile)
{
    frmImageEdit ed;
    ed.LoadFile(file);
    band(ed, {100, 50}, {199, 149});
    QTimer::singleShot(0, &ed, [&ed] { QTest::keyClick(&ed, Qt::Key_Enter); });
    EXPECT_EQ(ed.exec(), QDialog::Accepted);
    EXPECT_TRUE(ed.SaveEditImageSuccess);
    const imaging::Image saved = load(file);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.width(), 300);
    EXPECT_EQ(saved.bitsPerPixel(), 8);
    EXPECT_EQ(saved.dpiX(), 300);
    const auto f = imaging::testutil::tiffFacts(file);
    EXPECT_EQ(f.compression, COMPRESSION_JPEG);
    uint32_t c = 0;
    imaging::pixelColor(saved, 150, 100, c);
    EXPECT_LT(c & 0xFF, 40u);
    imaging::pixelColor(saved, 20, 20, c);
    EXPECT_GT(c & 0xFF, 215u);
    EXPECT_EQ(QDir(GetDocumentFolder(QStringLiteral("D1"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(ImageEdit, AFailedSaveKeepsTheOldPageAndTheWindowOpen)
{
    const QString noisy = writePage(QStringLiteral("D1"), noisyPage(400, 400, 8));
    const QString noisyFile = GetPageImagePath(QStringLiteral("D1"), noisy);
    frmImageEdit ed;
    ed.LoadFile(noisyFile);
    ed.show();
    QTest::keyClick(&ed, Qt::Key_N);
    ASSERT_EQ(ed.resultTag, QStringLiteral("OK"));
    const QByteArray before = bytes(noisyFile);
    {
        FileSizeLimit limit(4096);
        boxes->answers = {MsgAnswer::Ok};
        ed.btnSave_Click();
    }
    EXPECT_FALSE(ed.SaveEditImageSuccess);
    EXPECT_TRUE(ed.isVisible());
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("处理后的图像保存失败！"));
    EXPECT_EQ(bytes(noisyFile), before);
    EXPECT_TRUE(logText().contains(QStringLiteral("frmImageEdit-SaveImageEx2-")));
    // Saving again once the disk has room works.
    ed.btnSave_Click();
    EXPECT_TRUE(ed.SaveEditImageSuccess);
    EXPECT_NE(bytes(noisyFile), before);
}

// Another program writes the page anew while the editor is open: Enter does
// not write the cut-out over that work; the operator is told, the window
// stays, and Esc leaves it as the other program left it.
TEST_F(ImageEdit, APageAnotherProgramWroteAnewIsNotWrittenOver)
{
    imaging::Image text(smallTextPage());
    text.setResolution(300, 300);
    const QString page = GetPageImagePath(QStringLiteral("D1"), writePage(QStringLiteral("D1"), text));
    const QString other = path("other.tif");
    {
        imaging::SaveSettings s;
        s.fileName = other;
        s.tiffCompression = imaging::SaveCode::TiffG4;
        ASSERT_EQ(imaging::saveImageFile(imaging::Image(smallTextPage()), s), 0);
    }
    RealBoxes real;
    boxes = nullptr;
    frmImageEdit ed;
    ed.LoadFile(page);
    ed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    ASSERT_EQ(QProcess::execute("/bin/sh", {"-c", "cat \"$1\" > \"$2\"", "sh", other, page}), 0);
    const QByteArray after = bytes(page);
    QTest::keyClick(ed.ImagXpress1, Qt::Key_N);  // the whole source as the result
    real.press(QMessageBox::Ok);
    QTest::keyClick(ed.ImagXpress1, Qt::Key_Return);
    EXPECT_TRUE(real.done());
    EXPECT_EQ(real.shown.size(), 1);
    EXPECT_EQ(real.shown.value(0).text,
              QStringLiteral("当前页的图像文件在显示后已被其他程序修改或删除，未保存！请撤消所有处理，重新载入该页后再编辑。"));
    EXPECT_FALSE(ed.SaveEditImageSuccess);
    EXPECT_TRUE(ed.isVisible());
    EXPECT_TRUE(bytes(page) == after);
    QTest::keyClick(ed.ImagXpress1, Qt::Key_Escape);
    EXPECT_FALSE(ed.isVisible());
    EXPECT_TRUE(bytes(page) == after);
}

TEST_F(ImageEdit, EscAndTheCloseBoxLeaveWithoutWriting)
{
    const QByteArray before = bytes(file);
    frmImageEdit ed;
    ed.LoadFile(file);
    band(ed, {0, 0}, {50, 50});
    QTimer::singleShot(0, &ed, [&ed] { QTest::keyClick(&ed, Qt::Key_Escape); });
    EXPECT_EQ(ed.exec(), QDialog::Rejected);
    EXPECT_FALSE(ed.SaveEditImageSuccess);

    frmImageEdit closed;
    closed.LoadFile(file);
    band(closed, {0, 0}, {50, 50});
    QTimer::singleShot(0, &closed, [&closed] { closed.close(); });
    EXPECT_EQ(closed.exec(), QDialog::Rejected);
    EXPECT_FALSE(closed.SaveEditImageSuccess);
    EXPECT_EQ(bytes(file), before);
}

TEST_F(ImageEdit, TheMouseDragsABandOnTheSource)
{
    frmImageEdit ed;
    ed.LoadFile(file);
    ed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    imaging::ImageViewer& source = *ed.ImagXpress1;
    const QPoint from = source.imageToWidget(QPointF(100, 50)).toPoint();
    const QPoint to = source.imageToWidget(QPointF(200, 150)).toPoint();
    QTest::mousePress(&source, Qt::LeftButton, {}, from);
    QTest::mouseMove(&source, to);
    QTest::mouseRelease(&source, Qt::LeftButton, {}, to);
    EXPECT_EQ(ed.resultTag, QStringLiteral("OK"));
    // The piece lands where the band lay on the source, give or take a
    // screen pixel of the fitted view.
    EXPECT_EQ(result(ed, 150, 100), 0u);
    EXPECT_EQ(result(ed, 20, 20), kWhite);
    EXPECT_EQ(result(ed, 250, 180), kWhite);
}

TEST_F(ImageEdit, ABitonalResultIsWrittenAsG4WithTheSourcesResolution)
{
    imaging::Image black = imaging::Image::blank(200, 100, 1, 0);
    black.setResolution(200, 200);
    const QString bitonal = GetPageImagePath(QStringLiteral("D1"), writePage(QStringLiteral("D1"), black));
    frmImageEdit ed;
    ed.LoadFile(bitonal);
    band(ed, {0, 0}, {20, 20});
    ed.btnSave_Click();
    ASSERT_TRUE(ed.SaveEditImageSuccess);
    const auto f = imaging::testutil::tiffFacts(bitonal);
    EXPECT_EQ(f.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(f.bps, 1);
    const imaging::Image saved = load(bitonal);
    EXPECT_EQ(saved.dpiX(), 200);
    uint32_t c = 1;
    imaging::pixelColor(saved, 10, 10, c);
    EXPECT_EQ(c, 0u);
    imaging::pixelColor(saved, 100, 50, c);
    EXPECT_EQ(c, kWhite);
}

// What lands on the canvas decides whether Save writes: a band that puts
// nothing on the canvas (dragged on the turned source beyond the canvas),
// or a canvas blank again after undo, is refused with "空白页不能保存！" and
// the page file stays as it was; a band across the canvas edge saves the
// part that landed. Real keys, a real mouse drag and the box's real button.
TEST_F(ImageEdit, ABlankCanvasIsNeverSavedOverThePage)
{
    // A 1-bit text page of 900 x 1200; turned a quarter it is 1200 x 900.
    imaging::Image text(smallTextPage());
    text.setResolution(300, 300);
    const QString page = GetPageImagePath(QStringLiteral("D1"), writePage(QStringLiteral("D1"), text));
    struct Case {
        const char* name;
        QRect band;  // on the turned source, in image pixels
        bool undo;   // undo the paste before saving
        bool saved;
    } cases[] = {
        {"beyond the canvas", QRect(QPoint(950, 100), QPoint(1150, 800)), false, false},
        {"undone", QRect(QPoint(100, 100), QPoint(700, 800)), true, false},
        {"across the canvas edge", QRect(QPoint(600, 100), QPoint(1100, 800)), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = bytes(page);
        RealBoxes real;
        boxes = nullptr;
        if (!c.saved) real.press(QMessageBox::Ok);
        frmImageEdit ed;
        ed.LoadFile(page);
        ed.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
        QTest::keyClick(&ed, Qt::Key_Semicolon);
        imaging::ImageViewer& source = *ed.ImagXpress1;
        ASSERT_EQ(source.PixelWidth(), 1200);
        const auto at = [&source](QPoint p) { return source.imageToWidget(QPointF(p)).toPoint(); };
        QTest::mousePress(&source, Qt::LeftButton, {}, at(c.band.topLeft()));
        QTest::mouseMove(&source, at(c.band.center()));
        QTest::mouseMove(&source, at(c.band.bottomRight()));
        QTest::mouseRelease(&source, Qt::LeftButton, {}, at(c.band.bottomRight()));
        if (c.undo) QTest::mouseClick(ed.findChild<QPushButton*>(QStringLiteral("btnUndo")), Qt::LeftButton);
        QTest::keyClick(ed.ImagXpress1, Qt::Key_Return);
        EXPECT_TRUE(real.done());
        EXPECT_EQ(ed.SaveEditImageSuccess, c.saved);
        if (!c.saved) {
            ASSERT_EQ(real.shown.size(), 1);
            EXPECT_EQ(real.shown[0].text, QStringLiteral("空白页不能保存！"));
            EXPECT_EQ(bytes(page), before);
            EXPECT_TRUE(ed.isVisible());
            continue;
        }
        EXPECT_TRUE(real.shown.isEmpty());
        const imaging::Image saved = load(page);
        ASSERT_EQ(QSize(saved.width(), saved.height()), QSize(900, 1200));
        // Ink of the turned page within the part of the band on the canvas
        // (less a pixel of the fitted view's rounding), none outside it.
        int inside = 0, outside = 0;
        for (int y = 0; y < 1200; y += 3)
            for (int x = 0; x < 900; x += 3) {
                uint32_t v = 0xFFFFFF;
                imaging::pixelColor(saved, x, y, v);
                if (v != 0) continue;
                if (c.band.adjusted(-2, -2, 2, 2).contains(x, y))
                    ++inside;
                else
                    ++outside;
            }
        EXPECT_GT(inside, 100);
        EXPECT_EQ(outside, 0);
    }
}
