// The quality-check window: opening, paging and keys, save and undo, the
// page-file commands and the Doc.dat each leaves.
#include "../../bench/sample_pages.h"
#include "imageview/image_process_fixture.h"
#include "support/real_boxes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>

#include <QRadioButton>
#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;

namespace {
class ImageProcessWindow : public ImageProcessFixture {};
}  // namespace

TEST_F(ImageProcessWindow, OpensOnAReadableDocumentOnly)
{
    makeDocument("A", {10, 20});
    struct Case {
        const char* name;
        QString root, doc;
    };
    const Case cases[] = {{"no batch", "", "A"}, {"name leaving the batch", app().RootPath, "../B1/A"},
                          {"no such document", app().RootPath, "Z"}};
    const QString root = app().RootPath;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app().RootPath = c.root;
        boxes->shown.clear();
        frmImageProcess w;
        boxes->answers = {MsgAnswer::Ok};
        EXPECT_FALSE(w.InitForm(c.doc));
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_TRUE(boxes->shown[0].text.startsWith("初始化文档图像批量处理窗体时失败 [错误-"));
        EXPECT_FALSE(w.btnSaveGotoNextPage->isEnabled());
        EXPECT_FALSE(w.btnDeletePage->isEnabled());
    }
    app().RootPath = root;
    frmImageProcess& w = open({10, 20, 30});
    EXPECT_EQ(w.windowTitle(), "修改和质检[快捷键：删除页=Delete]");
    EXPECT_EQ(w.txtDocName->text(), "A");
    EXPECT_EQ(w.lblPageCount->text(), "总页数：3");
    EXPECT_EQ(shownPage(), "1");
    EXPECT_EQ(onShow().first, 10);
    EXPECT_FALSE(w.btnPrePage->isEnabled());
    EXPECT_TRUE(w.btnNextPage->isEnabled());
    EXPECT_TRUE(w.optCur->isChecked());
    EXPECT_FALSE(w.btnChangeColor->isEnabled());
    EXPECT_FALSE(w.IsProcessSuccess);
}

TEST_F(ImageProcessWindow, PagesByButtonsKeysAndThePageField)
{
    frmImageProcess& w = open({10, 20, 30, 40, 50});
    boxes->answers = {MsgAnswer::Ok};
    key(Qt::Key_Comma);
    EXPECT_EQ(lastBox(), "当前页已经是第一页！");
    EXPECT_EQ(boxes->shown.back().title, "提醒");

    // "3" typed without Enter, then Next: page 4.
    w.txtCurPage->setFocus();
    w.txtCurPage->selectAll();
    QTest::keyClicks(w.txtCurPage, "3");
    click(w.btnNextPage);
    EXPECT_EQ(shownPage(), "4");
    EXPECT_EQ(onShow().first, 40);
    key(Qt::Key_Period);
    EXPECT_EQ(onShow().first, 50);
    EXPECT_TRUE(w.btnNextPage->isEnabled());  // Next does not update the paging buttons
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    click(w.btnNextPage);
    EXPECT_EQ(lastBox(), "当前页已经是最后一页！");
    key(Qt::Key_Period);
    EXPECT_EQ(lastBox(), "当前页已经是最后一页！");
    click(w.btnPrePage);
    EXPECT_EQ(shownPage(), "4");

    struct Typed {
        const char* text;
        const char* box;  // nullptr: no box
        int width;        // the page on show afterwards
    };
    const Typed typed[] = {{"abc", "输入的不是有效页数!", 40}, {"   ", nullptr, 40}, {"9", "输入的不是有效页数!", 40},
                           {"0", "输入的不是有效页数!", 40},   {" 2 ", nullptr, 20}, {"2.5", nullptr, 20}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        boxes->shown.clear();
        w.txtCurPage->setFocus();
        w.txtCurPage->setText(t.text);
        if (t.box) boxes->answers = {MsgAnswer::Ok};
        QTest::keyClick(w.txtCurPage, Qt::Key_Return);
        EXPECT_EQ(lastBox(), t.box ? QString(t.box) : QString());
        if (t.box) { EXPECT_EQ(boxes->shown.back().title, "ImageView"); }
        EXPECT_EQ(onShow().first, t.width);
    }
    EXPECT_EQ(w.mCurPage, 2);
    EXPECT_TRUE(w.btnPrePage->isEnabled());

    // Beyond the count by Next, also from a number too large to hold.
    for (const char* text : {"7", "1e400", "99999999999999999999"}) {
        boxes->shown.clear();
        w.txtCurPage->setText(text);
        boxes->answers = {MsgAnswer::Ok};
        click(w.btnNextPage);
        EXPECT_EQ(lastBox(), "输入的不是有效页数!") << text;
        EXPECT_EQ(w.mCurPage, 2);
    }
    w.txtCurPage->setText("1e400");
    boxes->answers = {MsgAnswer::Ok};
    QTest::keyClick(w.txtCurPage, Qt::Key_Return);
    EXPECT_EQ(lastBox(), "输入的不是有效页数!");
    EXPECT_EQ(w.mCurPage, 2);
}

// What is typed into the page field stays there: the command letters and
// the paging keys act only with the focus elsewhere.
TEST_F(ImageProcessWindow, KeysTypedIntoThePageFieldStayThere)
{
    frmImageProcess& w = open({10, 20, 30});
    const QByteArray firstFile = bytes(file(1));
    QApplication::setActiveWindow(&w);
    w.txtCurPage->setFocus();
    w.txtCurPage->end(false);
    QTest::keyClicks(w.txtCurPage, ".cqwfh,");
    EXPECT_EQ(w.txtCurPage->text(), "1.cqwfh,");
    QTest::keyClick(w.txtCurPage, Qt::Key_Home);
    QTest::keyClick(w.txtCurPage, Qt::Key_Delete);
    EXPECT_EQ(w.txtCurPage->text(), ".cqwfh,");
    EXPECT_EQ(w.mCurPage, 1);
    EXPECT_EQ(onShow(), std::make_pair(10, 40));  // neither turned nor deskewed
    EXPECT_EQ(bytes(file(1)), firstFile);          // nor saved
    EXPECT_EQ(w.mDocument.PageCount(), 3);
    EXPECT_TRUE(boxes->shown.isEmpty());
    // Enter still reads the field; with the focus on the page the keys are commands.
    w.txtCurPage->selectAll();
    QTest::keyClicks(w.txtCurPage, "2");
    QTest::keyClick(w.txtCurPage, Qt::Key_Return);
    EXPECT_EQ(onShow(), std::make_pair(20, 40));
    w.Img.setFocus();
    key(Qt::Key_Period);
    EXPECT_EQ(shownPage(), "3");
    key(Qt::Key_Q);
    EXPECT_EQ(onShow(), std::make_pair(40, 30));
}

TEST_F(ImageProcessWindow, SaveAndNextWritesTheCorrectedPageAndUndoReloads)
{
    frmImageProcess& w = open({10, 20});
    key(Qt::Key_Q);  // 90 degrees left: 10 x 40 becomes 40 x 10
    EXPECT_EQ(onShow(), std::make_pair(40, 10));
    key(Qt::Key_H);
    EXPECT_EQ(onShow(), std::make_pair(10, 40));

    key(Qt::Key_Q);
    key(Qt::Key_F);
    EXPECT_EQ(imaging::testutil::tiffFacts(file(1)).width, 40u);
    EXPECT_EQ(imaging::testutil::tiffFacts(file(1)).xres, 300.f);
    EXPECT_EQ(shownPage(), "2");
    boxes->answers = {MsgAnswer::Ok};
    click(w.btnSaveGotoNextPage);
    EXPECT_EQ(lastBox(), "已经是最后一页!");
    EXPECT_EQ(shownPage(), "2");
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{40, 20}));
}

// F on a colour page the operator only looked at: the file keeps its bytes
// (written again it would be encoded as JPEG once more) and the next page
// comes on show.
TEST_F(ImageProcessWindow, SaveAndNextLeavesAnUncorrectedPageAsItIs)
{
    frmImageProcess& w = open({10, 20});
    imaging::SaveSettings s;
    s.fileName = file(1);
    s.tiffCompression = imaging::SaveCode::TiffJpeg;
    ASSERT_EQ(imaging::saveImageFile(imaging::Image(bench::colourPage(3)), s), 0);
    click(w.btnNextPage);
    click(w.btnPrePage);  // the colour page anew
    ASSERT_EQ(w.Img.PixelWidth(), bench::kPageW);
    const QByteArray before = bytes(file(1));
    const QDateTime written = QFileInfo(file(1)).lastModified();
    key(Qt::Key_F);
    EXPECT_TRUE(bytes(file(1)) == before);
    EXPECT_EQ(QFileInfo(file(1)).lastModified(), written);
    EXPECT_EQ(shownPage(), "2");
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ImageProcessWindow, APageThatDoesNotLoadIsNeverWrittenOver)
{
    frmImageProcess& w = open({10, 20, 30});
    ASSERT_TRUE(writeText(file(2), "not an image"));
    boxes->answers = {MsgAnswer::Ok};
    click(w.btnNextPage);
    EXPECT_TRUE(lastBox().startsWith("显示图像时出错 [错误-"));
    EXPECT_FALSE(w.Img.hasImage());
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok};
    key(Qt::Key_F);
    EXPECT_EQ(lastBox(), "当前页图像没有读出，不能保存！");
    EXPECT_EQ(readText(file(2)), "not an image");
    EXPECT_EQ(shownPage(), "2");
}

// Another program writes the page on show anew (or removes it): F does not
// write the corrected page over that work, the operator is told; H shows the
// file as it now is, and its corrections are saved as usual.
TEST_F(ImageProcessWindow, APageAnotherProgramChangedIsNotWrittenOver)
{
    frmImageProcess& w = open({10, 20});
    const auto writePage = [](const QString& f, unsigned seed) {
        imaging::SaveSettings s;
        s.fileName = f;
        s.tiffCompression = imaging::SaveCode::TiffG4;
        return imaging::saveImageFile(imaging::Image(bench::textPage(seed)), s) == 0;
    };
    const QString replacement = path("replacement.tif");
    ASSERT_TRUE(writePage(replacement, 9));
    const struct {
        const char* name;
        const char* command;  // what the other program does to the page file $1
    } cases[] = {{"replaced", "cp \"%1\" \"$1.new\" && mv \"$1.new\" \"$1\""}, {"removed", "rm \"$1\""}};
    RealBoxes real;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writePage(file(1), 2));  // a realistic page, shown anew
        click(w.btnNextPage);
        click(w.btnPrePage);
        ASSERT_EQ(w.Img.PixelWidth(), bench::kPageW);
        ASSERT_EQ(QProcess::execute("/bin/sh", {"-c", QString::fromUtf8(c.command).replace("%1", replacement), "sh", file(1)}), 0);
        const QByteArray after = bytes(file(1));
        key(Qt::Key_Q);
        real.shown.clear();
        real.press(QMessageBox::Ok);
        key(Qt::Key_F);
        EXPECT_TRUE(real.done());
        EXPECT_EQ(real.shown.size(), 1);
        EXPECT_EQ(real.shown.value(0).text,
                  "当前页的图像文件在显示后已被其他程序修改或删除，未保存！请撤消所有处理，重新载入该页后再编辑。");
        EXPECT_TRUE(bytes(file(1)) == after);
        EXPECT_EQ(QFile::exists(file(1)), QString(c.name) != "removed");
        EXPECT_EQ(shownPage(), "1");
        EXPECT_EQ(w.Img.PixelWidth(), bench::kPageH);  // the correction stays on show
    }
    // H shows the file as it now is; its corrections are saved.
    ASSERT_TRUE(writePage(file(1), 2));
    click(w.btnNextPage);
    click(w.btnPrePage);
    ASSERT_TRUE(QFile::copy(replacement, file(1) + ".new"));
    ASSERT_TRUE(QFile::remove(file(1)) && QFile::rename(file(1) + ".new", file(1)));
    key(Qt::Key_H);
    key(Qt::Key_Q);
    real.shown.clear();
    key(Qt::Key_F);
    EXPECT_TRUE(real.shown.isEmpty());
    EXPECT_EQ(imaging::testutil::tiffFacts(file(1)).width, uint32_t(bench::kPageH));
    EXPECT_EQ(shownPage(), "2");
    // The last page stays on show once saved; it is saved again as often as asked.
    for (uint32_t width : {40u, 20u}) {
        key(Qt::Key_Q);
        real.shown.clear();
        real.press(QMessageBox::Ok);
        key(Qt::Key_F);
        EXPECT_TRUE(real.done());
        EXPECT_EQ(real.shown.value(0).text, "已经是最后一页!");
        EXPECT_EQ(imaging::testutil::tiffFacts(file(2)).width, width);
    }
}

TEST_F(ImageProcessWindow, DeleteShowsTheNeighbourAndSavesTheListBeforeTheFile)
{
    struct Case {
        int onShow;
        int shownAfter;  // width of the page shown after the delete
        std::vector<int> left;
    };
    const Case cases[] = {{3, 20, {10, 20}}, {1, 20, {20, 30}}, {2, 10, {10, 30}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onShow);
        DeleteDocumentEx("A");
        frmImageProcess& w = open({10, 20, 30});
        w.txtCurPage->setText(QString::number(c.onShow));
        QTest::keyClick(w.txtCurPage, Qt::Key_Return);
        const QString gone = file(c.onShow);
        boxes->answers = {MsgAnswer::Yes};
        click(w.btnDeletePage);
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].text, "确认删除当前选定的页?");
        EXPECT_EQ(boxes->shown[0].title, "删除页");
        EXPECT_EQ(widthsOf("A"), c.left);
        EXPECT_FALSE(QFile::exists(gone));
        EXPECT_EQ(onShow().first, c.shownAfter);
        EXPECT_EQ(w.lblPageCount->text(), "总页数：2");
    }
    // No keeps everything; one page refuses.
    boxes->answers = {MsgAnswer::No};
    click(win->btnDeletePage);
    EXPECT_EQ(widthsOf("A").size(), 2u);
    DeleteDocumentEx("A");
    open({10});
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    click(win->btnDeletePage);
    EXPECT_EQ(lastBox(), "只有一页，不能删除！");
    click(win->btnMergePage);
    EXPECT_EQ(lastBox(), "只有一页，不能合并！");
    EXPECT_EQ(widthsOf("A"), std::vector<int>{10});
}

TEST_F(ImageProcessWindow, MergeJoinsIntoTheLowerPagesFile)
{
    frmImageProcess& w = open({10, 20, 30});
    w.txtCurPage->setText("2");
    QTest::keyClick(w.txtCurPage, Qt::Key_Return);

    merge = std::nullopt;  // cancelled
    click(w.btnMergePage);
    EXPECT_EQ(askedPrev, file(1));
    EXPECT_EQ(askedNext, file(3));
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{10, 20, 30}));

    merge = frmImageProcess::MergeChoice{1, false};  // with the next page, side by side
    const QString third = file(3);
    click(w.btnMergePage);
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{10, 50}));
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_EQ(shownPage(), "2");
    EXPECT_EQ(onShow().first, 50);

    merge = frmImageProcess::MergeChoice{-1, true};  // with the previous page, above it
    const QString second = file(2);
    click(w.btnMergePage);
    Document d;
    ASSERT_TRUE(d.LoadDocument("A"));
    ASSERT_EQ(d.PageCount(), 1);
    EXPECT_EQ(d.GetPage(1), names[0]);
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(shownPage(), "1");
    EXPECT_EQ(onShow(), std::make_pair(50, 80));
    EXPECT_EQ(w.lblPageCount->text(), "总页数：1");
}

TEST_F(ImageProcessWindow, SplitPutsThePartsInThePagesPlace)
{
    frmImageProcess& w = open({30, 20, 10});
    w.txtCurPage->setText("1");
    QTest::keyClick(w.txtCurPage, Qt::Key_Return);
    key(Qt::Key_Period);
    const QString old = file(2);

    split = frmImageProcess::SplitChoice{3, 1};
    click(w.btnSplitPage);
    Document d;
    ASSERT_TRUE(d.LoadDocument("A"));
    ASSERT_EQ(d.PageCount(), 5);
    EXPECT_EQ(d.GetPage(1), names[0]);
    EXPECT_EQ(d.GetPage(5), names[2]);
    for (int i = 2; i <= 4; ++i) EXPECT_FALSE(names.contains(d.GetPage(i)));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_EQ(w.lblPageCount->text(), "总页数：5");
    EXPECT_EQ(w.mCurPage, 2);
    const std::vector<int> widths = widthsOf("A");
    EXPECT_EQ(widths.size(), 5u);
    EXPECT_EQ(widths[0], 30);
    EXPECT_EQ(widths[4], 10);
    for (int i = 1; i <= 3; ++i) EXPECT_GT(widths[size_t(i)], 0);
}

TEST_F(ImageProcessWindow, AFailedSplitPartChangesNothing)
{
    frmImageProcess& w = open({30, 4, 10});
    key(Qt::Key_Period);
    // A page 4 pixels wide cannot give 8 parts.
    split = frmImageProcess::SplitChoice{8, 1};
    const QStringList before = QDir(GetDocumentFolder("A")).entryList(QDir::Files);
    boxes->answers = {MsgAnswer::Ok};
    click(w.btnSplitPage);
    EXPECT_EQ(lastBox(), "分割页时出错,错误：第1部分（共8部分）无法写入");  // said in Chinese
    EXPECT_EQ(boxes->shown.back().title, "错误");
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{30, 4, 10}));
    EXPECT_EQ(QDir(GetDocumentFolder("A")).entryList(QDir::Files), before);
}

TEST_F(ImageProcessWindow, LeavingAsksFirst)
{
    frmImageProcess& w = open({10});
    // The question is a real box: Cancel and Esc stay, OK and Enter leave.
    RealBoxes real;
    real.press(QMessageBox::Cancel).pressKey(Qt::Key_Escape);
    click(w.btnExit);
    click(w.btnExit);
    ASSERT_EQ(real.shown.size(), 2);
    EXPECT_EQ(real.shown[0].text, "确认退出图像处理界面？");
    EXPECT_EQ(real.shown[0].buttons.size(), 2);  // OK and Cancel
    EXPECT_TRUE(w.isVisible());
    real.press(QMessageBox::Ok);
    click(w.btnExit);
    EXPECT_FALSE(w.isVisible());
    w.show();
    real.pressKey(Qt::Key_Return);
    click(w.btnExit);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(real.done());
}

TEST_F(ImageProcessWindow, TheCommandsOpenTheirDialogs)
{
    realDialogs = true;
    frmImageProcess& w = open({30, 20, 10});

    // Split page 1 into two side-by-side parts.
    onDialog([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "frmSplitNum");
        child<QRadioButton>(d, "opt_1")->setChecked(true);
        child<QLineEdit>(d, "txtSplitNum")->setText("2");
        child<QPushButton>(d, "btnOK")->click();
    });
    click(w.btnSplitPage);
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{15, 15, 20, 10}));  // the two halves of 30

    // Merge them again, side by side.
    onDialog([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "frmMergeSetting");
        child<QRadioButton>(d, "optType_1")->setChecked(true);
        child<QPushButton>(d, "btnOpNext")->click();
    });
    click(w.btnMergePage);
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{30, 20, 10}));  // the page as it was

    // A run over pages 2 and 3.
    QTest::mouseClick(w.opIPType[1], Qt::LeftButton, {}, QPoint(6, w.opIPType[1]->height() / 2));
    onDialog([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "frmPageArea");
        child<QPushButton>(d, "btnNoSelect")->click();
        child<QLineEdit>(d, "txtStartIndex")->setText("2");
        child<QLineEdit>(d, "txtEndIndex")->setText("3");
        child<QPushButton>(d, "btnSetting")->click();
        child<QPushButton>(d, "btnOK")->click();
    });
    key(Qt::Key_W);
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{30, 40, 40}));
    EXPECT_EQ(shownPage(), "3");

    // The close box of the binding-hole dialog changes nothing.
    onDialog([](QWidget* d) {
        EXPECT_EQ(d->objectName(), "frmBlobRemoval");
        d->close();
    });
    boxes->answers = {MsgAnswer::Yes};  // go on with a grey page
    key(Qt::Key_V);
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{30, 40, 40}));
    EXPECT_EQ(boxes->shown.size(), 1);  // the warning for a grey page only
}
