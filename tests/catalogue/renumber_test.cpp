// Item renumbering in T_FMInfo: one transaction per move.
#include "catalogue/frm_move.h"
#include "catalogue_fixture.h"

#include <QLineEdit>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class RenumberTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        ASSERT_TRUE(CheckConnection());
        for (int n = 1; n <= 10; ++n)
            Conn().Execute(QStringLiteral("INSERT INTO T_FMInfo(BatchID,Field1,Field2,Field3,Field4,Field6) VALUES(?,?,?,?,?,?)"),
                           {batch, itemCode(QStringLiteral("Q"), QStringLiteral("2024"), QStringLiteral("Y"), n),
                            QStringLiteral("Q"), QStringLiteral("2024"), QStringLiteral("Y"), n});
        Conn().Execute(QStringLiteral("INSERT INTO T_FMInfo(BatchID,Field1,Field2,Field3,Field4,Field6) VALUES(?,?,?,?,?,?)"),
                       {QStringLiteral("other"), QStringLiteral("Q-2024-Y-00000007"), QStringLiteral("Q"),
                        QStringLiteral("2024"), QStringLiteral("Y"), 7});
    }
    // The catalogue window on one committed row (item 7), whose move dialog
    // moves to 3 by its real box and button; `dialogs` counts the dialogs shown.
    frmZhuLu& openOnOneStoredRowMovingTo3(int& dialogs)
    {
        setFields({{1, "文件名称"}, {2, "页数", "数字"}, {3, "c"}, {4, "d"}, {5, "件号"}});
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2,Field5) VALUES(?,1,'stored','1','7')"),
                       {batch});
        frmZhuLu& w = open();
        w.showMoveDialog = [&dialogs](frmMove& dialog) {
            ++dialogs;
            dialog.show();
            retype(dialog.txtPreJH, QStringLiteral("3"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnFinish")), Qt::LeftButton);
        };
        return w;
    }
    // "number:code-ending" of every item of the batch, by number.
    QString items()
    {
        QStringList out;
        for (const Row& r : query(QStringLiteral("SELECT * FROM T_FMInfo WHERE BatchID=? ORDER BY Field6"), {batch}))
            out += r.text(QStringLiteral("Field6")) + u':' + r.text(QStringLiteral("Field1")).right(2);
        return out.join(u' ');
    }
    bool move(const QString& from, const QString& to)
    {
        frmMove dialog;
        dialog.CurrentJH = from;
        dialog.mBatchID = batch;
        dialog.show();
        retype(dialog.txtPreJH, to);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnFinish")), Qt::LeftButton);
        return dialog.IsModify;
    }
};

}  // namespace

TEST_F(RenumberTest, MovesTowardsSmallerNumbers)
{
    EXPECT_EQ(itemCode(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 3), QStringLiteral("a-b-c-00000003"));
    EXPECT_TRUE(move(QStringLiteral("7"), QStringLiteral("3")));
    EXPECT_EQ(items(), QStringLiteral("1:01 2:02 3:03 4:04 5:05 6:06 7:07 8:08 9:09 10:10"));
    // Item 7 is now number 3: its old third item is 4.
    const RecordSet rs = query(QStringLiteral("SELECT Field1 FROM T_FMInfo WHERE BatchID=? AND Field6=3"), {batch});
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM T_FMInfo WHERE Field1='Field1'"))[0].value(0).toInt(), 0);
    EXPECT_EQ(query(QStringLiteral("SELECT Field6 FROM T_FMInfo WHERE BatchID='other'"))[0].value(0).toInt(), 7);

    // A target above the item's number selects nothing.
    real->shown.clear();
    real->press(QMessageBox::Ok);
    EXPECT_FALSE(move(QStringLiteral("3"), QStringLiteral("5")));
    EXPECT_EQ(lastBox(), QStringLiteral("目录移动失败！"));
    // Equal numbers rebuild one code and count as a change.
    EXPECT_TRUE(move(QStringLiteral("4"), QStringLiteral("4")));
    // An empty target is refused and the dialog stays.
    frmMove dialog;
    dialog.CurrentJH = QStringLiteral("2");
    dialog.show();
    real->press(QMessageBox::Ok);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnFinish")), Qt::LeftButton);
    EXPECT_EQ(lastBox(), QStringLiteral("请输入目标件号！"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("把件号【2】移动到件号"));
}

// The target is the leading number of the text typed; a text without a
// number (letters, blanks, full-width digits) or with a number below 1 is
// refused with a box, the dialog stays open and no item is renumbered.
TEST_F(RenumberTest, TargetAsTyped)
{
    const QString sevenToThree = QStringLiteral("1>1 2>2 7>3 3>4 4>5 5>6 6>7 8>8 9>9 10>10");
    const QString unchanged = QStringLiteral("1>1 2>2 3>3 4>4 5>5 6>6 7>7 8>8 9>9 10>10");
    const QString notANumber = QStringLiteral("目标件号必须是数字，请重新输入！");
    const QString belowOne = QStringLiteral("目标件号必须大于0，请重新输入！");
    struct Case {
        QString typed;
        bool moved;
        QString box;
    } cases[] = {{QStringLiteral(" 3 "), true},           {QStringLiteral("3号"), true},
                 {QStringLiteral("abc"), false, notANumber}, {QStringLiteral("   "), false, notANumber},
                 {QStringLiteral("３"), false, notANumber},   {QStringLiteral("-"), false, notANumber},
                 {QStringLiteral("-3"), false, belowOne},    {QStringLiteral("0"), false, belowOne},
                 {QStringLiteral("0.5"), false, belowOne}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each item marked with its number before the move, to follow it.
        Conn().Execute(QStringLiteral("UPDATE T_FMInfo SET Field5=Field6 WHERE BatchID=?"), {batch});
        real->shown.clear();
        frmMove dialog;
        dialog.CurrentJH = QStringLiteral("7");
        dialog.mBatchID = batch;
        dialog.show();
        retype(dialog.txtPreJH, c.typed);
        if (!c.moved) real->press(QMessageBox::Ok);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnFinish")), Qt::LeftButton);
        QStringList order;
        for (const Row& r : query(QStringLiteral("SELECT * FROM T_FMInfo WHERE BatchID=? ORDER BY Field6"), {batch}))
            order += r.text(QStringLiteral("Field5")) + u'>' + r.text(QStringLiteral("Field6"));
        EXPECT_EQ(order.join(u' '), c.moved ? sevenToThree : unchanged);
        EXPECT_EQ(dialog.IsModify, c.moved);
        EXPECT_EQ(dialog.isVisible(), !c.moved);
        if (!c.moved) EXPECT_EQ(lastBox(), c.box);
        else EXPECT_TRUE(real->shown.isEmpty());
    }
}

TEST_F(RenumberTest, TheWorkedExampleMovesOneItemAndShiftsTheOthers)
{
    ASSERT_TRUE(CheckConnection());
    // Mark each item by its original number in Field5 to follow it.
    Conn().Execute(QStringLiteral("UPDATE T_FMInfo SET Field5=Field6 WHERE BatchID=?"), {batch});
    EXPECT_TRUE(move(QStringLiteral("7"), QStringLiteral("3")));
    QStringList order;
    for (const Row& r : query(QStringLiteral("SELECT * FROM T_FMInfo WHERE BatchID=? ORDER BY Field6"), {batch}))
        order += r.text(QStringLiteral("Field5")) + u'>' + r.text(QStringLiteral("Field6"));
    EXPECT_EQ(order.join(u' '), QStringLiteral("1>1 2>2 7>3 3>4 4>5 5>6 6>7 8>8 9>9 10>10"));
}

TEST_F(RenumberTest, AFailingStatementRollsTheWholeMoveBack)
{
    ASSERT_TRUE(CheckConnection());
    // The last statement (the moving item takes its number) fails.
    Conn().Execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON T_FMInfo WHEN OLD.Field1='Field1' "
                                  "BEGIN SELECT RAISE(ABORT,'no'); END"));
    const QString before = items();
    real->press(QMessageBox::Ok);
    EXPECT_FALSE(move(QStringLiteral("7"), QStringLiteral("3")));
    EXPECT_TRUE(lastBox().startsWith(QStringLiteral("目录移动时出错：")));
    EXPECT_TRUE(log().contains(QStringLiteral("frmZhuLu:MoveItem :")));
    EXPECT_EQ(items(), before);
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM T_FMInfo WHERE Field1='Field1'"))[0].value(0).toInt(), 0);
}

TEST_F(RenumberTest, TheWindowsMoveShortcutUsesTheFifthColumnAndReloads)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字"}, {3, "c"}, {4, "d"}, {5, "件号"}});
    Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2,Field5) VALUES(?,1,'stored','1','7')"), {batch});
    frmZhuLu& w = open();
    addRow({"typed", "1", "", "", "9"});
    QString asked;
    w.showMoveDialog = [&](frmMove& dialog) {
        asked = dialog.CurrentJH;
        dialog.show();
        retype(dialog.txtPreJH, QStringLiteral("3"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnFinish")), Qt::LeftButton);
    };
    select(0);
    real->press(QMessageBox::Yes);  // the typed row is not committed: asked first
    QTest::keyClick(w.list(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(asked, QStringLiteral("7"));
    EXPECT_EQ(column(1), QStringLiteral("stored"));  // reloaded: the typed row is gone
    // "退出" leaves the list as it was.
    addRow({"typed", "1", "", "", "9"});
    w.showMoveDialog = [](frmMove& dialog) {
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnExit")), Qt::LeftButton);
    };
    select(0);
    real->press(QMessageBox::Yes);  // the typed row is not committed: asked first
    QTest::keyClick(w.list(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(column(1), QStringLiteral("stored|typed"));
}

// Moves that must change nothing: each ends with its box, every item keeps
// its number and code. An item number no item of the batch has (a fifth
// column typed for an item not listed) is not taken for the highest item
// below it.
TEST_F(RenumberTest, AMoveThatCannotBeMadeChangesNothing)
{
    const struct {
        const char* from;
        const char* to;
        const char* box;
    } cases[] = {
        {"15", "3", "件号【15】的目录不存在，目录移动失败！"},
        {"12", "12", "件号【12】的目录不存在，目录移动失败！"},
        {"7", "11", "目录移动失败！"},
        {"7", "99999999999", "目录移动时出错：溢出"},
    };
    const QString before = items();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + std::string(" to ") + c.to);
        real->shown.clear();
        real->press(QMessageBox::Ok);
        EXPECT_FALSE(move(QString::fromUtf8(c.from), QString::fromUtf8(c.to)));
        ASSERT_EQ(real->shown.size(), 1);
        EXPECT_EQ(real->shown[0].text, QString::fromUtf8(c.box));
        EXPECT_EQ(items(), before);
    }
}

// The move reloads the list from the stored catalogue: rows typed since the
// last commit would go without a word. With such rows the operator is asked
// first; "No" opens no dialog and keeps the list. An unchanged list is not
// asked about.
TEST_F(RenumberTest, AMoveAsksBeforeDroppingRowsNotCommitted)
{
    int dialogs = 0;
    frmZhuLu& w = openOnOneStoredRowMovingTo3(dialogs);
    addRow({"typed", "1", "", "", "9"});
    const QString question =
        QStringLiteral("目录列表中有未提交的修改，移动目录后将重新加载已提交的目录，未提交的修改将丢失！是否继续？");
    real->press(QMessageBox::No);
    select(0);
    QTest::keyClick(w.list(), Qt::Key_M, Qt::AltModifier);
    ASSERT_EQ(real->shown.size(), 1);
    EXPECT_EQ(real->shown[0].text, question);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(column(1), QStringLiteral("stored|typed"));

    real->press(QMessageBox::Yes);
    QTest::keyClick(w.list(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(column(1), QStringLiteral("stored"));

    // The list as stored: no question.
    select(0);
    QTest::keyClick(w.list(), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(real->shown.size(), 2);
    EXPECT_TRUE(real->done());
}

// A row being edited holds its new values in the editors only: a move, which
// reloads the list, asks first as for rows not committed. "No" keeps the
// edit going; after "Yes" and the move, the window browses the reloaded list
// and no later "确定" can write the edit into whatever row is selected then.
TEST_F(RenumberTest, AMoveAsksBeforeDroppingARowBeingEdited)
{
    int dialogs = 0;
    frmZhuLu& w = openOnOneStoredRowMovingTo3(dialogs);
    select(0);
    real->press(QMessageBox::Ok);
    QTest::keyClick(w.list(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(w.isEditing());
    type({"改过的名称"});
    real->shown.clear();
    real->press(QMessageBox::No);
    QTest::keyClick(w.editor(1), Qt::Key_M, Qt::AltModifier);
    ASSERT_EQ(real->shown.size(), 1);
    EXPECT_EQ(real->shown[0].text,
              QStringLiteral("目录列表中有未提交的修改，移动目录后将重新加载已提交的目录，未提交的修改将丢失！是否继续？"));
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(w.isEditing());
    EXPECT_EQ(w.editor(1)->text(), QStringLiteral("改过的名称"));

    real->press(QMessageBox::Yes);
    QTest::keyClick(w.editor(1), Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(w.isEditing());
    EXPECT_TRUE(w.list()->isEnabled());
    EXPECT_EQ(column(1), QStringLiteral("stored"));
    EXPECT_TRUE(real->done());
}
