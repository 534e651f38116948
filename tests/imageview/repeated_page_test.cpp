// A Doc.dat that names one page file twice (P1$P2$P1$): deleting, splitting
// or merging one entry keeps the file the other entry still names, and a
// batch operation works on such a file once.
#include "imageview/frm_image_process.h"
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_page_area.h"
#include "imageview/frm_split_num.h"
#include "ops_view_fixture.h"
#include "support/real_boxes.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>

using namespace kavo;
using namespace kavo::test;

namespace {

class RepeatedPage : public OpsViewFixture {
protected:
    // Page files P1, P2, ... (101, 102, ... pixels wide) and a Doc.dat that
    // lists them in this order, by number (1 for P1), some more than once.
    void listPages(const std::vector<int>& order)
    {
        std::vector<int> widths;
        for (int k = 1; k <= *std::max_element(order.begin(), order.end()); ++k) widths.push_back(100 + k);
        names = makeDocument(QStringLiteral("D"), widths);
        Document d;
        ASSERT_TRUE(d.CreateDocument(QStringLiteral("D")));
        for (int k : order) ASSERT_TRUE(d.AddPage(names[k - 1]));
        ASSERT_TRUE(d.SaveDocument());
    }
    QString docDat() const { return readText(GetDocDatPath(QStringLiteral("D"))); }
    QString listed(const std::vector<int>& order) const
    {
        QString s;
        for (int k : order) s += names[k - 1] + u'$';
        return s;
    }
    static void clickIn(QWidget* dialog, const char* button)
    {
        auto* b = dialog->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_TRUE(b) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    QStringList names;
};

}  // namespace

// The Delete key on the page view and the real Yes button: the entry goes,
// its file stays while another entry names it, and goes with the last one.
TEST_F(RepeatedPage, DeleteInThePageViewKeepsAFileTheListStillNames)
{
    listPages({1, 2, 1});
    view->LoadImage(QStringLiteral("D"), 3);
    RealBoxes real;
    boxes = nullptr;
    real.press(QMessageBox::Yes);
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_TRUE(real.done());
    ASSERT_EQ(real.shown.size(), 1);
    EXPECT_EQ(real.shown[0].text, QStringLiteral("确认删除第【3】页?"));
    EXPECT_EQ(docDat(), listed({1, 2}));
    EXPECT_EQ(widthsOf(QStringLiteral("D")), (std::vector<int>{101, 102}));
    view->SelectPage(1);
    EXPECT_EQ(shown(0), 1);

    // The last entry of P1 takes its file with it.
    real.press(QMessageBox::Yes);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(docDat(), listed({2}));
    EXPECT_FALSE(QFile::exists(GetPageImagePath(QStringLiteral("D"), names[0])));
}

// The quality-check window's delete button and the real Yes button.
TEST_F(RepeatedPage, DeleteInTheQualityCheckWindowKeepsAFileTheListStillNames)
{
    listPages({1, 2, 1});
    frmImageProcess win;
    ASSERT_TRUE(win.InitForm(QStringLiteral("D")));
    win.show();
    type(win.txtCurPage, QStringLiteral("3"));
    QTest::keyClick(win.txtCurPage, Qt::Key_Return);
    RealBoxes real;
    boxes = nullptr;
    real.press(QMessageBox::Yes);
    QTest::mouseClick(win.btnDeletePage, Qt::LeftButton);
    EXPECT_TRUE(real.done());
    EXPECT_EQ(docDat(), listed({1, 2}));
    EXPECT_EQ(widthsOf(QStringLiteral("D")), (std::vector<int>{101, 102}));
    // Page 1 still shows (no "显示图像时出错" box: it would fail the test).
    type(win.txtCurPage, QStringLiteral("1"));
    QTest::keyClick(win.txtCurPage, Qt::Key_Return);
    EXPECT_EQ(win.Img.PixelWidth(), 101);
}

// Splitting one entry of a page named twice: the parts take its place, and
// the other entry keeps the file.
TEST_F(RepeatedPage, SplitKeepsTheFileOfTheOtherEntry)
{
    listPages({1, 2, 3, 1});
    view->LoadImage(QStringLiteral("D"), 1);
    script.then<frmSplitNum>([this](frmSplitNum& d) {
        QTest::mouseClick(d.opt_1, Qt::LeftButton);
        type(d.txtSplitNum, QStringLiteral("2"));
        clickIn(&d, "btnOK");
    });
    view->IO_SplitPage();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_EQ(widthsOf(QStringLiteral("D")), (std::vector<int>{50, 51, 102, 103, 101}));
    view->SelectPage(5);
    EXPECT_EQ(shown(0), 1);
}

// Merging with an entry of a page named twice: the absorbed entry leaves
// the list, the file stays for the other entry.
TEST_F(RepeatedPage, MergeKeepsTheFileOfTheOtherEntry)
{
    listPages({1, 2, 1});
    view->LoadImage(QStringLiteral("D"), 2);
    script.then<frmMergeSetting>([](frmMergeSetting& d) {
        QTest::mouseClick(d.optType_1, Qt::LeftButton);
        QTest::mouseClick(d.btnOpNext, Qt::LeftButton);
    });
    view->IO_MergePage();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_EQ(docDat(), listed({1, 2}));
    EXPECT_EQ(widthsOf(QStringLiteral("D")), (std::vector<int>{101, 102 + 101}));
}

// A quarter turn over every page turns a file named twice once, also when
// its second entry comes long after the first one was written.
TEST_F(RepeatedPage, ABatchTurnsAFileNamedTwiceOnce)
{
    listPages({1, 2, 3, 4, 5, 6, 7, 8, 1});
    view->LoadImage(QStringLiteral("D"), 1);
    script.then<frmPageArea>([this](frmPageArea& d) {
        type(d.txtStartIndex, QStringLiteral("1"));
        type(d.txtEndIndex, QStringLiteral("9"));
        clickIn(&d, "btnSetting");
        clickIn(&d, "btnOK");
    });
    view->IO_Rotate(90, true);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(boxes->shown.isEmpty());
    // Every page 40 pixels wide now: each file turned a quarter, P1 too.
    EXPECT_EQ(widthsOf(QStringLiteral("D")), std::vector<int>(9, 40));
    for (int k = 0; k < 8; ++k) {
        const auto f = imaging::testutil::tiffFacts(GetPageImagePath(QStringLiteral("D"), names[k]));
        EXPECT_EQ(int(f.height), 101 + k);
    }
}
