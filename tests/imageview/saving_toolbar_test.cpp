// Saving, discarding and undoing edits, and the toolbar.
#include "view_fixture.h"

#include <QFileInfo>

namespace kavo::test {
namespace {

using Saving = ViewFixture;

// Width and height of the page file the viewer names.
QSize fileSize(const QString& file)
{
    // tiffFacts reports whether the file could be read; when it could not, the result is an
    // invalid QSize, so a comparison with a real size fails.
    const auto f = imaging::testutil::tiffFacts(file);
    return f.ok ? QSize(int(f.width), int(f.height)) : QSize();
}

TEST_F(Saving, SaveGotoNextPageWritesOnlyInTheOnePageLayout)
{
    // Page 1 is 101 by 40, so a turn by 90 makes it 40 by 101, the size its file must hold after
    // the save.
    open(5, 1, 1);
    const QString first = view->ImgView(0)->SaveFileName;
    view->ImgView(0)->RotateBy(90);
    view->IO_SaveGotoNextPage();
    EXPECT_EQ(fileSize(first), QSize(40, 101));
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);

    // In the two-page layout viewer 1 names page 2's file, and after the turn and the call that
    // file is still 102 by 40, yet the selection moves on to page 3 with no box.
    view->setViewMode(2);
    const QString second = view->ImgView(1)->SaveFileName;
    view->ImgView(1)->RotateBy(90);
    view->IO_SaveGotoNextPage();
    EXPECT_EQ(fileSize(second), QSize(102, 40));
    EXPECT_EQ(view->SelectedPageNum().toInt(), 3);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Saving, SaveGotoNextPageOnTheLastPageSavesAndStays)
{
    // On page 2 of 2 a turn by -90 gives 40 by 102; the file is written, the queued Ok answers the
    // last-page box, and the selection stays on 2.
    open(2, 1, 2);
    view->ImgView(0)->RotateBy(-90);
    boxes->answers = {MsgAnswer::Ok};
    view->IO_SaveGotoNextPage();
    EXPECT_EQ(fileSize(view->ImgView(0)->SaveFileName), QSize(40, 102));
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("已经是最后一页!"));
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
}

TEST_F(Saving, AFailedWriteSaysSoAndKeepsTheEdit)
{
    // A folder under the page file's name makes the write fail; one Ok is queued for each save
    // attempted below.
    open(3, 1, 2);
    const QString file = view->ImgView(0)->SaveFileName;
    view->ImgView(0)->RotateBy(90);
    QFile::remove(file);
    QDir().mkdir(file);  // the page file cannot be replaced now
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    view->IO_SaveGotoNextPage();
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("保存失败，请重试!\n原因：页面文件【%1】不能写入：文件不能写入").arg(file));
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
    // The second attempt fails too and shows the second box, and the viewer still holds the turned
    // 40-pixel width, so the edit survives the failure.
    view->IO_SaveCurrentPage();
    EXPECT_EQ(boxes->shown.size(), 2);
    EXPECT_EQ(view->ImgView(0)->PixelWidth(), 40);
}

// A resize leaves every viewer its page: the edit of the current page is
// still saved over its own file, while a viewer that names another page's
// file is never written over the current page.
TEST_F(Saving, AfterAResizeTheCurrentPageIsSavedButNeverOverAnotherFile)
{
    open(8, 4, 2);
    const QString second = view->ImgView(1)->SaveFileName;
    view->resize(900, 650);
    // The save below aims at page 2's file only while viewer 1 still carries Tag 2 after the
    // resize.
    ASSERT_EQ(view->ImgView(1)->Tag, QStringLiteral("2"));
    view->ImgView(1)->RotateBy(90);
    view->IO_SaveCurrentPage();
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_EQ(fileSize(second), QSize(40, 102));
    EXPECT_EQ(view->ImgView(1)->Tag, QStringLiteral("2"));

    // Now the viewer's file name disagrees with its Tag, so the save is refused with the bare
    // failure text, and both page 2's file and page 3's file (103 by 40) stay as they were.
    view->ImgView(1)->SaveFileName = view->ImgView(2)->SaveFileName;  // names page 3's file
    view->ImgView(1)->RotateBy(90);
    boxes->answers = {MsgAnswer::Ok};
    view->IO_SaveCurrentPage();
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("保存失败，请重试!"));
    EXPECT_EQ(fileSize(second), QSize(40, 102));
    EXPECT_EQ(fileSize(view->ImgView(2)->SaveFileName), QSize(103, 40));

    // One page at a time: turn the page after a resize, then save and go on.
    boxes->shown.clear();
    // On page 3 in one-page mode, a turn through IO_Rotate after a resize must still be saved as
    // 40 by 103 and move the selection to page 4.
    view->setViewMode(1);
    view->SelectPage(3);
    const QString third = view->ImgView(0)->SaveFileName;
    view->resize(800, 600);
    view->IO_Rotate(90, false);
    view->IO_SaveGotoNextPage();
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_EQ(fileSize(third), QSize(40, 103));
    EXPECT_EQ(view->SelectedPageNum().toInt(), 4);
}

TEST_F(Saving, SaveCurrentPageReloadsAndMarksTheViewer)
{
    open(3, 2, 2);
    view->ImgView(1)->RotateBy(90);
    view->IO_SaveCurrentPage();
    const auto* v = view->ImgView(1);
    // After the save, viewer 1 takes BackColor 0x8080FF and holds what was reloaded from the 40 by
    // 102 file; a click later gives it 0xFFC0C0.
    EXPECT_EQ(v->BackColor, 0x8080FFu);
    EXPECT_EQ(v->Tag, QStringLiteral("2"));
    EXPECT_EQ(QSize(v->PixelWidth(), v->PixelHeight()), fileSize(v->SaveFileName));
    EXPECT_EQ(fileSize(v->SaveFileName), QSize(40, 102));
    EXPECT_FALSE(v->hasUndoStep());  // no undo survives a load
    view->ImgView_Click(1);
    EXPECT_EQ(v->BackColor, 0xFFC0C0u);
}

TEST_F(Saving, CancelRestoresTheFileAndUndoTakesOneStepBack)
{
    open(2, 1, 1);
    auto* v = view->ImgView(0);
    v->RotateBy(90);
    v->RotateBy(90);
    // Two turns give 101 by 40 again, and one undo gives width 40: only the last step is taken
    // back.
    view->IO_UndoProcess();
    EXPECT_EQ(v->PixelWidth(), 40);
    v->RotateBy(90);
    // Cancel reloads the file, which was never written, so the width is 101, Tag is 1 and no undo
    // step is left.
    view->IO_CancleProcess();
    EXPECT_EQ(v->PixelWidth(), 101);
    EXPECT_EQ(v->Tag, QStringLiteral("1"));
    EXPECT_FALSE(v->hasUndoStep());
    // An undo step never survives a page shift.
    v->RotateBy(90);
    view->NextPage();
    view->PrePage();
    EXPECT_FALSE(v->hasUndoStep());
}

TEST_F(Saving, NothingHappensWhileABandIsDrawn)
{
    open(3, 1, 1);
    view->setMouseOpType(5);
    // Mouse tool 5 and a press on viewer 0 start a band; while it is open each IO_ command below
    // is ignored, so the page stays 1, the width from RotateBy stays 40 and the file stays 101 by
    // 40.
    view->ImgView_MouseDown(0, 2, 0, 150, 150);
    ASSERT_TRUE(view->bandInProgress());
    view->ImgView(0)->RotateBy(90);
    view->IO_SaveGotoNextPage();
    view->IO_SaveCurrentPage();
    view->IO_CancleProcess();
    view->IO_UndoProcess();
    EXPECT_EQ(view->SelectedPageNum().toInt(), 1);
    EXPECT_EQ(view->ImgView(0)->PixelWidth(), 40);
    EXPECT_EQ(fileSize(view->ImgView(0)->SaveFileName), QSize(101, 40));
    view->ImgView_MouseUp(0, 2, 0, 150, 150);
    EXPECT_FALSE(view->bandInProgress());
    // Once the mouse is released the band is closed, and cancel reloads the 101-pixel page.
    view->IO_CancleProcess();
    EXPECT_EQ(view->ImgView(0)->PixelWidth(), 101);
}

using Toolbar = ViewFixture;

TEST_F(Toolbar, ZoomButtonsScaleWithoutLimitAndShowTheZoom)
{
    open(2);
    view->ZoomToFit(2);
    const double start = view->ZoomFactor();
    view->tlPage_ButtonClick(view->button("ZoomIn"));
    // Each ZoomIn multiplies by 4/3 and the combo shows the percentage to two decimals: a fit zoom
    // of 0.5 becomes 0.6667, shown as 66.67%.
    EXPECT_NEAR(view->ZoomFactor(), start * 4 / 3, 1e-5);
    EXPECT_EQ(view->cboZoom->currentText(), QString::number(start * 400 / 3, 'f', 2) + "%");
    // Forty ZoomOut steps of 0.75 give start times 4/3 times 0.75^40, about start times 1.3e-5,
    // still above zero.
    for (int i = 0; i < 40; ++i) view->tlPage_ButtonClick(view->button("ZoomOut"));
    EXPECT_GT(view->ZoomFactor(), 0);
    EXPECT_NEAR(view->ZoomFactor(), start * 4 / 3 * std::pow(0.75, 40), 1e-9);
}

TEST_F(Toolbar, RotationSavesOnlyWhenTheBoxIsTicked)
{
    open(2);
    const QString file = view->ImgView(0)->SaveFileName;
    // Unticked, Left90 turns the viewer only; ticked, two Right90 turns end at 40 by 101, and that
    // size is written.
    view->tlPage_ButtonClick(view->button("Left90"));
    EXPECT_EQ(view->ImgView(0)->PixelWidth(), 40);
    EXPECT_EQ(fileSize(file), QSize(101, 40));
    view->setRotateAndSave(true);
    view->tlPage_ButtonClick(view->button("Right90"));
    view->tlPage_ButtonClick(view->button("Right90"));
    EXPECT_EQ(fileSize(file), QSize(40, 101));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// With the save box ticked, a rotation whose page file cannot be written says
// so instead of leaving the operator to believe the page was saved.
TEST_F(Toolbar, RotationThatCannotBeSavedSaysSo)
{
    open(2);
    const QString file = view->ImgView(0)->SaveFileName;
    QFile::remove(file);
    QDir().mkdir(file);  // the page file cannot be replaced now
    view->setRotateAndSave(true);
    boxes->answers = {MsgAnswer::Ok};
    view->tlPage_ButtonClick(view->button("Right90"));
    // Exactly one box, Critical, naming the page file and why it cannot be written.
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("保存失败，请重试!\n原因：页面文件【%1】不能写入：文件不能写入").arg(file));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
    EXPECT_EQ(view->ImgView(0)->PixelWidth(), 40);  // the turn stays on show
}

TEST_F(Toolbar, RotationCornersAreWhite)
{
    open(1);
    auto* v = view->ImgView(0);
    v->CreateBlankImage(200, 200, 24, 0x000000);
    // On a black 200 by 200 page turned by 30 degrees, the corner outside the turned page is
    // filled white.
    v->RotateBy(30);
    EXPECT_EQ(v->PixelColor(0, 0), 0xFFFFFFu);
    EXPECT_EQ(v->BackColor, 0xFFC0C0u);
}

TEST_F(Toolbar, MouseToolAndLayoutButtonsFormGroups)
{
    open(9);
    view->button("opZoomIn")->setChecked(true);
    // opHand unchecks the rest of the mouse-tool group and sets tool 4 on the eight viewers
    // checked below.
    view->button("opHand")->trigger();
    for (const char* other : {"opNone", "opSelectEyeBall", "opZoomIn", "opZoomOut", "opZoomRect"})
        EXPECT_FALSE(view->button(other)->isChecked()) << other;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(view->ImgView(i)->MouseTool(), 4);
    view->button("FourPageView")->trigger();
    EXPECT_EQ(view->ViewMode(), 4);
    // Only one layout button stays checked; triggering the checked EightPageView again unchecks
    // it, the mode falls back to 1 and none of the four layout buttons is checked.
    view->button("EightPageView")->trigger();
    EXPECT_EQ(view->ViewMode(), 8);
    EXPECT_FALSE(view->button("FourPageView")->isChecked());
    view->button("EightPageView")->trigger();  // pops up
    EXPECT_EQ(view->ViewMode(), 1);
    for (const char* b : {"OnePageView", "TwoPageView", "FourPageView", "EightPageView"})
        EXPECT_FALSE(view->button(b)->isChecked()) << b;
}

TEST_F(Toolbar, DeskewAndDespeckleSaveOnRequest)
{
    open(1);
    const QString file = view->ImgView(0)->SaveFileName;
    const QDateTime before = QFileInfo(file).lastModified();
    // Despeckle(false) leaves the file's modification time alone, while Deskew(true) after the
    // 90-degree turn writes the turned 40 by 101 page.
    view->Despeckle(false);
    EXPECT_EQ(QFileInfo(file).lastModified(), before);
    view->ImgView(0)->RotateBy(90);
    view->Deskew(true);
    EXPECT_EQ(fileSize(file), QSize(40, 101));
}

}  // namespace
}  // namespace kavo::test
