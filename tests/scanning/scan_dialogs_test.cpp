// frmInput and the page move that uses it; frmKJJ_ScanMain's refusals, its
// saving and the reload of the letters after it.
#include "scan_screen_fixture.h"

#include "scanning/frm_input.h"
#include "scanning/frm_kjj_scan_main.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class ScanDialogs : public ScanScreenFixture {
protected:
    void answerMove(const QString& text)
    {
        dialogs.then([text](QWidget* w) {
            auto* d = qobject_cast<frmInput*>(w);
            ASSERT_NE(d, nullptr);
            d->txtInput->setText(text);
            d->cmdOK_Click();
        });
    }
    ModalAnswers dialogs;
};

// The dialog of the process, with every box filled with its default.
frmKJJ_ScanMain& freshShortcutDialog()
{
    frmKJJ_ScanMain& d = frmKJJ_ScanMain::instance();
    d.LoadSetting();
    return d;
}

}  // namespace

TEST_F(ScanDialogs, MovePageTakesTheLeadingNumberRoundedHalfToEven)
{
    names = makeDocument(QStringLiteral("six"), 6);
    const struct {
        const char* typed;
        int before;  // the page the last page is moved before; 0: nothing moves
        const char* box;  // the refusal shown, if any
    } rows[] = {{" 5 ", 5, nullptr}, {"3.5", 4, nullptr}, {"2.5", 2, nullptr}, {"abc", 0, "移动第0页图片出错."},
                {"99999", 0, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        makeDocument(QStringLiteral("six"), 0);
        kavo::Document d;
        d.CreateDocument(QStringLiteral("six"));
        for (const QString& n : names) d.AddPage(n);
        d.SaveDocument();
        view->LoadImage(QStringLiteral("six"), 6);
        boxes->shown.clear();
        if (row.box) boxes->answers = {MsgAnswer::Ok};
        answerMove(QString::fromUtf8(row.typed));
        view->MovePage();
        if (row.box) { EXPECT_EQ(boxes->shown.value(0).text, QString::fromUtf8(row.box)); }
        QStringList expected = names;
        if (row.before > 0) expected.move(5, row.before - 1);
        EXPECT_EQ(pagesOf(QStringLiteral("six")).join(u' ').toStdString(), expected.join(u' ').toStdString());
    }
    // A number beyond 16 bits is logged, not shown, and moves nothing.
    EXPECT_TRUE(boxes->shown.isEmpty());
    QStringList log;
    for (const QString& f : QDir(logFolder()).entryList(QDir::Files)) log << readText(logFolder() + u'/' + f);
    EXPECT_TRUE(log.join(QString()).contains(QStringLiteral("MovePage-Err:")));
}

TEST_F(ScanDialogs, InputRefusesAnEmptyTextAndCancelMovesNothing)
{
    dialogs.then([](QWidget* w) {
        auto* d = qobject_cast<frmInput*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->txtInput->text().isEmpty());
        d->txtInput->setText(QStringLiteral("   "));
        d->cmdOK_Click();  // refused: stays open
        EXPECT_TRUE(d->isVisible());
        d->cmdCancel_Click();
    });
    view->ImageView1->SelectPage(2);
    boxes->answers = {MsgAnswer::Ok};
    view->MovePage();
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("输入的值不能为空!"));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), names);
    EXPECT_EQ(view->SelectedPageNum(), 2);

    frmInput input;
    dialogs.then([](QWidget* w) {
        auto* d = static_cast<frmInput*>(w);
        QTest::keyClicks(d->txtInput, QStringLiteral(" x y "));
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    input.InitForm(QStringLiteral("t"), QStringLiteral("p"));
    EXPECT_EQ(input.sName, QStringLiteral("x y"));
    EXPECT_FALSE(input.IsCancel);
}

TEST_F(ScanDialogs, ShortcutDialogRefusesSAndDuplicatesInBoxOrder)
{
    frmKJJ_ScanMain& d = freshShortcutDialog();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("快捷键设置"));
    EXPECT_EQ(d.txt[3]->text(), QStringLiteral("Q"));
    const QString before = readText(app().IniPath);

    d.txt[3]->clear();
    QTest::keyClicks(d.txt[3], QStringLiteral("s"));
    EXPECT_EQ(d.txt[3]->text(), QStringLiteral("S"));
    boxes->answers.assign(4, MsgAnswer::Ok);  // one refusal per save below
    d.btnSave_Click();
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("向左90的快捷键不能设置为S，请修改！"));
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("提醒"));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
    EXPECT_EQ(d.focusWidget(), d.txt[3]);

    d.txt[3]->setText(QStringLiteral("Q"));
    d.txt[13]->setText(QStringLiteral("q"));  // shown upper case: a duplicate of box 3
    d.btnSave_Click();
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("向左90与调背景的快捷键重复，请修改！"));
    EXPECT_EQ(d.focusWidget(), d.txt[13]);

    // Only the first problem in box order: the duplicate of boxes 2 and 20
    // comes before the "S" of box 7.
    d.LoadSetting();
    d.txt[7]->setText(QStringLiteral("S"));
    d.txt[20]->setText(QStringLiteral("."));
    d.btnSave_Click();
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("下一页与高级抠图的快捷键重复，请修改！"));

    // Two empty boxes are duplicates.
    d.LoadSetting();
    d.txt[4]->clear();
    d.txt[5]->clear();
    d.btnSave_Click();
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("向右90与上下反转的快捷键重复，请修改！"));
    EXPECT_EQ(readText(app().IniPath), before);  // nothing was written by a refusal
}

TEST_F(ScanDialogs, ShortcutDialogSavesAndTheScreenReloadsTheLetters)
{
    view->LoadSetting();
    // btnKJJ: the dialog is shown modally; on close the letters are read anew.
    dialogs.then([](QWidget* w) {
        auto* d = qobject_cast<frmKJJ_ScanMain*>(w);
        ASSERT_NE(d, nullptr);
        d->txt[3]->setText(QStringLiteral("g"));
        d->txt[15]->clear();  // saved empty: the default comes back at the next load
        d->btnSave_Click();
    });
    view->btnKJJ_Click();
    EXPECT_EQ(dialogs.seen, QStringList{QStringLiteral("frmKJJ_ScanMain")});
    EXPECT_EQ(ini(QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Left90")), QStringLiteral("G"));
    EXPECT_EQ(view->operationButton(QStringLiteral("btnLeft90"))->text(), QStringLiteral("向左90[G]"));
    EXPECT_EQ(view->operationButton(QStringLiteral("btnFont"))->text(), QStringLiteral("文字调整[F]"));
    EXPECT_EQ(ini(QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Font")), QStringLiteral("F"));

    // "退出" after changes writes nothing; the screen keeps the file's letters.
    dialogs.then([](QWidget* w) {
        auto* d = static_cast<frmKJJ_ScanMain*>(w);
        EXPECT_EQ(d->txt[3]->text(), QStringLiteral("G"));
        d->txt[3]->setText(QStringLiteral("U"));
        d->btnExit_Click();
    });
    view->btnKJJ_Click();
    EXPECT_EQ(ini(QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Left90")), QStringLiteral("G"));
    EXPECT_EQ(view->operationButton(QStringLiteral("btnB_Left90"))->text(), QStringLiteral("向左90[G]"));
    EXPECT_EQ(&frmKJJ_ScanMain::instance(), &frmKJJ_ScanMain::instance());
}
