// The margin dialog: margin steps on the preview, the size label, its
// refusals, and its result members after OK, cancel and the close box.
#include "foundation/images_fixture.h"
#include "imageview/frm_adjust_value_margin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kavo;
using namespace kavo::test;

namespace {

class MarginDialog : public ImagesFixture {
protected:
    // A black page with white margins to follow where the content went.
    static imaging::Image blackPage(int w, int h, int dpi)
    {
        // An 8-bit page filled with 0, which reads back as black, so any white pixel found later
        // must be new margin.
        imaging::Image img = imaging::Image::blank(w, h, 8, 0);
        img.setResolution(dpi, dpi);
        return img;
    }
    // Sets the image before InitForm, the same order the close-box case uses before exec.
    void open(frmAdjustValue_边距& dlg, const imaging::Image& img)
    {
        dlg.Img->sethDIB(img);
        dlg.InitForm();
        dlg.show();
    }
    // Fills all four margin boxes and clicks btnView, which applies them to the preview image in
    // place; each click adds to the current preview.
    static void apply(frmAdjustValue_边距& dlg, const QString& l, const QString& r, const QString& t, const QString& b)
    {
        dlg.txtLeft->setText(l);
        dlg.txtRight->setText(r);
        dlg.txtTop->setText(t);
        dlg.txtBottom->setText(b);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btnView")), Qt::LeftButton);
    }
    // Returns the preview's packed colour at (x, y); kWhite is what a new margin pixel reads as.
    static uint32_t at(frmAdjustValue_边距& dlg, int x, int y) { return dlg.Img->PixelColor(x, y); }
};

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

TEST_F(MarginDialog, MarginsGrowThePreviewWhereAsked)
{
    struct Case {
        const char* name;
        QString l, r, t, b;
        QSize size;
        QPoint contentAt;  // where the old top-left pixel is now
    };
    // Each size is the page plus the margins: "left 50" gives 1000+50 = 1050 wide with the content
    // at x 50; an empty top box counts as 0; -20 on the left with 20 on the right keeps 1000 wide
    // but shifts the content 20 columns left; 12.5 and 13.5 give 1012 and 1414, so halves go to
    // the even neighbour.
    const Case cases[] = {
        {"left 50", QStringLiteral("50"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), {1050, 1400}, {50, 0}},
        {"right 30", QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("0"), QStringLiteral("0"), {1030, 1400}, {0, 0}},
        {"bottom 50", QStringLiteral("0"), QStringLiteral("0"), QStringLiteral(""), QStringLiteral("50"), {1000, 1450}, {0, 0}},
        {"left -20 right 20", QStringLiteral("-20"), QStringLiteral("20"), QStringLiteral("0"), QStringLiteral("0"), {1000, 1400}, {-20, 0}},
        {"12.5 and 13.5", QStringLiteral("12.5"), QStringLiteral("0"), QStringLiteral("13.5"), QStringLiteral("0"), {1012, 1414}, {12, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmAdjustValue_边距 dlg;
        open(dlg, blackPage(1000, 1400, 300));
        apply(dlg, c.l, c.r, c.t, c.b);
        EXPECT_EQ(dlg.Img->PixelWidth(), c.size.width());
        EXPECT_EQ(dlg.Img->PixelHeight(), c.size.height());
        EXPECT_EQ(dlg.Img->BitsPerPixel(), 8);
        EXPECT_EQ(dlg.Img->DpiX(), 300);
        const QPoint p = c.contentAt;
        // When the content moved right, the column just left of it must be white margin.
        if (p.x() > 0) {
            EXPECT_EQ(at(dlg, p.x() - 1, std::max(0, p.y())), kWhite);
        }
        if (p.y() > 0) {
            EXPECT_EQ(at(dlg, std::max(0, p.x()), p.y() - 1), kWhite);
        }
        // A negative offset is clamped to 0, since column 0 then holds what was column 20 and is
        // still black.
        EXPECT_EQ(at(dlg, std::max(0, p.x()), std::max(0, p.y())), 0u);
        // The far edge: new blank columns on the right when the content moved left.
        if (c.r != QStringLiteral("0")) {
            EXPECT_EQ(at(dlg, c.size.width() - 1, 0), kWhite);
        }
    }
}

TEST_F(MarginDialog, LabelShowsCentimetresOrPixelsWithoutResolution)
{
    frmAdjustValue_边距 dlg;
    open(dlg, blackPage(1000, 1400, 300));
    // Before any margin is applied, the label shows only its prefix with no size.
    EXPECT_EQ(dlg.lblImg厘米->text(), QStringLiteral("当前图像尺寸："));
    apply(dlg, QStringLiteral("50"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"));
    // 1050 px at 300 dpi is 1050 / 300 × 2.54 = 8.89 cm, and 1400 px is 11.8533… cm; the height is
    // printed unrounded.
    EXPECT_EQ(dlg.lblImg厘米->text(), QStringLiteral("当前图像尺寸（厘米）：宽8.89 X 高11.8533333333333"));
    // Applying again adds the margin again.
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btnView")), Qt::LeftButton);
    // The second click adds 50 more to the already widened preview: 1050 + 50 = 1100.
    EXPECT_EQ(dlg.Img->PixelWidth(), 1100);

    frmAdjustValue_边距 noDpi;
    // A resolution of 0 makes the label fall back to pixels; 140 rows plus a 10-row top margin
    // give 150.
    open(noDpi, blackPage(100, 140, 0));
    apply(noDpi, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("0"));
    EXPECT_EQ(noDpi.Img->PixelHeight(), 150);
    EXPECT_EQ(noDpi.lblImg厘米->text(), QStringLiteral("当前图像尺寸（像素）：宽100 X 高150"));
}

TEST_F(MarginDialog, RefusalsLeaveThePreviewAsItWas)
{
    struct Case {
        const char* name;
        QString l, r, t, b;
        QString box;
    };
    const QString range = QStringLiteral("当前调整值超出合理范围，请重新输入！");
    // "all zero" mixes 0, an empty box and the non-number "x", all counted as zero; a -20 shrink
    // alone, -100/+100 across a 100-wide page and -140/+300 across a 140-high page are out of
    // range; 40000 overflows.
    const Case cases[] = {
        {"all zero", QStringLiteral("0"), QStringLiteral(""), QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("调整值不能全为0！")},
        {"left -20 alone", QStringLiteral("-20"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), range},
        {"takes the whole width", QStringLiteral("-100"), QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("0"), range},
        {"takes the whole height", QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("-140"), QStringLiteral("300"), range},
        {"beyond 16 bits", QStringLiteral("40000"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
         QStringLiteral("清除选择/剪取的内容,错误：溢出")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->shown.clear();
        frmAdjustValue_边距 dlg;
        open(dlg, blackPage(100, 140, 200));
        // Each refusal shows exactly one box, so one Ok answer per case is enough.
        boxes->answers = {MsgAnswer::Ok};
        apply(dlg, c.l, c.r, c.t, c.b);
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].text, c.box);
        // After every refusal the preview keeps its 100 × 140 size.
        EXPECT_EQ(dlg.Img->PixelWidth(), 100);
        EXPECT_EQ(dlg.Img->PixelHeight(), 140);
    }
}

TEST_F(MarginDialog, ResultMembersAfterOkCancelAndCloseBox)
{
    frmAdjustValue_边距 kept;
    open(kept, blackPage(100, 140, 200));
    apply(kept, QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"));
    QTest::mouseClick(kept.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    // OK sets bAdjustted and copies the preview, 110 wide and still 200 dpi, into AdjusttedHDIB.
    EXPECT_TRUE(kept.bAdjustted);
    EXPECT_EQ(kept.AdjusttedHDIB.width(), 110);
    EXPECT_EQ(kept.AdjusttedHDIB.dpiX(), 200);
    // ClearTmpImageControl empties only the preview; the result image keeps its width.
    kept.ClearTmpImageControl();
    EXPECT_FALSE(kept.Img->hasImage());
    EXPECT_EQ(kept.AdjusttedHDIB.width(), 110);

    frmAdjustValue_边距 cancelled;
    open(cancelled, blackPage(100, 140, 200));
    apply(cancelled, QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"));
    // Escape leaves bAdjustted false and AdjusttedHDIB null even though a margin was applied.
    QTest::keyClick(&cancelled, Qt::Key_Escape);
    EXPECT_FALSE(cancelled.bAdjustted);
    EXPECT_TRUE(cancelled.AdjusttedHDIB.isNull());

    frmAdjustValue_边距 closed;
    closed.Img->sethDIB(blackPage(100, 140, 200));
    closed.InitForm();
    // exec blocks, so the close is queued on the event loop to run once the dialog is up; the
    // close box ends it as Rejected.
    QTimer::singleShot(0, &closed, [&closed] { closed.close(); });
    EXPECT_EQ(closed.exec(), QDialog::Rejected);
    EXPECT_FALSE(closed.bAdjustted);
}
