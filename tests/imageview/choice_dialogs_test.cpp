// The page-choice, binding-hole and value-adjustment dialogs: their result
// members after OK, cancel and the close box.
#include "foundation/images_fixture.h"
#include "foundation/core/settings.h"
#include "imageview/frm_adjust_value.h"
#include "imageview/frm_blob_removal.h"
#include "imageview/frm_page_area.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

using namespace kavo;
using namespace kavo::test;

namespace {

class ChoiceDialogs : public ImagesFixture {};

// Looks the push button up by its object name; Qt's findChild gives null when no child has that
// name, so a renamed button makes the later click fail.
QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

QList<int> selectedPages(const frmPageArea& dlg)
{
    // Collects the 1-based page numbers of the selected rows in row order, so rows 1, 3 and 4 give
    // {2, 4, 5} whatever order they were picked in.
    QList<int> out;
    for (int k = 0; k < dlg.lstPageCount->count(); ++k)
        if (dlg.lstPageCount->item(k)->isSelected()) out << k + 1;
    return out;
}

// Closes the dialog with its close box once exec() runs.
void closeSoon(QDialog& dlg)
{
    // A zero-delay single shot runs only once an event loop turns, which here is the one inside
    // exec(). Tying it to the dialog as context drops the call if the dialog is gone first.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.close(); });
}

}  // namespace

TEST_F(ChoiceDialogs, PageAreaOpensWithEveryPageChosen)
{
    frmPageArea dlg;
    // InitFrom(n) is expected to fill rows "1".."n", select them all, and put 1 and n into the
    // start and end boxes.
    dlg.InitFrom(5);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("请选择参与批量处理的页"));
    EXPECT_EQ(dlg.lstPageCount->count(), 5);
    EXPECT_EQ(dlg.lstPageCount->item(4)->text(), QStringLiteral("5"));
    EXPECT_EQ(selectedPages(dlg), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(dlg.txtStartIndex->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg.txtEndIndex->text(), QStringLiteral("5"));
    // OK with nothing changed must hand back every page, not an empty list.
    QTest::mouseClick(button(&dlg, "btnOK"), Qt::LeftButton);
    EXPECT_TRUE(dlg.IsSelectted);
    EXPECT_EQ(dlg.SelectPages, (QList<int>{1, 2, 3, 4, 5}));
}

TEST_F(ChoiceDialogs, PageAreaRangesAreClampedAndNeverOverflow)
{
    struct Case {
        QString start, end;
        QList<int> chosen;
        QString startAfter, endAfter;
    };
    // Each case gives the typed start and end, the pages the range should select, and what the two
    // boxes read afterwards. For example, "0" to "9" on five pages selects 1..5 and rewrites the
    // boxes to "1" and "5". "4" to "2" selects nothing and leaves both texts alone. A start too
    // large for an int selects nothing, keeps its text and rewrites only the end to "5".
    const Case cases[] = {
        {QStringLiteral("0"), QStringLiteral("9"), {1, 2, 3, 4, 5}, QStringLiteral("1"), QStringLiteral("5")},
        {QStringLiteral("4"), QStringLiteral("2"), {}, QStringLiteral("4"), QStringLiteral("2")},
        {QStringLiteral("x"), QStringLiteral("3"), {1, 2, 3}, QStringLiteral("1"), QStringLiteral("3")},
        {QStringLiteral("2.5"), QStringLiteral("3.5"), {2, 3, 4}, QStringLiteral("2.5"), QStringLiteral("3.5")},
        {QStringLiteral("99999999999999999999999"), QStringLiteral("99999999999999999999999"), {},
         QStringLiteral("99999999999999999999999"), QStringLiteral("5")},
        {QStringLiteral("-99999999999999999999"), QStringLiteral("1e400"), {1, 2, 3, 4, 5}, QStringLiteral("1"),
         QStringLiteral("5")},
        {QStringLiteral("3"), QStringLiteral("-7"), {}, QStringLiteral("3"), QStringLiteral("-7")},
    };
    for (const Case& c : cases) {
        // Labels any failure with the start and end being tried, since all cases share one loop.
        SCOPED_TRACE((c.start + u' ' + c.end).toStdString());
        frmPageArea dlg;
        dlg.InitFrom(5);
        dlg.show();
        dlg.txtStartIndex->setText(c.start);
        dlg.txtEndIndex->setText(c.end);
        // btnSetting applies the typed range, replacing the whole current selection.
        QTest::mouseClick(button(&dlg, "btnSetting"), Qt::LeftButton);
        EXPECT_EQ(selectedPages(dlg), c.chosen);
        EXPECT_EQ(dlg.txtStartIndex->text(), c.startAfter);
        EXPECT_EQ(dlg.txtEndIndex->text(), c.endAfter);
        // Even a range that selected nothing counts as a confirmed choice once OK is pressed.
        QTest::mouseClick(button(&dlg, "btnOK"), Qt::LeftButton);
        EXPECT_TRUE(dlg.IsSelectted);
        EXPECT_EQ(dlg.SelectPages, c.chosen);
    }
}

TEST_F(ChoiceDialogs, PageAreaHandSelectionCancelAndCloseBox)
{
    frmPageArea dlg;
    dlg.InitFrom(5);
    dlg.show();
    // btnNoSelect clears the list first, so the three clicks below are the only selection.
    // Expecting {2, 4, 5} means a click adds its row to the selection instead of replacing it.
    QTest::mouseClick(button(&dlg, "btnNoSelect"), Qt::LeftButton);
    EXPECT_TRUE(selectedPages(dlg).isEmpty());
    for (int page : {5, 2, 4}) {
        const QRect r = dlg.lstPageCount->visualItemRect(dlg.lstPageCount->item(page - 1));
        QTest::mouseClick(dlg.lstPageCount->viewport(), Qt::LeftButton, {}, r.center());
    }
    QTest::mouseClick(button(&dlg, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(dlg.SelectPages, (QList<int>{2, 4, 5}));

    frmPageArea cancelled;
    cancelled.InitFrom(3);
    cancelled.show();
    QTest::mouseClick(button(&cancelled, "btnNoSelect"), Qt::LeftButton);
    // Cancel after clearing must leave SelectPages empty, not holding the cleared selection.
    QTest::mouseClick(button(&cancelled, "btnCancle"), Qt::LeftButton);
    EXPECT_FALSE(cancelled.IsSelectted);
    EXPECT_TRUE(cancelled.SelectPages.isEmpty());

    frmPageArea closed;
    closed.InitFrom(3);
    closeSoon(closed);
    // The close box rejects the modal loop the same way Cancel does.
    EXPECT_EQ(closed.exec(), QDialog::Rejected);
    EXPECT_FALSE(closed.IsSelectted);
}

TEST_F(ChoiceDialogs, BlobRemovalWritesEachConfirmedChoice)
{
    // Seeds the settings with index 3 so the test can show that opening the dialog ignores it.
    WriteINI(app().IniPath, QStringLiteral("Local"), QStringLiteral("BlobRemoval"), QStringLiteral("3"));
    frmBlobRemoval dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("装书孔设置"));
    // It opens with "全部" whatever the settings file holds.
    EXPECT_TRUE(dlg.optLocation[0]->isChecked());
    QTest::mouseClick(dlg.optLocation[2], Qt::LeftButton);
    QTest::mouseClick(button(&dlg, "btnOK"), Qt::LeftButton);
    EXPECT_TRUE(dlg.IsSuccess);
    // The chosen radio button's index is both the result member and the value written under
    // Local/BlobRemoval.
    EXPECT_EQ(dlg.iSelectIndex, 2);
    EXPECT_EQ(ReadINI(app().IniPath, QStringLiteral("Local"), QStringLiteral("BlobRemoval"), QString()),
              QStringLiteral("2"));

    frmBlobRemoval unchanged;
    unchanged.show();
    QTest::mouseClick(button(&unchanged, "btnOK"), Qt::LeftButton);
    // A fresh dialog confirmed untouched writes 0, overwriting the 2 stored just before.
    EXPECT_EQ(unchanged.iSelectIndex, 0);
    EXPECT_EQ(ReadINI(app().IniPath, QStringLiteral("Local"), QStringLiteral("BlobRemoval"), QString()),
              QStringLiteral("0"));

    frmBlobRemoval cancelled;
    cancelled.show();
    QTest::mouseClick(cancelled.optLocation[4], Qt::LeftButton);
    QTest::mouseClick(button(&cancelled, "btnCancle"), Qt::LeftButton);
    EXPECT_FALSE(cancelled.IsSuccess);
    frmBlobRemoval closed;
    // The click happens inside exec(), while the dialog is modal, and is followed by the close
    // box. The settings must still read "0" afterwards.
    QTimer::singleShot(0, &closed, [&closed] {
        QTest::mouseClick(closed.optLocation[1], Qt::LeftButton);
        closed.close();
    });
    closed.exec();
    EXPECT_FALSE(closed.IsSuccess);
    EXPECT_EQ(ReadINI(app().IniPath, QStringLiteral("Local"), QStringLiteral("BlobRemoval"), QString()),
              QStringLiteral("0"));
}

TEST_F(ChoiceDialogs, AdjustValueModesAndTheirPreview)
{
    // One source page serves every case; each case builds its own expected preview from it.
    const imaging::Image grey = page(200, 8, 50);  // a left-to-right gradient
    struct Case {
        int16_t mode;
        QString caption;
        int minimum, maximum, start;
    };
    // Each case gives the mode, the caption it sets, the slider range and the slider's start
    // value.
    const Case cases[] = {
        {1, QStringLiteral("调整背景"), -100, 100, 1},
        {2, QStringLiteral("调整亮度"), -100, 100, 1},
        {3, QStringLiteral("调整文字深浅"), 1, 255, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        frmAdjustValue dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("调整"));
        // The source is set before InitForm and show, because the preview is built from it when
        // the dialog opens.
        dlg.ImgSource->sethDIB(grey);
        dlg.InitForm(c.mode);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), c.caption);
        EXPECT_EQ(dlg.SValue->minimum(), c.minimum);
        EXPECT_EQ(dlg.SValue->maximum(), c.maximum);
        EXPECT_EQ(dlg.SValue->value(), c.start);
        // The preview is built when the dialog opens, with the start value.
        imaging::ImageControl expected;
        expected.sethDIB(grey);
        if (c.mode == 1) expected.ChangeContrast(1);
        if (c.mode == 2) expected.ChangeBrightness(1);
        // Modes 1 and 2 pass the start value 1 straight through. Mode 3 expects a text darkness of
        // 1.7f for its start of 170.
        if (c.mode == 3) expected.ChangeTextDarkness(1.7f);
        ASSERT_TRUE(dlg.Img->hasImage());
        // A single pixel on the gradient is enough to tell whether the right adjustment was
        // applied.
        EXPECT_EQ(dlg.Img->PixelColor(60, 10), expected.PixelColor(60, 10));
    }
}

TEST_F(ChoiceDialogs, AdjustValuePreviewNeverAccumulates)
{
    frmAdjustValue dlg;
    dlg.ImgSource->sethDIB(page(200, 8, 50));
    dlg.InitForm(2);
    dlg.show();
    // Moving first to 50 and then to -20 must give the same picture as -20 applied once to the
    // source. That shows each preview starts again from the original.
    dlg.SValue->setValue(50);
    dlg.SValue->setFocus();
    dlg.SValue->setValue(-20);
    imaging::ImageControl expected;
    expected.sethDIB(page(200, 8, 50));
    expected.ChangeBrightness(-20);
    // Checks the left edge, the middle and the right edge of the gradient.
    for (int x : {0, 100, 199}) EXPECT_EQ(dlg.Img->PixelColor(x, 0), expected.PixelColor(x, 0));
    // Keyboard steps move the slider and the preview follows.
    QTest::keyClick(dlg.SValue, Qt::Key_Right);
    // A Right arrow key steps the slider by one, from -20 to -19.
    EXPECT_EQ(dlg.SValue->value(), -19);
    // The preview is copied before OK because closing the dialog empties its own controls.
    const imaging::Image preview = dlg.Img->CopyDIB();
    QTest::mouseClick(button(&dlg, "cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(dlg.bAdjustted);
    EXPECT_EQ(dlg.AdjustValue, -19);
    EXPECT_EQ(dlg.AdjusttedHDIB.width(), preview.width());
    // Closing empties the dialog's own controls; the result copy survives.
    EXPECT_FALSE(dlg.Img->hasImage());
    EXPECT_FALSE(dlg.AdjusttedHDIB.isNull());
}

TEST_F(ChoiceDialogs, AdjustValueExtremesCancelCloseAndUnknownMode)
{
    frmAdjustValue ok;
    ok.ImgSource->sethDIB(page(50, 8, 20));
    ok.InitForm(1);
    ok.show();
    // The slider's lowest value is accepted and reported unchanged.
    ok.SValue->setValue(-100);
    QTest::mouseClick(button(&ok, "cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(ok.bAdjustted);
    EXPECT_EQ(ok.AdjustValue, -100);

    frmAdjustValue cancelled;
    cancelled.ImgSource->sethDIB(page(50, 8, 20));
    cancelled.InitForm(3);
    cancelled.show();
    QTest::mouseClick(button(&cancelled, "cmdCancel"), Qt::LeftButton);
    EXPECT_FALSE(cancelled.bAdjustted);

    frmAdjustValue closed;
    closed.ImgSource->sethDIB(page(50, 8, 20));
    closed.InitForm(2);
    closeSoon(closed);
    EXPECT_EQ(closed.exec(), QDialog::Rejected);
    EXPECT_FALSE(closed.bAdjustted);

    // Mode 4: the caption stays and no preview reacts to the slider.
    frmAdjustValue unknown;
    unknown.ImgSource->sethDIB(page(50, 8, 20));
    // Mode 4 is outside the three known modes. The dialog is never shown here, so the slider
    // change must build no preview and raise no message box.
    unknown.InitForm(4);
    unknown.SValue->setValue(30);
    EXPECT_EQ(unknown.windowTitle(), QStringLiteral("调整"));
    EXPECT_FALSE(unknown.Img->hasImage());
    EXPECT_TRUE(boxes->shown.isEmpty());
}
