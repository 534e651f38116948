// The split-count and merge-setting dialogs: their result members after OK,
// cancel and the close box, driven by click and by keyboard.
#include "foundation/images_fixture.h"
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_split_num.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace kavo;
using namespace kavo::test;

namespace {

// The fixture's temporary batch is used only by makeDocument and GetPageImagePath in the merge
// tests.
class SplitMergeDialogs : public ImagesFixture {};

// Looks a push button up by object name; findChild gives null when no child has that name.
QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

}  // namespace

TEST_F(SplitMergeDialogs, SplitDialogOpensWithTwoSideBySide)
{
    frmSplitNum dlg;
    // InitFrom sets the defaults checked here, side by side (opt_1) with a count of 2; OK then
    // reports type 1 and count 2 and hides the dialog.
    dlg.InitFrom();
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("页分割"));
    EXPECT_TRUE(dlg.opt_1->isChecked());
    EXPECT_EQ(dlg.opt_1->text(), QStringLiteral("左右分割"));
    EXPECT_EQ(dlg.txtSplitNum->text(), QStringLiteral("2"));
    QTest::mouseClick(button(&dlg, "btnOK"), Qt::LeftButton);
    EXPECT_TRUE(dlg.IsSuccess);
    EXPECT_EQ(dlg.iSplitType, 1);
    EXPECT_EQ(dlg.SplitPageNum, 2);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(SplitMergeDialogs, SplitDialogReadsTheTypedCount)
{
    struct Case {
        QString typed;
        int16_t expected;
    };
    // With opt_0 chosen (type 0) the count comes from the text: the leading number is rounded, 2.5
    // down to 2 and 3.5 up to 4, trailing text such as 页 is ignored, no number gives 0, and a
    // negative is kept.
    const Case cases[] = {
        {QStringLiteral("3"), 3},       {QStringLiteral("2.5"), 2},     {QStringLiteral("3.5页"), 4},
        {QStringLiteral(""), 0},        {QStringLiteral("abc"), 0},     {QStringLiteral("-4"), -4},
    };
    for (const Case& c : cases) {
        frmSplitNum dlg;
        dlg.InitFrom();
        dlg.show();
        QTest::mouseClick(dlg.opt_0, Qt::LeftButton);
        dlg.txtSplitNum->clear();
        // Typed where the text is plain ASCII; set otherwise.
        if (c.typed.toLatin1() == c.typed.toUtf8())
            QTest::keyClicks(dlg.txtSplitNum, c.typed);
        else
            dlg.txtSplitNum->setText(c.typed);
        // The dialog refuses no count itself: OK succeeds even for 0 and -4.
        QTest::mouseClick(button(&dlg, "btnOK"), Qt::LeftButton);
        EXPECT_TRUE(dlg.IsSuccess) << c.typed.toStdString();
        EXPECT_EQ(dlg.iSplitType, 0) << c.typed.toStdString();
        EXPECT_EQ(dlg.SplitPageNum, c.expected) << c.typed.toStdString();
    }
}

TEST_F(SplitMergeDialogs, SplitDialogCancelAndCloseBoxLeaveNoSuccess)
{
    frmSplitNum cancelled;
    cancelled.InitFrom();
    cancelled.show();
    QTest::mouseClick(button(&cancelled, "btnCancle"), Qt::LeftButton);
    EXPECT_FALSE(cancelled.IsSuccess);

    frmSplitNum closed;
    closed.InitFrom();
    // The zero-delay timer fires inside exec's own event loop, so the close reaches the running
    // modal dialog; without it exec would block waiting for input.
    QTimer::singleShot(0, &closed, [&closed] { closed.close(); });
    EXPECT_EQ(closed.exec(), QDialog::Rejected);
    EXPECT_FALSE(closed.IsSuccess);

    // Esc is the keyboard's cancel.
    frmSplitNum escaped;
    escaped.InitFrom();
    QTimer::singleShot(0, &escaped, [&escaped] { QTest::keyClick(&escaped, Qt::Key_Escape); });
    EXPECT_EQ(escaped.exec(), QDialog::Rejected);
    EXPECT_FALSE(escaped.IsSuccess);
}

TEST_F(SplitMergeDialogs, MergeDialogEnablesTheButtonsOfExistingNeighbours)
{
    const QStringList names = makeDocument(QStringLiteral("D1"), {100, 120, 140});
    const QString first = GetPageImagePath(QStringLiteral("D1"), names[0]);
    const QString last = GetPageImagePath(QStringLiteral("D1"), names[2]);

    frmMergeSetting onFirst;
    // Only a next path is given, so Pre is disabled, and the next preview holds the 120-wide page
    // while the previous preview stays empty.
    onFirst.InitFrom(QString(), GetPageImagePath(QStringLiteral("D1"), names[1]));
    EXPECT_FALSE(onFirst.btnOpPre->isEnabled());
    EXPECT_TRUE(onFirst.btnOpNext->isEnabled());
    EXPECT_EQ(onFirst.btnOpNext->text(), QStringLiteral("合并后一页 "));
    EXPECT_EQ(onFirst.ImagNextPage->PixelWidth(), 120);
    EXPECT_FALSE(onFirst.ImagPrePage->hasImage());

    frmMergeSetting onMiddle;
    onMiddle.InitFrom(first, last);
    onMiddle.show();
    EXPECT_EQ(onMiddle.windowTitle(), QStringLiteral("合并页"));
    EXPECT_TRUE(onMiddle.optType_0->isChecked());
    EXPECT_EQ(onMiddle.ImagPrePage->PixelWidth(), 100);
    EXPECT_EQ(onMiddle.ImagNextPage->PixelWidth(), 140);
    // optType_0 is checked by default, and Pre with it gives iMergeType -1 and an up-down merge.
    QTest::mouseClick(onMiddle.btnOpPre, Qt::LeftButton);
    EXPECT_TRUE(onMiddle.IsSuccess);
    EXPECT_EQ(onMiddle.iMergeType, -1);
    EXPECT_TRUE(onMiddle.bUpDownMerge);

    frmMergeSetting sideBySide;
    sideBySide.InitFrom(first, last);
    sideBySide.show();
    // Choosing optType_1 and pressing Space on the focused Next button gives iMergeType 1 and a
    // side-by-side merge.
    QTest::mouseClick(sideBySide.optType_1, Qt::LeftButton);
    sideBySide.btnOpNext->setFocus();
    QTest::keyClick(sideBySide.btnOpNext, Qt::Key_Space);
    EXPECT_TRUE(sideBySide.IsSuccess);
    EXPECT_EQ(sideBySide.iMergeType, 1);
    EXPECT_FALSE(sideBySide.bUpDownMerge);
}

TEST_F(SplitMergeDialogs, MergeDialogCloseBoxCancels)
{
    frmMergeSetting dlg;
    // With no neighbour paths both merge buttons are disabled, and a close leaves iMergeType at 0.
    dlg.InitFrom(QString(), QString());
    EXPECT_FALSE(dlg.btnOpPre->isEnabled());
    EXPECT_FALSE(dlg.btnOpNext->isEnabled());
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.close(); });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_FALSE(dlg.IsSuccess);
    EXPECT_EQ(dlg.iMergeType, 0);
}
