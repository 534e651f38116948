// Split, merge, margins and the two editors through ImageView's members:
// the document, its page files and Doc.dat afterwards, and the faults that
// must leave them as they were.
#include "imageview/frm_adjust_value_margin.h"
#include "imageview/frm_image_edit.h"
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_split_num.h"
#include "ops_view_fixture.h"
#include "qc_pages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

// Adds helpers that queue scripted answers for the split and merge dialogs. Each helper must be
// called before the view member that shows that dialog. Later, script.done() confirms the queued
// steps were used.
class ViewStructure : public OpsViewFixture {
protected:
    // The part count is entered as text, so the refusal test can try "0" and "-2". When stacked is
    // false, the dialog's default layout is kept, and these tests treat that layout as side by
    // side.
    void splitInto(const QString& parts, bool stacked)
    {
        script.then<frmSplitNum>([parts, stacked](frmSplitNum& d) {
            d.txtSplitNum->setText(parts);
            if (stacked) d.opt_0->setChecked(true);
            d.btnOK_Click();
        });
    }
    // optType_0 is the up-down join and optType_1 the side-by-side one. The Pre button joins with
    // the previous page and the Next button with the following page.
    void mergeWith(bool previous, bool upDown)
    {
        script.then<frmMergeSetting>([previous, upDown](frmMergeSetting& d) {
            (upDown ? d.optType_0 : d.optType_1)->setChecked(true);
            if (previous)
                d.btnOpPre_Click();
            else
                d.btnOpNext_Click();
        });
    }
    // Counts the entries in the page combo box, which must follow every split or merge.
    int pageBoxCount() const { return ops().cboPage->count(); }
    const OpsView& ops() const { return static_cast<const OpsView&>(*view); }
};

}  // namespace

// The expected widths show five pages 101 to 105 pixels wide, with page 3 on show. Splitting it in
// two gives pages 51 and 52 wide in its place. Page 3's old file is removed, and the view stays on
// page 3, now the left half.
TEST_F(ViewStructure, SplitOfPageThreeIntoTwoSideBySide)
{
    open(5, 1, 3);
    // The path is taken before the split so the test can check that this file is gone afterwards.
    const QString oldFile = GetPageImagePath(QStringLiteral("D"), view->Document()->GetPage(3));
    splitInto(QStringLiteral("2"), false);
    view->IO_SplitPage();
    EXPECT_TRUE(script.done());
    // Page 3 is 103 pixels wide: the halves are 51 and 52 pixels, the whole page.
    EXPECT_EQ(widthsOf(QStringLiteral("D")), (std::vector<int>{101, 102, 51, 52, 104, 105}));
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_EQ(view->PageCount(), 6);
    EXPECT_EQ(pageBoxCount(), 6);
    EXPECT_EQ(view->currentPage(), 3);
    EXPECT_EQ(selected().PixelWidth(), 51);
}

// A resize of the view (a window resized, a panel switched) leaves the page
// on show: it is split as before.
TEST_F(ViewStructure, SplitAfterAResizeOfTheView)
{
    open(5, 1, 3);
    // The view is resized before the split. The assert confirms the first viewer still holds page
    // 3 (Tag "3"), so the split works on the same page.
    view->resize(700, 500);
    ASSERT_EQ(view->ImgView(0)->Tag, QStringLiteral("3"));
    splitInto(QStringLiteral("2"), false);
    view->IO_SplitPage();
    EXPECT_TRUE(script.done());
    // A split after a resize must not raise any message box.
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_EQ(widthsOf(QStringLiteral("D")), (std::vector<int>{101, 102, 51, 52, 104, 105}));
}

// A page split into strips and merged again is the page it was: its size
// and every pixel, for pages of odd and even sizes, in both directions.
TEST_F(ViewStructure, SplitThenMergeGivesBackThePage)
{
    // Odd sizes such as 897 x 1197 in five parts give strips of unequal size. The merges must
    // still rebuild the page exactly.
    struct Case {
        int width, height;
        bool stacked;
        int parts;
    } cases[] = {{900, 1200, false, 2}, {899, 1199, true, 2}, {899, 1199, false, 3}, {900, 1200, true, 4},
                 {897, 1197, true, 5}};
    const imaging::PixPtr text = smallTextPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.stacked ? " 上下 " : " 左右 ") << c.parts);
        // The document folder is deleted so that each case starts from a fresh document.
        FolderDelete(GetDocumentFolder(QStringLiteral("D")));
        BOX* box = boxCreate(0, 0, c.width, c.height);
        // Cuts a region the size of the case from the text page, so the pixels are not uniform and
        // the merges can misplace them visibly.
        imaging::Image page(imaging::adopt(pixClipRectangle(text.get(), box, nullptr)));
        boxDestroy(&box);
        page.setResolution(300, 300);
        // The test page sits between two plain pages and is opened as page 2. The split parts then
        // lie between neighbours that the merges must leave untouched.
        openPages({plainPage(120, 80, 1, 0xFFFFFF), page, plainPage(130, 80, 1, 0xFFFFFF)}, 2);
        splitInto(QString::number(c.parts), c.stacked);
        view->IO_SplitPage();
        ASSERT_EQ(view->PageCount(), 2 + c.parts);
        // Each merge joins the current page with the next one, in the split's direction. So parts
        // - 1 merges rebuild one page.
        for (int i = 1; i < c.parts; ++i) {
            mergeWith(false, c.stacked);
            view->IO_MergePage();
        }
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(boxes->shown.isEmpty());
        ASSERT_EQ(view->PageCount(), 3);
        // The result is read back from page 2's file, not from the viewer, so this checks what was
        // written.
        const imaging::Image back = load(GetPageImagePath(QStringLiteral("D"), view->Document()->GetPage(2)));
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(QSize(back.width(), back.height()), QSize(c.width, c.height));
        l_int32 same = 0;
        // pixEqual sets same to non-zero only when the sizes and every pixel match.
        pixEqual(back.pix(), page.pix(), &same);
        EXPECT_TRUE(same);
    }
}

TEST_F(ViewStructure, SplitCancelledOrWithoutPartsChangesNothing)
{
    open(3, 1, 2);
    const auto before = folderState();
    // Three refused attempts follow: Cancel, then zero parts, then a negative count. None of them
    // may touch the files, the page count or raise a box.
    script.then<frmSplitNum>([](frmSplitNum& d) { d.btnCancle_Click(); });
    view->IO_SplitPage();
    splitInto(QStringLiteral("0"), true);
    view->IO_SplitPage();
    splitInto(QStringLiteral("-2"), true);
    view->IO_SplitPage();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(folderState(), before);
    EXPECT_EQ(view->PageCount(), 3);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ViewStructure, SplitIncludesTheUnsavedEditAndAFailedWriteChangesNothing)
{
    const QStringList names = openPages({plainPage(300, 200, 8, 0xFFFFFF)});
    // The rotation is unsaved: the file is still 300 x 200. The split must use the viewer's 200 x
    // 300 picture.
    view->IO_Rotate(90, false);  // unsaved: the viewer holds 200 x 300
    splitInto(QStringLiteral("3"), true);
    view->IO_SplitPage();
    ASSERT_EQ(view->PageCount(), 3);
    // 200 is the rotated width. 141: stacked thirds of 300 rows are 100 rows each.
    EXPECT_EQ(load(GetPageImagePath(QStringLiteral("D"), view->Document()->GetPage(1))).width(), 200);
    EXPECT_EQ(load(GetPageImagePath(QStringLiteral("D"), view->Document()->GetPage(3))).height(), 100);

    // A write that fails half-way: noisy pages whose parts do not fit.
    FolderDelete(GetDocumentFolder(QStringLiteral("D")));
    QList<imaging::Image> noisy;
    for (int i = 0; i < 2; ++i) {
        // The 8-bit pages are filled from a linear congruential sequence. The noise does not
        // compress, so the parts are far larger than the size limit.
        imaging::Image img = imaging::Image::blank(500, 500, 8, 0);
        uint32_t seed = 7 + i;
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x) {
                seed = seed * 1103515245u + 12345u;
                pixSetPixel(img.edit(), x, y, (seed >> 16) & 0xFF);
            }
        img.setResolution(300, 300);
        noisy << img;
    }
    openPages(noisy, 1);
    const auto before = folderState();
    splitInto(QStringLiteral("2"), false);
    {
        // The limit only lasts for this scope. Inside it, writing the parts fails partway, and the
        // scope ends before the checks run.
        FileSizeLimit limit(8192);
        // Answers the single error box that the failed split raises.
        boxes->answers = {MsgAnswer::Ok};
        view->IO_SplitPage();
    }
    ASSERT_FALSE(boxes->shown.isEmpty());
    EXPECT_TRUE(boxes->shown.last().text.startsWith(QStringLiteral("分割页时出错,错误：")));
    EXPECT_EQ(boxes->shown.last().title, QStringLiteral("错误"));
    // Even a half-written split must leave every file and Doc.dat byte for byte as they were, with
    // two pages.
    EXPECT_EQ(folderState(), before);
    EXPECT_EQ(view->PageCount(), 2);
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("ImgView-IO_SplitPage Err:")));
}

TEST_F(ViewStructure, MergeWithThePreviousOrTheNextPage)
{
    // Page 4 is on show. Merging up-down with the previous page puts page 3 (103 x 40) above it,
    // giving a 104-wide, 80-high page.
    open(5, 1, 4);
    mergeWith(true, true);
    view->IO_MergePage();
    // Page 3 (103 x 40) above page 4 (104 x 40): 104 x 80 in page 3's file.
    EXPECT_EQ(view->PageCount(), 4);
    EXPECT_EQ(view->currentPage(), 3);
    EXPECT_EQ(pageBoxCount(), 4);
    const imaging::Image merged = load(GetPageImagePath(QStringLiteral("D"), view->Document()->GetPage(3)));
    EXPECT_EQ(merged.width(), 104);
    EXPECT_EQ(merged.height(), 80);

    // The second merge is side by side with the next page: widths 104 + 105 = 209. It leaves three
    // pages.
    mergeWith(false, false);
    view->IO_MergePage();  // page 3 beside page 4 (old page 5)
    EXPECT_EQ(view->currentPage(), 3);
    EXPECT_EQ(view->PageCount(), 3);
    EXPECT_EQ(load(GetPageImagePath(QStringLiteral("D"), view->Document()->GetPage(3))).width(), 104 + 105);
    // The folder holds Doc.dat and one file per remaining page, so the merged-away files are gone.
    EXPECT_EQ(folderState().size(), 4);  // Doc.dat and three pages
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ViewStructure, MergeRefusalsAndFaults)
{
    // With a single page the merge is refused with a box before any dialog opens.
    // script.unexpected stays empty, which shows no dialog was shown.
    open(1);
    boxes->answers = {MsgAnswer::Ok};
    view->IO_MergePage();
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("只有一页，不能合并！"));
    EXPECT_TRUE(script.unexpected.isEmpty());

    FolderDelete(GetDocumentFolder(QStringLiteral("D")));
    open(3, 1, 1);
    // On the first page only the next page can be chosen; the close box cancels.
    script.then<frmMergeSetting>([](frmMergeSetting& d) {
        EXPECT_FALSE(d.btnOpPre->isEnabled());
        EXPECT_TRUE(d.btnOpNext->isEnabled());
        d.close();
    });
    const auto before = folderState();
    view->IO_MergePage();
    EXPECT_EQ(folderState(), before);

    // A merged page that cannot be written leaves everything as it was.
    const QStringList names = openPages({plainPage(400, 400, 24, 0x102030), plainPage(400, 400, 24, 0x302010)}, 2);
    // Both 400 x 400 colour pages are overwritten with noise and saved with LZW. The side-by-side
    // merge would then be an 800 x 400 page that cannot shrink to 60000 bytes.
    for (const QString& n : names) {
        // Noise, so that the merged page is large.
        imaging::Image img = load(file(n));
        uint32_t seed = 3;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                seed = seed * 1103515245u + 12345u;
                pixSetPixel(img.edit(), x, y, seed & 0xFFFFFF00u);
            }
        imaging::SaveSettings s;
        s.fileName = file(n);
        s.tiffCompression = imaging::SaveCode::TiffLzw;
        ASSERT_EQ(imaging::saveImageFile(img, s), 0);
    }
    // Reloads page 2 so the viewer holds the noisy files just written.
    view->LoadImage(QStringLiteral("D"), 2);
    const auto noisy = folderState();
    boxes->shown.clear();
    mergeWith(true, false);
    {
        // Inside this scope, writing the merged page fails. The files, Doc.dat and the page count
        // must stay as they were.
        FileSizeLimit limit(60000);
        boxes->answers = {MsgAnswer::Ok};
        view->IO_MergePage();
    }
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("保存合并页时失败，请重试！"));
    EXPECT_EQ(folderState(), noisy);
    EXPECT_EQ(view->PageCount(), 2);
}

TEST_F(ViewStructure, MarginsChangeTheViewerOnly)
{
    // Uses a black 100 x 140 page, so added margins show as white.
    const QStringList names = openPages({plainPage(100, 140, 8, 0x000000)});
    const QByteArray before = bytes(file(names[0]));
    script.then<frmAdjustValue_边距>([](frmAdjustValue_边距& d) {
        d.txtLeft->setText(QStringLiteral("50"));
        // Pressing View before OK applies the preview. The left margin of 50 widens the page to
        // 150: column 49 is white and column 50 is the first black one.
        d.btnView_Click();
        d.cmdOK_Click();
    });
    view->IO_Resize();
    EXPECT_EQ(selected().PixelWidth(), 150);
    EXPECT_EQ(selected().PixelColor(49, 0), 0xFFFFFFu);
    EXPECT_EQ(selected().PixelColor(50, 0), 0u);
    EXPECT_EQ(selected().DpiX(), 300);
    // The margin changes only the viewer; the page file keeps its bytes.
    EXPECT_EQ(bytes(file(names[0])), before);
    script.then<frmAdjustValue_边距>([](frmAdjustValue_边距& d) {
        d.txtTop->setText(QStringLiteral("10"));
        d.btnView_Click();
        // A previewed top margin followed by Cancel leaves the height at 140.
        d.cmdCancel_Click();
    });
    view->IO_Resize();
    EXPECT_EQ(selected().PixelHeight(), 140);
    EXPECT_TRUE(script.done());
}

TEST_F(ViewStructure, CutOutEditorSavesOverThePageAndTheViewReloads)
{
    const QStringList names = openPages({plainPage(300, 200, 8, 0x000000)});
    script.then<frmImageEdit>([](frmImageEdit& d) {
        // Dragging from (10,10) to (60,60) marks one piece. Saving keeps the 300-pixel width but
        // whitens the canvas outside that piece, as pixel (100,100) shows.
        d.ImagXpress1_MouseDown({10, 10});
        d.ImagXpress1_MouseUp({60, 60});
        d.btnSave_Click();
    });
    EXPECT_TRUE(view->IO_EditPage());
    const imaging::Image saved = load(file(names[0]));
    EXPECT_EQ(saved.width(), 300);
    uint32_t c = 0;
    imaging::pixelColor(saved, 100, 100, c);
    EXPECT_GT(int(c & 0xFF), 200);  // the canvas, white, outside the one piece
    EXPECT_GT(int(selected().PixelColor(100, 100) & 0xFF), 200);  // the view shows the new file
    const QByteArray after = bytes(file(names[0]));
    // Cancelling the editor still returns true, but the file keeps the bytes of the earlier save.
    script.then<frmImageEdit>([](frmImageEdit& d) { d.btnCancle_Click(); });
    EXPECT_TRUE(view->IO_EditPage());
    EXPECT_EQ(bytes(file(names[0])), after);
    EXPECT_TRUE(script.done());
}

TEST_F(ViewStructure, OutsideEditorStartsWithArgumentsAndTheViewReloads)
{
    const QStringList names = openPages({plainPage(300, 200, 8, 0x000000)});
    // An "editor" in a folder with a blank in its name: it rewrites the page it is given.
    QDir().mkpath(path("my tools"));
    const QString replacement = path("replacement.tif");
    {
        imaging::SaveSettings s;
        s.fileName = replacement;
        ASSERT_EQ(imaging::saveImageFile(plainPage(123, 45, 8, 0xFFFFFF), s), 0);
    }
    const QString editor = path("my tools/edit page");
    ASSERT_TRUE(writeText(editor, QStringLiteral("#!/bin/sh\ncp \"%1\" \"$1\"\n").arg(replacement)));
    QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(view->IO_ModifyPage(editor));
    // The program's run and the view's reload are waited for. The test polls up to 500 times, 10
    // ms apart, until the viewer shows the 123-wide page.
    for (int i = 0; i < 500 && selected().PixelWidth() != 123; ++i) QTest::qWait(10);
    EXPECT_EQ(load(file(names[0])).width(), 123);
    EXPECT_EQ(selected().PixelWidth(), 123);

    // A missing or not executable program is refused with the not-found box.
    for (const QString& program : {path("no such editor"), replacement}) {
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        EXPECT_FALSE(view->IO_ModifyPage(program));
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].text, QStringLiteral("调用PS编辑时出错！请检查电脑是否安装了Photoshop软件！"));
        EXPECT_EQ(boxes->shown[0].title, QStringLiteral("错误"));
    }
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("ImgView-IO_ModifyPage Err:")));
}
