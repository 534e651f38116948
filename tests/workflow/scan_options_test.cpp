// The scan options as the operator sets them in the workspace (clicks on the
// check boxes of the scan panel) against the pages the next run stores.
#include "scan_main_fixture.h"
#include "../scanning/scanned_sheets.h"

#include "foundation/core/paths.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/image_control.h"
#include "scanning/scan_view.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace kavo::test {
namespace {

class ScanOptionsTest : public ScanMainTest {
protected:
    std::unique_ptr<FrmScanMain> openShown()
    {
        auto w = open(9);
        w->ScanView1->lblCurrentScannerName[1]->setText(QStringLiteral("feeder"));
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    // A click on the box when it does not show the wanted state.
    static void set(QCheckBox* box, bool wanted)
    {
        if (box->isChecked() != wanted) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_EQ(box->isChecked(), wanted) << box->text().toStdString();
    }
    imaging::Image stored(const QString& doc, int index) const
    {
        kavo::Document d;
        d.LoadDocument(doc);
        imaging::ImageControl c;
        c.setImageFile(GetPageImagePath(doc, d.GetPage(index)));
        return c.Picture();
    }
    static bool darkAt(const imaging::Image& img, int x, int y)
    {
        imaging::PixPtr grey = imaging::adopt(pixConvertTo8(img.pix(), 0));
        l_uint32 v = 255;
        pixGetPixel(grey.get(), x, y, &v);
        return v < 100;
    }
    static double skewOf(const imaging::Image& img)
    {
        const auto skew = imaging::cleanup::MeasureSkew(img.pix());
        return skew ? std::abs(skew->angle) : 0;
    }
};

// A page on which an option's processing cannot be done (a spread too narrow
// to split) is stored as scanned, and the status line says which page of the
// run that is; pages whose processing goes through (a tiny or a blank page
// deskewed and cleared of its border) are stored processed without a word.
TEST_F(ScanOptionsTest, APageWhoseProcessingFailsIsStoredAsScannedAndTheStatusSaysSo)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    const QString root = app().RootPath;
    const struct {
        int width, height, level;
        bool border, deskew, split;
        QSize first;  // the first stored page
        int pages;
        const char* status;
    } cases[] = {
        {3, 40, 255, false, false, true, {3, 40}, 3, "本次扫描的第1页扫描时处理失败，已按扫描原样保存，请检查该页。"},
        {60, 40, 255, true, true, false, {60, 40}, 2, ""},
        {sheets::kWidth, sheets::kHeight, 250, true, true, false, {sheets::kWidth, sheets::kHeight}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        app().RootPath = root;
        ASSERT_TRUE(QDir(docFolder(QStringLiteral("E1"))).removeRecursively());
        auto w = openShown();
        ScanView& v = *w->ScanView1;
        set(v.chkBackClear, c.border);
        set(v.chkAutoDeskew, c.deskew);
        set(v.chkSplitPage, c.split);
        feeder->pages = {fakePage(c.width, c.height, 8, 150, c.level), scannedSheet(1, 8)};
        feeder->read = 0;
        QTest::mouseClick(v.btnScanNewDoc, Qt::LeftButton);
        kavo::Document d;
        ASSERT_TRUE(d.LoadDocument(QStringLiteral("E1")));
        ASSERT_EQ(d.PageCount(), c.pages);
        const imaging::Image first = stored(QStringLiteral("E1"), 1);
        EXPECT_EQ(QSize(first.width(), first.height()), c.first);
        EXPECT_EQ(v.lblScanStatus->text(), QString::fromUtf8(c.status));
        EXPECT_TRUE(boxes->shown.isEmpty());
        w->tlMain_ButtonClick(QStringLiteral("Exit"));
    }
}

}  // namespace
}  // namespace kavo::test
