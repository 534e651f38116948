// The page image operations through ImageView's members, in single mode (the
// selected viewer in memory) and in batch mode (chosen page files rewritten
// in place), with their dialogs answered as the operator would.
#include "imageview/frm_adjust_value.h"
#include "imageview/frm_blob_removal.h"
#include "imageview/frm_page_area.h"
#include "ops_view_fixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>


using namespace kavo;
using namespace kavo::test;

namespace {

class ViewOperations : public OpsViewFixture {
protected:
    // Chooses pages first..last in the page dialog and confirms.
    void choosePages(int first, int last)
    {
        script.then<frmPageArea>([first, last](frmPageArea& d) {
            d.txtStartIndex->setText(QString::number(first));
            d.txtEndIndex->setText(QString::number(last));
            d.btnSetting_Click();
            d.btnOK_Click();
        });
    }
    void chooseAllPages()
    {
        script.then<frmPageArea>([](frmPageArea& d) { d.btnOK_Click(); });
    }
    static imaging::Image skewedText(int dpi = 300)
    {
        imaging::Image img = imaging::Image::blank(400, 300, 1, 0xFFFFFF);
        for (int line = 0; line < 8; ++line) imaging::fillRect(img, QRect(40, 30 + line * 30, 300, 6), 0);
        img.setResolution(dpi, dpi);
        return img;
    }
};

}  // namespace

TEST_F(ViewOperations, SingleModeChangesTheViewerOnlyAndShowsTheWholePage)
{
    const QStringList names = openPages({plainPage(300, 200, 24, 0x000000)});
    const QByteArray before = bytes(file(names[0]));
    const uint32_t highlight = selected().BackColor;
    view->IO_Rotate(90, false);
    EXPECT_EQ(selected().PixelWidth(), 200);
    EXPECT_EQ(selected().PixelHeight(), 300);
    view->IO_Rotate(1, false);
    // A turn by one degree leaves white corners and the highlight as it was.
    EXPECT_EQ(selected().PixelColor(0, 0), 0xFFFFFFu);
    EXPECT_EQ(selected().BackColor, highlight);
    EXPECT_EQ(bytes(file(names[0])), before);
    EXPECT_TRUE(script.unexpected.isEmpty());
    EXPECT_EQ(selected().DpiX(), 300);

    // A band being drawn stops every operation before its dialog.
    ops().mBandStarted = true;
    view->IO_Rotate(90, true);
    view->IO_Brightness(false);
    view->IO_SplitPage();
    ops().mBandStarted = false;
    EXPECT_TRUE(script.unexpected.isEmpty());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ViewOperations, BatchRewritesExactlyTheChosenPages)
{
    const QStringList names = openPages({plainPage(120, 80, 8, 0x404040), plainPage(130, 80, 8, 0x404040),
                                         plainPage(140, 80, 1, 0), plainPage(150, 80, 24, 0x2050A0),
                                         plainPage(160, 80, 8, 0x404040)},
                                        1);
    const QString docDat = readText(GetDocDatPath(QStringLiteral("D")));
    const auto before = folderState();
    choosePages(2, 4);
    view->IO_Rotate(90, true);
    EXPECT_TRUE(script.done());
    // The bar shows the first and the last page at least (more at ten paints a second).
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first(), QStringLiteral("1/3"));
    EXPECT_EQ(progress.last(), QStringLiteral("3/3"));
    EXPECT_EQ(ops().ProBar->maximum(), 3);
    EXPECT_FALSE(ops().frameProccess->isVisible());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        const imaging::Image img = load(file(names[i]));
        const bool chosen = i >= 1 && i <= 3;
        EXPECT_EQ(img.width(), chosen ? 80 : 120 + 10 * i);
        EXPECT_EQ(img.dpiX(), 300);
        if (!chosen) {
            EXPECT_EQ(bytes(file(names[i])), before.value(names[i] + QStringLiteral(".tif")));
        }
    }
    EXPECT_EQ(load(file(names[2])).bitsPerPixel(), 1);
    EXPECT_EQ(load(file(names[3])).bitsPerPixel(), 24);
    EXPECT_EQ(readText(GetDocDatPath(QStringLiteral("D"))), docDat);
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_TRUE(boxes->shown.isEmpty());

    // A turn by one degree in batch mode: the corners of every page are white.
    chooseAllPages();
    view->IO_Rotate(1, true);
    for (int i : {0, 2, 3}) {
        uint32_t corner = 0;
        imaging::pixelColor(load(file(names[i])), 0, 0, corner);
        EXPECT_EQ(corner & 0xFF, 0xFFu) << i + 1;
    }
}

TEST_F(ViewOperations, BatchCancelledOrEmptyChoiceWritesNothing)
{
    openPages({plainPage(120, 80, 8, 0x404040), plainPage(130, 80, 8, 0x404040)});
    const auto before = folderState();
    script.then<frmPageArea>([](frmPageArea& d) { d.btnCancle_Click(); });
    view->IO_Despeckle(true);
    script.then<frmPageArea>([](frmPageArea& d) {
        d.btnNoSelect_Click();
        d.btnOK_Click();
    });
    view->IO_Despeckle(true);
    script.then<frmPageArea>([](frmPageArea& d) { d.close(); });
    view->IO_ToBW(true);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(folderState(), before);
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(boxes->waitDepth, 0);
}

TEST_F(ViewOperations, BindingHolesTakeOnlyBitonalPages)
{
    const QStringList names = openPages({plainPage(120, 80, 24, 0x808080), plainPage(130, 80, 1, 0xFFFFFF),
                                         plainPage(140, 80, 8, 0x808080)});
    // Single mode on a colour page: the position first, then the refusal.
    script.then<frmBlobRemoval>([](frmBlobRemoval& d) { d.btnOK_Click(); });
    boxes->answers = {MsgAnswer::Ok};
    view->IO_RemovalBlob(false);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("该功能只支持黑白图像!"));
    // Cancelling the position ends before the page dialog.
    script.then<frmBlobRemoval>([](frmBlobRemoval& d) { d.btnCancle_Click(); });
    view->IO_RemovalBlob(true);
    EXPECT_TRUE(script.unexpected.isEmpty());
    // Batch over all three: only the bitonal page is written; all count.
    QList<ino_t> inodes;
    for (const QString& n : names) inodes << inode(file(n));
    script.then<frmBlobRemoval>([](frmBlobRemoval& d) {
        d.optLocation[1]->setChecked(true);
        d.btnOK_Click();
    });
    chooseAllPages();
    view->IO_RemovalBlob(true);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(progress.last(), QStringLiteral("3/3"));  // skipped pages count
    EXPECT_EQ(inode(file(names[0])), inodes[0]);
    EXPECT_NE(inode(file(names[1])), inodes[1]);
    EXPECT_EQ(inode(file(names[2])), inodes[2]);
}

TEST_F(ViewOperations, AdjustmentValuesReachEveryPageAndTheViewer)
{
    const QStringList names = openPages({plainPage(120, 80, 8, 0x808080), plainPage(130, 80, 1, 0)});
    // Single mode: the dialog's value, as the preview showed it.
    script.then<frmAdjustValue>([](frmAdjustValue& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("调整亮度"));
        d.SValue->setValue(40);
        d.cmdOK_Click();
    });
    view->IO_Brightness(false);
    imaging::ImageControl expected;
    expected.sethDIB(plainPage(120, 80, 8, 0x808080));
    expected.ChangeBrightness(40);
    EXPECT_EQ(selected().PixelColor(10, 10), expected.PixelColor(10, 10));
    // Batch mode: the grey page is darkened, the 1-bit page is written as it was.
    script.then<frmAdjustValue>([](frmAdjustValue& d) {
        EXPECT_EQ(d.SValue->value(), 170);
        d.cmdOK_Click();
    });
    chooseAllPages();
    view->IO_AdjustFont(true);
    EXPECT_TRUE(script.done());
    uint32_t c = 0;
    imaging::pixelColor(load(file(names[0])), 10, 10, c);
    EXPECT_LT(int(c & 0xFF), 0x80 - 20);
    const imaging::Image bitonal = load(file(names[1]));
    EXPECT_EQ(bitonal.bitsPerPixel(), 1);
    EXPECT_TRUE(boxes->shown.isEmpty());
    // Cancelling the adjustment changes nothing and asks for no pages.
    const auto before = folderState();
    script.then<frmAdjustValue>([](frmAdjustValue& d) { d.close(); });
    view->IO_Background_Color(true);
    EXPECT_EQ(folderState(), before);
    EXPECT_TRUE(script.unexpected.isEmpty());
}

TEST_F(ViewOperations, ABatchSkipsADamagedPageAndNamesItAtTheEnd)
{
    const QStringList names = openPages({skewedText(), skewedText(), skewedText()});
    writeText(file(names[1]), QStringLiteral("damaged"));
    const QByteArray damaged = bytes(file(names[1]));
    chooseAllPages();
    boxes->answers = {MsgAnswer::Ok};
    view->IO_Deskew(true);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("自动去歪斜时失败 [错误-以下页未能处理，页文件保持原样：2]"));
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("修图"));
    EXPECT_EQ(bytes(file(names[1])), damaged);
    EXPECT_FALSE(load(file(names[2])).isNull());
    EXPECT_EQ(progress.last(), QStringLiteral("3/3"));
}

TEST_F(ViewOperations, BlackAndWhiteAndPaperSizes)
{
    imaging::Image small = plainPage(1600, 2300, 8, 0x000000);
    small.setResolution(200, 200);
    imaging::Image large = plainPage(2600, 3000, 8, 0x000000);
    const QStringList names = openPages({small, large});
    const float zoom = view->ZoomFactor();
    view->IO_ToBW(false);
    EXPECT_EQ(selected().BitsPerPixel(), 1);
    EXPECT_FLOAT_EQ(view->ZoomFactor(), zoom);
    view->IO_ChangeToA4(false);
    EXPECT_EQ(selected().PixelWidth(), 1654);
    EXPECT_EQ(selected().PixelHeight(), 2339);
    EXPECT_EQ(selected().PixelColor(27, 20), 0u);
    EXPECT_EQ(selected().PixelColor(26, 20), 0xFFFFFFu);
    // Batch: the page too large for A4 is refused, and written as it was.
    chooseAllPages();
    boxes->answers = {MsgAnswer::Ok};
    view->IO_ChangeToA4(true);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("当前图像尺寸超过A4，请通过剪切方式来处理！"));
    const imaging::Image first = load(file(names[0]));
    EXPECT_EQ(first.width(), 1654);
    EXPECT_EQ(first.bitsPerPixel(), 8);  // the file, not the unsaved viewer
    EXPECT_EQ(first.dpiX(), 200);
    EXPECT_EQ(load(file(names[1])).width(), 2600);
    chooseAllPages();
    view->IO_ToBW(true);
    EXPECT_EQ(load(file(names[0])).bitsPerPixel(), 1);
    EXPECT_EQ(load(file(names[1])).bitsPerPixel(), 1);
    EXPECT_EQ(view->SelectImageProString(), QStringLiteral("黑白  分辨率：200 X 200"));
}

TEST_F(ViewOperations, FailuresShowTheLeadTextWithTheOperationsIcon)
{
    // No document: the operation ends in its failure box, in either mode.
    script.then<frmAdjustValue>([](frmAdjustValue& d) { d.cmdOK_Click(); });
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    view->IO_AdjustFont(false);
    view->IO_Deskew(true);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(script.unexpected.isEmpty());
    ASSERT_EQ(boxes->shown.size(), 2);
    EXPECT_TRUE(boxes->shown[0].text.startsWith(QStringLiteral("调整字体颜色时失败 [错误-")));
    EXPECT_TRUE(boxes->shown[0].text.endsWith(u']'));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Information);
    EXPECT_TRUE(boxes->shown[1].text.startsWith(QStringLiteral("自动去歪斜时失败 [错误-")));
    EXPECT_EQ(boxes->shown[1].icon, MsgIcon::Critical);
    EXPECT_EQ(boxes->shown[1].title, QStringLiteral("修图"));
    EXPECT_EQ(boxes->waitDepth, 0);
    EXPECT_EQ(view->SelectImageProString(), QString());
}
