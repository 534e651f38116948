// Moving, dropping, inserting, appending and deleting pages, and the
// Doc.dat each leaves.
#include "view_fixture.h"

#include <QFileInfo>
#include <QTest>

namespace kavo::test {
namespace {

using Membership = ViewFixture;

// Turns a brace list into the vector type docPages() returns, so EXPECT_EQ can compare them.
std::vector<int> seq(std::initializer_list<int> v) { return v; }

TEST_F(Membership, MovePageReordersSavesAndSelects)
{
    // The expected order and selected position come straight from the cases; equal current and
    // before values leave the order as it was, and viewer 0 must show the page at the selected
    // position of the new order.
    struct Case {
        int current, before;
        std::vector<int> order;
        int selected;
    } cases[] = {
        {2, 3, seq({1, 3, 2, 4, 5}), 2},
        {5, 2, seq({1, 5, 2, 3, 4}), 1},
        {1, 4, seq({2, 3, 1, 4, 5}), 3},
        {3, 3, seq({1, 2, 3, 4, 5}), 2},
        {1, 1, seq({1, 2, 3, 4, 5}), 1},
    };
    for (const Case& c : cases) {
        // Each case builds a fresh five-page document "D" and removes its folder afterwards, so no
        // case sees another's Doc.dat.
        makeDoc(5);
        view->LoadImage(QStringLiteral("D"), int16_t(c.current));
        view->MovePage(int16_t(c.before));
        EXPECT_EQ(docPages(), c.order) << c.current << " before " << c.before;
        EXPECT_EQ(view->SelectedPageNum().toInt(), c.selected) << c.current << " before " << c.before;
        EXPECT_EQ(shown(0), c.order[size_t(c.selected - 1)]);
        QDir(GetDocumentFolder(QStringLiteral("D"))).removeRecursively();
    }
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Membership, MovePageOutsideTheDocumentIsRefused)
{
    open(5, 1, 2);
    // 0, -1 and 6 all lie outside pages 1 to 5; each is refused with a box naming that number, and
    // the order is left unchanged.
    for (int bad : {0, -1, 6}) {
        boxes->answers = {MsgAnswer::Ok};
        view->MovePage(int16_t(bad));
        ASSERT_FALSE(boxes->shown.isEmpty());
        EXPECT_EQ(boxes->shown.last().text, QStringLiteral("移动第%1页图片出错.").arg(bad));
        EXPECT_EQ(docPages(), seq({1, 2, 3, 4, 5}));
    }
}

// With chkMovePage checked, a left-button move of 200 twips on both axes does not start a drag,
// but 201 on one axis does.
TEST_F(Membership, PageDragStartsBeyondTwoHundredTwipsWithTheLeftButton)
{
    open(4, 4);
    view->chkMovePage->setChecked(true);
    view->setMouseOpType(5);
    view->ImgView_MouseDown(1, 1, 0, 1000, 1000);
    view->ImgView_MouseMove(1, 1, 0, 1200, 1200);
    EXPECT_EQ(view->dragged, nullptr);
    view->ImgView_MouseMove(1, 1, 0, 1201, 1000);
    EXPECT_EQ(view->dragged, view->ImgView(1));
    view->ImgView_MouseUp(1, 1, 0, 1201, 1000);
    // Clears the drag by hand so the right-button check that follows starts from nothing.
    view->dragged = nullptr;
    view->ImgView_MouseDown(1, 2, 0, 1000, 1000);
    view->ImgView_MouseMove(1, 2, 0, 3000, 3000);
    // A right-button move of 2000 twips starts no page drag, and its release leaves no band in
    // progress.
    EXPECT_EQ(view->dragged, nullptr);
    view->ImgView_MouseUp(1, 2, 0, 3000, 3000);
    EXPECT_FALSE(view->bandInProgress());
}

TEST_F(Membership, DropMovesTheDraggedPageBeforeTheTarget)
{
    open(9, 4, 5);
    // In the group of pages 5 to 8, viewer 0 holds page 5 and viewer 3 page 8, so page 5 moves to
    // just before page 8.
    view->ImgView_DragDrop(3, view->ImgView(0));  // page 5 before page 8
    EXPECT_EQ(docPages(), seq({1, 2, 3, 4, 6, 7, 5, 8, 9}));
    // The selection keeps position 5, which now holds page 6, while the moved page 5 sits in
    // viewer 2.
    EXPECT_EQ(view->SelectedPageNum().toInt(), 5);
    EXPECT_EQ(shown(0), 6);
    EXPECT_EQ(shown(2), 5);
    EXPECT_TRUE(boxes->shown.isEmpty());
    view->ImgView_DragDrop(2, view->ImgView(2));  // on itself
    EXPECT_TRUE(boxes->shown.isEmpty());
    // The group 9 to 12 has only page 9, so viewer 1 is empty; dropping onto it and dragging from
    // it are each refused with one box, and the order stays put.
    view->SelectPage(9);  // group 9..12: viewer 1 is empty
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    view->ImgView_DragDrop(1, view->ImgView(0));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("目标页码有错或不存在，请检查后再试."));
    view->ImgView_DragDrop(0, view->ImgView(1));
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("源页码有错或不存在，请检查后再试."));
    EXPECT_EQ(docPages(), seq({1, 2, 3, 4, 6, 7, 5, 8, 9}));
}

TEST_F(Membership, InsertPutsTheFilesPagesBeforeTheCurrentPage)
{
    open(5, 1, 4);
    const QString file = multiPageFile(QStringLiteral("three.tif"), {201, 202, 203});
    // With IsInsertAllPage set, all three pages of the file go in before page 4; the selection
    // stays at position 4, which now shows the first inserted page, and the page list grows to 8.
    view->IsInsertAllPage = true;
    EXPECT_TRUE(view->InsertIntoPage(file));
    EXPECT_EQ(docPages(), seq({1, 2, 3, 101, 102, 103, 4, 5}));
    EXPECT_EQ(view->SelectedPageNum().toInt(), 4);
    EXPECT_EQ(shown(0), 101);
    EXPECT_EQ(view->cboPage->count(), 8);
    view->IsInsertAllPage = false;
    view->SelectPage(1);
    // With the flag cleared, only the file's first page goes in, before page 1.
    EXPECT_TRUE(view->InsertIntoPage(file));
    EXPECT_EQ(docPages(), seq({101, 1, 2, 3, 101, 102, 103, 4, 5}));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Membership, InsertAndAppendRefuseWithoutAPageOrAFile)
{
    const QString file = multiPageFile(QStringLiteral("one.tif"), {201});
    // With no document open, both calls return false without any box.
    EXPECT_FALSE(view->InsertIntoPage(file));
    EXPECT_FALSE(view->AppendPage(file));
    EXPECT_TRUE(boxes->shown.isEmpty());
    open(2);
    // One box each, the view's, with why the page routine failed.
    const QString cause =
        QStringLiteral("\n原因：不能打开图像文件【missing.tif】：文件或文件夹不存在（No such file or directory）");
    boxes->answers = {MsgAnswer::Ok};
    // A missing file gives one box per call: the view's own message followed by the page routine's
    // reason.
    EXPECT_FALSE(view->AppendPage(path(QStringLiteral("missing.tif"))));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("追加页失败!") + cause);
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->InsertIntoPage(path(QStringLiteral("missing.tif"))));
    ASSERT_EQ(boxes->shown.size(), 2);
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("插入页失败!") + cause);
    EXPECT_EQ(docPages(), seq({1, 2}));
}

TEST_F(Membership, AppendShowsTheNewPageInTheFirstFreeViewer)
{
    open(6, 4, 5);
    const QString file = multiPageFile(QStringLiteral("one.tif"), {207});
    // The counter is zeroed so the check below proves that appending into a free viewer selects it
    // without firing the selection event.
    selectedEvents = 0;
    // In the group of pages 5 to 8 with six pages, viewer 2 is the first free viewer, so the new
    // page 7 appears there and becomes selected, with the page box showing "7".
    EXPECT_TRUE(view->AppendPage(file));
    EXPECT_EQ(docPages(), seq({1, 2, 3, 4, 5, 6, 107}));
    EXPECT_EQ(shown(2), 107);
    EXPECT_EQ(view->selectedView(), 2);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 7);
    EXPECT_EQ(view->cboPage->currentText(), QStringLiteral("7"));
    EXPECT_EQ(selectedEvents, 0);
    // A full group: the view reloads at the new last page.
    view->SelectPage(1);
    view->IsAppendAllPage = true;
    EXPECT_TRUE(view->AppendPage(multiPageFile(QStringLiteral("two.tif"), {208, 209})));
    EXPECT_EQ(docPages(), seq({1, 2, 3, 4, 5, 6, 107, 108, 109}));
    EXPECT_EQ(view->SelectedPageNum().toInt(), 9);
    EXPECT_EQ(shown(0), 109);
}

TEST_F(Membership, DeleteAsksAndRefusesTheOnlyPage)
{
    open(1);
    // Answering No to the confirmation leaves the page and returns false.
    boxes->answers = {MsgAnswer::No};
    EXPECT_FALSE(view->DeletePage());
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("确认删除第【1】页?"));
    // Yes passes the confirmation, but a one-page document is then refused with a second box,
    // which takes the Ok.
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    EXPECT_FALSE(view->DeletePage());
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("文档只有一页，因此不能删除!"));
    EXPECT_EQ(docPages(), seq({1}));
    // The Delete key asks the same question.
    boxes->answers = {MsgAnswer::No};
    boxes->shown.clear();
    view->setFocus();
    // The Delete key opens the same confirmation box, and No keeps the page.
    QTest::keyClick(view.get(), Qt::Key_Delete);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("确认删除第【1】页?"));
    EXPECT_EQ(docPages(), seq({1}));
}

TEST_F(Membership, DeleteRemovesTheFileAfterTheListAndRefreshesInPlace)
{
    const QStringList names = makeDoc(9);
    view->LoadImage(QStringLiteral("D"), 1);
    view->setViewMode(4);
    view->SelectPage(2);
    // DeletePageNoShow asks nothing; page 2's file is removed and viewers 0 to 3 are reloaded with
    // pages 1, 3, 4 and 5, each with its SaveFileName pointing at its new page's file.
    EXPECT_TRUE(view->DeletePageNoShow());
    EXPECT_EQ(docPages(), seq({1, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(QFileInfo::exists(GetPageImagePath(QStringLiteral("D"), names[1])));
    EXPECT_EQ(shown(0), 1);
    EXPECT_EQ(shown(1), 3);
    EXPECT_EQ(shown(2), 4);
    EXPECT_EQ(shown(3), 5);
    EXPECT_EQ(view->ImgView(1)->SaveFileName, GetPageImagePath(QStringLiteral("D"), names[2]));
    EXPECT_EQ(view->ImgView(3)->SaveFileName, GetPageImagePath(QStringLiteral("D"), names[4]));
    // The selection keeps position 2, which now holds old page 3, and the page box lists 8
    // entries.
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
    EXPECT_EQ(view->cboPage->count(), 8);
}

TEST_F(Membership, DeletingTheLastPageShowsThePageBefore)
{
    struct Case {
        int n, mode, page;
        int selected, viewer0;
    } cases[] = {
        {5, 4, 5, 1, 1},  // alone in its group: the previous group
        {6, 4, 6, 5, 5},  // second in its group: the page before, same group
        {5, 1, 5, 4, 4},  // one-page layout: the new last page
        {2, 2, 2, 1, 1},
    };
    for (const Case& c : cases) {
        makeDoc(c.n);
        view->LoadImage(QStringLiteral("D"), 1);
        view->setViewMode(c.mode);
        view->SelectPage(int16_t(c.page));
        EXPECT_TRUE(view->DeletePageNoShow());
        EXPECT_EQ(view->SelectedPageNum().toInt(), c.selected) << c.n << "/" << c.mode;
        EXPECT_EQ(shown(0), c.viewer0) << c.n << "/" << c.mode;
        EXPECT_EQ(view->ImgView(view->selectedView())->Tag, QString::number(c.selected));
        EXPECT_EQ(int(docPages().size()), c.n - 1);
        // In modes above 1, viewer 1 shows page 2 in the five-page cases; in the other cases the
        // remaining group has no second page, so shown(1) is expected to be 0.
        if (c.mode > 1) { EXPECT_EQ(shown(1), c.n == 5 ? 2 : 0); }
        QDir(GetDocumentFolder(QStringLiteral("D"))).removeRecursively();
        // Resets the layout to one page so the next case's LoadImage starts from the same mode.
        view->setViewMode(1);
    }
}

TEST_F(Membership, AFailedListSaveKeepsThePageAndItsFile)
{
    const QStringList names = makeDoc(3);
    view->LoadImage(QStringLiteral("D"), 2);
    const QString docDat = GetDocDatPath(QStringLiteral("D"));
    QFile::remove(docDat);
    // A folder now stands where Doc.dat was, so saving the page list fails; the page, its file and
    // the selection all survive, showing that the list is saved before the file is deleted.
    QDir().mkdir(docDat);  // Doc.dat cannot be replaced now
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->DeletePageNoShow());
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("删除页失败！"));
    EXPECT_TRUE(QFileInfo::exists(GetPageImagePath(QStringLiteral("D"), names[1])));
    EXPECT_EQ(view->PageCount(), 3);
    EXPECT_EQ(view->Document()->GetPage(2), names[1]);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
}

TEST_F(Membership, AnEmptyDocumentRefusesEveryPageOperation)
{
    open(1);
    // Deleting the only page through DeletePageNoShow succeeds with no question, leaving a
    // document of zero pages and an empty viewer 0.
    EXPECT_TRUE(view->DeletePageNoShow());
    EXPECT_EQ(view->PageCount(), 0);
    // The removed page is no longer shown.
    EXPECT_FALSE(view->ImgView(0)->hasImage());
    EXPECT_TRUE(view->ImgView(0)->Tag.isEmpty());
    const QString file = multiPageFile(QStringLiteral("one.tif"), {201});
    // Appending, inserting and deleting on the empty document all return false.
    EXPECT_FALSE(view->AppendPage(file));
    EXPECT_FALSE(view->InsertIntoPage(file));
    EXPECT_FALSE(view->DeletePageNoShow());
    boxes->answers = {MsgAnswer::Ok};
    // Saving with no page shows one box and writes no file at the viewer's SaveFileName.
    view->IO_SaveCurrentPage();
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("保存失败，请重试!"));
    EXPECT_FALSE(QFileInfo::exists(view->ImgView(0)->SaveFileName));
}

}  // namespace
}  // namespace kavo::test
