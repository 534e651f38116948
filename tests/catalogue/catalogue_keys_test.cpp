// The catalogue window driven by the operator's keys: a row being edited is
// not lost to another action taken before its edit is confirmed.
#include "catalogue_fixture.h"

#include <QPushButton>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

// A commit while a row is being edited, by the button or by its letter, is
// refused with a box: the edit typed in the editors would otherwise be left
// out of the stored catalogue and lost as the window closes. Confirmed, the
// edit is committed.
TEST_F(CatalogueTest, ACommitWhileARowIsEditedIsRefusedAndKeepsTheEdit)
{
    setNameAndPages();
    for (const bool byLetter : {false, true}) {
        frmZhuLu& w = open();
        for (const char* name : {"甲", "乙", "丙"}) addRow({name, "1"});
        select(1);
        real->press(QMessageBox::Ok);
        click("btnEdit");
        ASSERT_TRUE(w.isEditing());
        type({"乙（改）", "4"});
        real->shown.clear();
        real->press(QMessageBox::Ok);
        if (byLetter) QTest::keyClick(w.editor(2), Qt::Key_C, Qt::AltModifier);
        else click("btnCommit");
        real->dropQueued();
        ASSERT_EQ(real->shown.size(), 1) << byLetter;
        EXPECT_EQ(lastBox(), QStringLiteral("第【2】条记录正在修改，请先按“确定”保存修改后再提交！"));
        EXPECT_EQ(real->shown.last().title, QStringLiteral("提醒"));
        EXPECT_EQ(stored(2), QString());
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isEditing());
        EXPECT_EQ(w.editor(1)->text(), QStringLiteral("乙（改）"));
        EXPECT_EQ(column(1), QStringLiteral("甲|乙|丙"));
    }
    frmZhuLu& w = *window;
    click("btnEdit");
    real->press(QMessageBox::Yes);
    click("btnCommit");
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(stored(2), QStringLiteral("1:甲,1|2:乙（改）,4|3:丙,1"));
}

// The add and insert letters still act while a row is edited: the typed
// values become a new row and the window stays in editing mode. The editors
// then hold the edited row's own values again, so that "确定" pressed next
// leaves that row as it was instead of writing the defaults over it.
TEST_F(CatalogueTest, AddingOrInsertingWhileARowIsEditedLeavesThatRowWhole)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字", "", "", "否", "1"}});
    const struct {
        Qt::Key letter;
        const char* names;
    } cases[] = {{Qt::Key_A, "甲|乙|丙|乙（改）"}, {Qt::Key_I, "甲|乙（改）|乙|丙"}};
    for (const auto& c : cases) {
        frmZhuLu& w = open();
        for (const char* name : {"甲", "乙", "丙"}) addRow({name, "2"});
        select(1);
        real->press(QMessageBox::Ok);
        click("btnEdit");
        type({"乙（改）", "5"});
        QTest::keyClick(w.editor(2), c.letter, Qt::AltModifier);
        EXPECT_TRUE(w.isEditing());
        EXPECT_EQ(w.editor(1)->text(), QStringLiteral("乙"));
        EXPECT_EQ(w.editor(2)->text(), QStringLiteral("2"));
        click("btnEdit");
        EXPECT_FALSE(w.isEditing());
        EXPECT_EQ(column(1), QString::fromUtf8(c.names));
        EXPECT_EQ(column(0), QStringLiteral("1|2|3|4"));
        EXPECT_EQ(pageTotal(), QStringLiteral("11"));
        EXPECT_EQ(w.editor(2)->text(), QStringLiteral("1"));  // browsing again: the defaults
    }
}
