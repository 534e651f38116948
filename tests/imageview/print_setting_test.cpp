// The print-range dialog, driven while its modal loop runs.
#include "imageview/frm_print_setting.h"
#include "support/temp_program_folder.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;

namespace {

class PrintSetting : public TempProgramFolder {
protected:
    // Opens the dialog for 12 pages and runs `act` inside its modal loop.
    void open(frmPrintSetting& dlg, std::function<void()> act)
    {
        // QTimer::singleShot(0) queues `act` so that it runs only once InitForm has entered the
        // dialog's modal loop. InitForm blocks until the dialog closes, so the results can be read
        // as soon as `open` returns.
        QTimer::singleShot(0, &dlg, [&dlg, act] {
            act();
            // If `act` left the dialog open, for example after a failed expectation, Cancel closes
            // it so that InitForm returns. The button's object name is spelled as the form has it.
            if (dlg.isVisible()) dlg.findChild<QPushButton*>("cmdCancle")->click();  // never hang
        });
        dlg.InitForm(12);
    }
    static void click(frmPrintSetting& dlg, const char* name)
    {
        // On the indicator: a stretched option's middle may lie beyond its caption.
        auto* b = dlg.findChild<QAbstractButton*>(name);
        // A radio button is clicked 6 pixels in at half its height, on its indicator. Any other
        // button gets QPoint(), which QTest takes as the widget's centre.
        QTest::mouseClick(b, Qt::LeftButton, {}, qobject_cast<QRadioButton*>(b) ? QPoint(6, b->height() / 2) : QPoint());
    }
};

}  // namespace

TEST_F(PrintSetting, OkGivesTheFirstChosenOptionAndCancelGivesMinusOne)
{
    frmPrintSetting dlg;
    // The preset text shows that OK with option 2 leaves mPrintPages as it was.
    dlg.mPrintPages = "kept";
    open(dlg, [&] {
        EXPECT_EQ(dlg.findChild<QGroupBox*>("Frame1")->title(), "打印图像(总页数:12)");
        // None of the three options starts checked.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(dlg.optPrintType[i]->isChecked());
        click(dlg, "optPrintType_2");
        click(dlg, "cmdOK");
    });
    EXPECT_EQ(dlg.mPrintType, 2);
    EXPECT_EQ(dlg.mPrintPages, "kept");

    frmPrintSetting listed;
    open(listed, [&] {
        click(listed, "optPrintType_1");
        // The spaces typed around the list are trimmed, so the result is "1,3,5".
        QTest::keyClicks(listed.txtPrintPages, "  1,3,5 ");
        click(listed, "cmdOK");
    });
    EXPECT_EQ(listed.mPrintType, 1);
    EXPECT_EQ(listed.mPrintPages, "1,3,5");

    frmPrintSetting none;
    // OK with no option checked still closes the dialog and yields 0.
    open(none, [&] { click(none, "cmdOK"); });
    EXPECT_EQ(none.mPrintType, 0);
    EXPECT_FALSE(none.isVisible());

    frmPrintSetting cancelled;
    cancelled.mPrintPages = "x";
    open(cancelled, [&] {
        click(cancelled, "optPrintType_0");
        click(cancelled, "cmdCancle");
    });
    EXPECT_EQ(cancelled.mPrintType, -1);
    // Cancel gives -1 and also clears the page text set before.
    EXPECT_EQ(cancelled.mPrintPages, "");

    frmPrintSetting escaped;
    // Escape acts as Cancel.
    open(escaped, [&] { QTest::keyClick(&escaped, Qt::Key_Escape); });
    EXPECT_EQ(escaped.mPrintType, -1);
}

TEST_F(PrintSetting, ListedPagesNeedAPageList)
{
    frmPrintSetting dlg;
    bool stayed = false;
    open(dlg, [&] {
        click(dlg, "optPrintType_1");
        QTest::keyClicks(dlg.txtPrintPages, "   ");
        // This queues the answer for the one message box that an empty page list raises.
        boxes->answers = {MsgAnswer::Ok};
        click(dlg, "cmdOK");
        // Read inside the loop, because the fallback Cancel closes the dialog afterwards.
        stayed = dlg.isVisible();
        EXPECT_TRUE(dlg.txtPrintPages->hasFocus() || QApplication::focusWidget() == dlg.txtPrintPages ||
                    dlg.focusWidget() == dlg.txtPrintPages);
    });
    EXPECT_TRUE(stayed);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, "打印方式选择为<指定页码>时，请输入要打印的相关页码(页码间用逗号分割)!");
    EXPECT_EQ(boxes->shown[0].title, "打印设置");
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Information);
}
