// A page whose file does not load, on show in the quality-check window or the
// page view: each command the operator gives to it answers with a box that
// says in Chinese why it cannot act.
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_split_num.h"
#include "imageview/image_process_fixture.h"
#include "ops_view_fixture.h"
#include "support/real_boxes.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace kavo::test {
namespace {

class UnreadablePageMessages : public ImageProcessFixture {};

// Latin words in a box's text, but the name of the page control.
QStringList latinWords(QString text)
{
    text.remove(QStringLiteral("Img"));
    QStringList words;
    const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (auto it = word.globalMatch(text); it.hasNext();) words << it.next().captured();
    return words;
}

TEST_F(UnreadablePageMessages, EveryCommandSaysWhyInChinese)
{
    frmImageProcess& w = open({10, 20, 30});
    ASSERT_TRUE(writeText(file(2), "not an image"));
    RealBoxes real;
    real.press(QMessageBox::Ok);
    click(w.btnNextPage);
    ASSERT_EQ(real.shown.size(), 1);
    EXPECT_TRUE(real.shown[0].text.startsWith(QStringLiteral("显示图像时出错 [错误-")));
    EXPECT_EQ(latinWords(real.shown[0].text), QStringList()) << real.shown[0].text.toStdString();

    // The command keys, and the buttons that have none.
    const Qt::Key keys[] = {Qt::Key_Q, Qt::Key_W, Qt::Key_E, Qt::Key_R, Qt::Key_T,
                            Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_B};
    for (Qt::Key k : keys) {
        SCOPED_TRACE(QKeySequence(k).toString().toStdString());
        real.shown.clear();
        real.press(QMessageBox::Ok);
        key(k);
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_EQ(latinWords(real.shown[0].text), QStringList()) << real.shown[0].text.toStdString();
    }
    for (QPushButton* b : {w.btnAddBrightness, w.btnSubBrightness, w.btnAddContrast, w.btnSubContrast, w.btnAddBlack,
                           w.btnSubBlack}) {
        SCOPED_TRACE(b->objectName().toStdString());
        real.shown.clear();
        real.press(QMessageBox::Ok);
        click(b);
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_EQ(latinWords(real.shown[0].text), QStringList()) << real.shown[0].text.toStdString();
    }
    EXPECT_TRUE(real.done());
    EXPECT_EQ(readText(file(2)), "not an image");
}

class UnreadablePageInTheView : public OpsViewFixture {};

// 分割页 and 合并页 on the page view's unreadable page, through their dialogs.
TEST_F(UnreadablePageInTheView, SplitAndMergeSayWhyInChinese)
{
    const QStringList names = makeDocument(QStringLiteral("D"), {101, 102, 103});
    const QString damaged = GetPageImagePath(QStringLiteral("D"), names.at(1));
    ASSERT_TRUE(writeText(damaged, QStringLiteral("not an image")));
    view->LoadImage(QStringLiteral("D"), 2);
    RealBoxes real;
    script.then<frmSplitNum>([](frmSplitNum& d) {
        QTest::mouseClick(d.opt_1, Qt::LeftButton);
        d.txtSplitNum->selectAll();
        QTest::keyClicks(d.txtSplitNum, QStringLiteral("2"));
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    script.then<frmMergeSetting>([](frmMergeSetting& d) {
        QTest::mouseClick(d.optType_1, Qt::LeftButton);
        QTest::mouseClick(d.btnOpNext, Qt::LeftButton);
    });
    real.press(QMessageBox::Ok).press(QMessageBox::Ok);
    view->IO_SplitPage();
    view->IO_MergePage();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(real.done());
    ASSERT_EQ(real.shown.size(), 2);
    for (const BoxSeen& box : real.shown) EXPECT_EQ(latinWords(box.text), QStringList()) << box.text.toStdString();
    EXPECT_EQ(readText(damaged), QStringLiteral("not an image"));
}

}  // namespace
}  // namespace kavo::test
