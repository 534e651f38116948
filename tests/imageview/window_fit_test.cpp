// The quality-check window, the cut-out editor and the page operations'
// dialogs on the operators' screens: inside the screen, every button within
// reach.
#include "imageview/image_process_fixture.h"

#include "imageview/frm_adjust_value.h"
#include "imageview/frm_adjust_value_margin.h"
#include "imageview/frm_blob_removal.h"
#include "imageview/frm_draw_text_string.h"
#include "imageview/frm_eye_ball.h"
#include "imageview/frm_image_edit.h"
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_page_area.h"
#include "imageview/frm_print_setting.h"
#include "imageview/frm_split_num.h"
#include "support/operator_screens.h"

#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;

namespace {

// Uses the image-process fixture as it is. Each test returns early, checking nothing, when not run
// on an operator screen.
class PageWindowsFit : public ImageProcessFixture {};

TEST_F(PageWindowsFit, QualityCheckWindow)
{
    if (!onOperatorScreen()) return;
    // The quality-check window is opened on pages 2480, 1240 and 620 pixels wide. It must fit the
    // screen without raising any message box.
    expectInsideScreen(open({2480, 1240, 620}));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(PageWindowsFit, CutOutEditor)
{
    if (!onOperatorScreen()) return;
    const QStringList pages = makeDocument("E", {2480});
    frmImageEdit editor;
    // The editor is loaded with the widest page before its size is checked, so its layout reflects
    // a real page.
    editor.LoadFile(GetPageImagePath("E", pages[0]));
    expectInsideScreen(editor);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(PageWindowsFit, PageOperationDialogs)
{
    if (!onOperatorScreen()) return;
    const QStringList pages = makeDocument("D", {1240, 1240});
    frmAdjustValue adjust;
    // Each dialog gets its page or setup call before the check, so it is measured as it appears in
    // use.
    adjust.ImgSource->sethDIB(page(1240));
    adjust.InitForm(2);
    expectInsideScreen(adjust);
    frmAdjustValue_边距 margins;
    margins.Img->sethDIB(page(1240));
    margins.InitForm();
    expectInsideScreen(margins);
    frmBlobRemoval blobs;
    expectInsideScreen(blobs);
    frmDrawTextString stamp;
    expectInsideScreen(stamp);
    frmEyeBall magnifier;
    expectInsideScreen(magnifier);
    frmMergeSetting merge;
    merge.InitFrom(GetPageImagePath("D", pages[0]), GetPageImagePath("D", pages[1]));
    expectInsideScreen(merge);
    frmPageArea area;
    area.InitFrom(120);
    expectInsideScreen(area);
    frmPrintSetting print;  // opens itself
    // The check is queued before InitForm. It then runs while the print dialog is up, and reject()
    // closes the dialog so the test can go on.
    QTimer::singleShot(0, &print, [&print] {
        expectInsideScreen(print);
        print.reject();
    });
    print.InitForm(120);
    frmSplitNum split;
    split.InitFrom();
    expectInsideScreen(split);
    // None of the dialogs may raise a message box while being set up.
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
