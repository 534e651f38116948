// The catalogue window on a temporary database: columns and editors from the
// field definitions, validation, row actions, shortcuts, commit.
#include "catalogue/shortcut_letters.h"
#include "catalogue_fixture.h"
#include "foundation/core/settings.h"
#include "platform/keys/key_translation.h"
#include "support/real_boxes.h"

#include <QFile>
#include <QGridLayout>
#include <QProcess>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <sqlite3.h>

using namespace kavo;
using namespace kavo::test;

// Fields 1, 2, 3, 4 and 6 are active and Field5 is a candidate, so columns and editors follow the
// active definitions by position: the fifth editor belongs to Field6, not Field5.
TEST_F(CatalogueTest, ColumnsAndEditorsComeFromTheActiveDefinitions)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字"}, {3, "题名", "字符", "", "", "否", "默认题名"}, {4, "日期", "日期"},
               {6, "备注"}});  // Field5 is a candidate
    frmZhuLu& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("档案著录整理    备注信息："));
    auto* header = w.list()->headerItem();
    // One column more than the five active fields, because the sequence column 序号 comes first.
    ASSERT_EQ(w.list()->columnCount(), 6);
    const char* names[] = {"序号", "文件名称", "页数", "题名", "日期", "备注"};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(header->text(c), QString::fromUtf8(names[c]));
    ASSERT_EQ(w.FieldDefs().size(), 5u);
    EXPECT_EQ(w.FieldDefs()[4].FMField, QStringLiteral("Field6"));
    // Four label-and-editor pairs to a row: field 5 starts the second row.
    int row, column, rs, cs;
    // Editor i sits in grid row (i-1)/4 and column 2*((i-1)%4)+1, just right of its label. For i =
    // 5 that is row 1, column 1, the start of the second row.
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(w.editor(i));
        EXPECT_EQ(w.editor(i)->objectName(), QStringLiteral("txtField_%1").arg(i));
        EXPECT_EQ(w.label(i)->text(), QString::fromUtf8(names[i]));
        w.fieldGrid()->getItemPosition(w.fieldGrid()->indexOf(w.editor(i)), &row, &column, &rs, &cs);
        EXPECT_EQ(row, (i - 1) / 4);
        EXPECT_EQ(column, 2 * ((i - 1) % 4) + 1);
    }
    // The field's default value is put in its editor when the window opens.
    EXPECT_EQ(w.editor(3)->text(), QStringLiteral("默认题名"));
    // Editor 0 exists in the window but is never shown.
    EXPECT_TRUE(w.findChild<QLineEdit*>(QStringLiteral("txtField_0"))->isHidden());
    for (const char* name : {"btnExcelInput", "btnAdd", "btnInsert", "btnEdit", "btnDel", "btnCommit", "btnKJJ",
                             "btnCancle", "btnDown", "btnUp"})
        EXPECT_TRUE(w.findChild<QPushButton*>(QLatin1String(name))) << name;
    // With no rows yet, the total under the list reads 0.
    EXPECT_EQ(pageTotal(), QStringLiteral("0"));
}

// With no active field, the list has only the sequence column, yet rows can still be added, and
// the commit is refused on the page total.
TEST_F(CatalogueTest, AWindowWithoutActiveFieldsWorks)
{
    setFields({});
    ASSERT_TRUE(CheckConnection());
    Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1) VALUES(?,?,?)"), {batch, 1, QStringLiteral("x")});
    // Queued before open, because the page recount during loading finds a stored row with no page
    // column and shows its error box then.
    real->press(QMessageBox::Ok);
    frmZhuLu& w = open();
    EXPECT_EQ(w.list()->columnCount(), 1);
    EXPECT_EQ(column(0), QStringLiteral("1"));
    EXPECT_TRUE(lastBox().startsWith(QStringLiteral("统计页数出错:")));  // rows but no page column
    real->press(QMessageBox::Ok);
    click("btnAdd");
    EXPECT_EQ(column(0), QStringLiteral("1|2"));
    real->shown.clear();
    real->press(QMessageBox::Ok);
    // Adding wrote nothing to the database, so the earlier row 1:x stays the only one stored.
    click("btnCommit");  // page total 0: refused
    EXPECT_EQ(lastBox(), QStringLiteral("总页数不正确，请检查后再提交！"));
    EXPECT_EQ(stored(1), QStringLiteral("1:x"));
}

TEST_F(CatalogueTest, CheckFieldByTypeAndRule)
{
    setNameAndPages();
    frmZhuLu& w = open();
    // 字符 limits the length to FTJ1, 数字 bounds the number by FTJ1..FTJ2, and 日期 wants exactly FTJ1
    // characters. FTJ3 是 makes the value required. A non-number is refused as below the minimum,
    // and an empty FTJ1 on 字符 refuses any text. With 否, neither an empty value nor 999 outside
    // 1..2 is refused, and the unknown type 其他 passes even empty.
    const struct {
        const char* type;
        const char* ftj1;
        const char* ftj2;
        const char* ftj3;
        const char* value;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"字符", "10", "", "是", "一二三四五六七八九十", nullptr},
        {"字符", "10", "", "是", "一二三四五六七八九十1", "字段[F]的最大长度已超过规定的(10)！"},
        {"字符", "10", "", "是", "", "字段[F]是必填字段，不能为空！"},
        {"字符", "", "", "是", "a", "字段[F]的最大长度已超过规定的()！"},
        {"数字", "1", "100", "是", "0", "字段[F]少于规定的最少值(1)！"},
        {"数字", "1", "100", "是", "100", nullptr},
        {"数字", "1", "100", "是", "101", "字段[F]超过规定的最大值(100)！"},
        {"数字", "1", "100", "是", "abc", "字段[F]少于规定的最少值(1)！"},
        {"数字", "1", "100", "是", "", "字段[F]是必填字段，不能为空！"},
        {"日期", "8", "", "是", "20240105", nullptr},
        {"日期", "8", "", "是", "2024-1-05", "字段[F]位数不符合规定的(8)位！"},
        {"日期", "8", "", "是", "", "字段[F]是必填字段，不能为空！"},
        // Characters outside the basic plane count once each.
        {"字符", "2", "", "是", "\U00020000\U00020001", nullptr},
        {"字符", "1", "", "是", "\U00020000\U00020001", "字段[F]的最大长度已超过规定的(1)！"},
        {"日期", "2", "", "是", "\U00020000\U00020001", nullptr},
        {"字符", "1", "", "否", "", nullptr},
        {"数字", "1", "2", "否", "999", nullptr},
        {"其他", "1", "2", "是", "", nullptr},
    };
    for (const auto& c : cases) {
        real->shown.clear();
        // An answer is queued only where a refusal box is expected; an accepted value must raise
        // no box at all.
        if (c.refusal) real->press(QMessageBox::Ok);
        const clsFM field{QStringLiteral("Field3"), QStringLiteral("F"), QString::fromUtf8(c.type),
                          QString::fromUtf8(c.ftj1), QString::fromUtf8(c.ftj2), QString::fromUtf8(c.ftj3), QString()};
        // Called directly with a definition built per case, so the window's own fields play no
        // part.
        const bool accepted = w.CheckField(field, QString::fromUtf8(c.value));
        EXPECT_EQ(accepted, c.refusal == nullptr) << c.type << " " << c.value;
        if (c.refusal) {
            ASSERT_EQ(real->shown.size(), 1);
            EXPECT_EQ(lastBox(), QString::fromUtf8(c.refusal));
            EXPECT_EQ(real->shown.last().title, QStringLiteral("提醒"));
            EXPECT_EQ(real->shown.last().icon, QMessageBox::Critical);
        }
    }
}

// A refused value adds no row. An accepted value is kept as typed, spaces included, while the
// total still reads the number inside it.
TEST_F(CatalogueTest, RefusedValueChangesNothingAndBlanksAreKept)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字", "1", "100", "是"}});
    frmZhuLu& w = open();
    // Answers the refusal of the first add: 0 is below the minimum 1.
    real->press(QMessageBox::Ok);
    addRow({"a", "0"});
    EXPECT_EQ(w.rowCount(), 0);
    EXPECT_EQ(lastBox(), QStringLiteral("字段[页数]少于规定的最少值(1)！"));
    addRow({"a", " 12 "});
    ASSERT_EQ(w.rowCount(), 1);
    EXPECT_EQ(w.rowText(0, 2), QStringLiteral(" 12 "));
    EXPECT_EQ(pageTotal(), QStringLiteral("12"));
}

TEST_F(CatalogueTest, AddInsertEditDeleteAndMoveRenumber)
{
    setNameAndPages();
    frmZhuLu& w = open();
    for (const char* name : {"a", "b", "c"}) addRow({name, "1"});
    EXPECT_EQ(column(0), QStringLiteral("1|2|3"));
    addRow({"d", "2"});
    EXPECT_EQ(column(0), QStringLiteral("1|2|3|4"));
    // 1 + 1 + 1 + 2 = 5.
    EXPECT_EQ(pageTotal(), QStringLiteral("5"));

    // Insert before row 2.
    select(1);
    type({"new", "3"});
    // The new row goes before the selected 'b', all rows are renumbered 1..5, 'b' stays selected,
    // and the total grows by 3 to 8.
    click("btnInsert");
    EXPECT_EQ(column(0), QStringLiteral("1|2|3|4|5"));
    EXPECT_EQ(column(1), QStringLiteral("a|new|b|c|d"));
    EXPECT_EQ(w.list()->selectedItems().value(0)->text(1), QStringLiteral("b"));
    EXPECT_EQ(pageTotal(), QStringLiteral("8"));
    EXPECT_TRUE(w.editor(1)->text().isEmpty());  // editors reset

    // Insert without a selected row.
    w.list()->clearSelection();
    type({"x", "1"});
    real->press(QMessageBox::Ok);
    // With no row selected, the insert is refused with a box, and the editors keep what was typed
    // for the next attempt.
    click("btnInsert");
    EXPECT_EQ(lastBox(), QStringLiteral("请指定插入到那一行前面！"));
    EXPECT_EQ(w.editor(1)->text(), QStringLiteral("x"));

    // Moves: the "-" and "+" buttons and the keypad keys; the first row does not go up.
    select(0);
    // The first row cannot go up, so order and numbers stay.
    click("btnUp");
    EXPECT_EQ(column(1), QStringLiteral("a|new|b|c|d"));
    click("btnDown");
    EXPECT_EQ(column(1), QStringLiteral("new|a|b|c|d"));
    EXPECT_EQ(column(0), QStringLiteral("1|2|3|4|5"));
    // The selection followed 'a' to index 1, so keypad plus moves it on to index 2, as btnDown
    // would.
    QTest::keyClick(w.list(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(column(1), QStringLiteral("new|b|a|c|d"));
    QTest::keyClick(w.list(), Qt::Key_Minus);  // main keyboard: no move
    EXPECT_EQ(column(1), QStringLiteral("new|b|a|c|d"));
    QTest::keyClick(w.list(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(column(1), QStringLiteral("new|a|b|c|d"));
    select(4);
    // The last row cannot go down.
    click("btnDown");
    EXPECT_EQ(column(1), QStringLiteral("new|a|b|c|d"));

    // Edit: Cancel leaves browsing; OK copies the row into the editors.
    select(2);
    // Cancel in the edit question leaves the window browsing, with no row copied.
    real->press(QMessageBox::Cancel);
    click("btnEdit");
    EXPECT_FALSE(w.isEditing());
    real->press(QMessageBox::Ok);
    click("btnEdit");
    // The question names the row by its sequence number: index 2 is 第【3】条.
    EXPECT_EQ(real->shown.last().text, QStringLiteral("确认修改第【3】条记录？"));
    ASSERT_TRUE(w.isEditing());
    EXPECT_EQ(w.editor(1)->text(), QStringLiteral("b"));
    // While a row is edited, the list and the other row buttons are disabled, and btnEdit turns
    // into 确定, which takes the edit.
    EXPECT_FALSE(w.list()->isEnabled());
    EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("btnAdd"))->isEnabled());
    EXPECT_EQ(w.findChild<QPushButton*>(QStringLiteral("btnEdit"))->text(), QStringLiteral("确定"));
    type({"B", "4"});
    click("btnEdit");
    EXPECT_FALSE(w.isEditing());
    EXPECT_EQ(column(1), QStringLiteral("new|a|B|c|d"));
    EXPECT_EQ(column(0), QStringLiteral("1|2|3|4|5"));
    // 3 + 1 + 4 + 1 + 2 = 11, after b's 1 page became B's 4.
    EXPECT_EQ(pageTotal(), QStringLiteral("11"));

    // Delete: Cancel keeps the row, OK removes it and renumbers.
    select(1);
    real->press(QMessageBox::Cancel);
    click("btnDel");
    EXPECT_EQ(w.rowCount(), 5);
    real->press(QMessageBox::Ok);
    click("btnDel");
    EXPECT_EQ(real->shown.last().text, QStringLiteral("确认删除第【2】条记录？"));
    EXPECT_EQ(column(1), QStringLiteral("new|B|c|d"));
    EXPECT_EQ(column(0), QStringLiteral("1|2|3|4"));
    // Removing a's one page leaves 11 − 1 = 10, and the rows are renumbered 1..4.
    EXPECT_EQ(pageTotal(), QStringLiteral("10"));
    real->press(QMessageBox::Ok);
    click("btnDel");  // no row selected now
    EXPECT_EQ(lastBox(), QStringLiteral("请选择要删除的行！"));

    // Double click copies a row into the editors without changing the mode.
    select(3);
    {
        QTreeWidgetItem* item = w.list()->topLevelItem(3);
        // A double click fills the editors from row 3 ('d') but does not enter editing mode.
        QTest::mouseDClick(w.list()->viewport(), Qt::LeftButton, Qt::NoModifier, w.list()->visualItemRect(item).center());
    }
    EXPECT_EQ(w.editor(1)->text(), QStringLiteral("d"));
    EXPECT_FALSE(w.isEditing());
}

// The row questions are real boxes with OK and Cancel: OK (or Enter) does
// what was asked, Cancel (or Esc) leaves the rows as they were.
TEST_F(CatalogueTest, RowQuestionsAnswerAsTheButtonPressed)
{
    setNameAndPages();
    frmZhuLu& w = open();
    for (const char* name : {"a", "b", "c"}) addRow({name, "1"});

    clickRow(1);
    // Two answers are queued, one by button and one by Escape, for the two clicks that follow;
    // both refuse, so editing never starts.
    real->press(QMessageBox::Cancel).pressKey(Qt::Key_Escape);
    click("btnEdit");
    click("btnEdit");
    EXPECT_FALSE(w.isEditing());
    real->press(QMessageBox::Ok);
    click("btnEdit");
    ASSERT_TRUE(w.isEditing());
    EXPECT_EQ(w.editor(1)->text(), QStringLiteral("b"));
    click("btnEdit");  // its OK takes the edit without a question
    EXPECT_FALSE(w.isEditing());
    // Two refused questions and one accepted; the 确定 click raised no box.
    ASSERT_EQ(real->shown.size(), 3);
    EXPECT_EQ(real->shown[2].text, QStringLiteral("确认修改第【2】条记录？"));
    EXPECT_EQ(real->shown[2].buttons.size(), 2);

    clickRow(0);
    // The same pair of refusals for delete leaves all three rows.
    real->press(QMessageBox::Cancel).pressKey(Qt::Key_Escape);
    click("btnDel");
    click("btnDel");
    EXPECT_EQ(column(1), QStringLiteral("a|b|c"));
    real->press(QMessageBox::Ok);
    click("btnDel");
    EXPECT_EQ(column(1), QStringLiteral("b|c"));
    EXPECT_EQ(column(0), QStringLiteral("1|2"));
    clickRow(1);
    // Return accepts the question as Ok does, so the second row goes.
    real->pressKey(Qt::Key_Return);
    click("btnDel");
    EXPECT_EQ(column(1), QStringLiteral("b"));
    // Seven boxes: three edit questions, then two refused deletes, the Ok and the Return.
    ASSERT_EQ(real->shown.size(), 7);
    EXPECT_EQ(real->shown[6].text, QStringLiteral("确认删除第【2】条记录？"));
    EXPECT_TRUE(real->done());
}

// Deleting the row under edit must not let the later 确定 write the typed values into the row that
// took its place.
TEST_F(CatalogueTest, DeletingTheEditedRowThenConfirmingOverwritesNothing)
{
    setNameAndPages();
    frmZhuLu& w = open();
    for (const char* name : {"a", "b"}) addRow({name, "1"});
    select(0);
    real->press(QMessageBox::Ok);
    click("btnEdit");
    ASSERT_TRUE(w.isEditing());
    real->press(QMessageBox::Ok);
    QTest::keyClick(w.editor(1), Qt::Key_D, Qt::AltModifier);  // the delete shortcut works while editing
    EXPECT_EQ(column(1), QStringLiteral("b"));
    type({"edited", "2"});
    real->press(QMessageBox::Ok);
    click("btnEdit");
    // With its row gone, 确定 is refused as having no row to change; editing ends, and 'b' stays as
    // it was.
    EXPECT_EQ(lastBox(), QStringLiteral("请选择要修改的行！"));
    EXPECT_FALSE(w.isEditing());
    EXPECT_EQ(column(1), QStringLiteral("b"));
    EXPECT_EQ(w.editor(1)->text(), QStringLiteral("edited"));  // kept for the operator
}

TEST_F(CatalogueTest, PageTotalRoundsHalvesToEven)
{
    setNameAndPages();
    open();
    for (const char* pages : {"3", "2.5", "x"}) addRow({"a", pages});
    // 3 + round(2.5) = 2 + 'x' read as 0 gives 6.
    EXPECT_EQ(pageTotal(), QStringLiteral("6"));
    real->press(QMessageBox::Ok);
    // 6 + 32767 = 32773 is above 32767, so the recount fails with a box, and the label keeps its
    // last good text.
    addRow({"a", "32767"});
    EXPECT_TRUE(lastBox().startsWith(QStringLiteral("统计页数出错:")));
    EXPECT_EQ(pageTotal(), QStringLiteral("6"));  // keeps its text
    // Each extreme is tried on a fresh window; its recount fails, and the label stays at the 0 it
    // started with.
    for (const char* pages : {"1E+300", "-1E+300"}) {
        open();
        real->shown.clear();
        real->press(QMessageBox::Ok);
        addRow({"a", pages});
        EXPECT_TRUE(lastBox().startsWith(QStringLiteral("统计页数出错:"))) << pages;
        EXPECT_EQ(pageTotal(), QStringLiteral("0"));
    }
}

TEST_F(CatalogueTest, AltShortcuts)
{
    setNameAndPages();
    frmZhuLu& w = open();
    type({"a", "1"});
    // Pressed on an editor: the window sees the key first.
    QTest::keyClick(w.editor(1), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(column(1), QStringLiteral("a"));
    type({"b", "1"});
    QTest::keyClick(w.editor(1), Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier);  // code 97, "a"
    EXPECT_EQ(column(1), QStringLiteral("a|b"));
    type({"c", "1"});
    QTest::keyClick(w.list(), Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier);  // not Alt alone
    QTest::keyClick(w.list(), Qt::Key_A, Qt::ControlModifier);
    // Neither Alt+Shift+A nor Ctrl+A added a row, so 'c' is still waiting in the editor.
    EXPECT_EQ(w.rowCount(), 2);
    EXPECT_EQ(w.editor(1)->text(), QStringLiteral("c"));

    // Alt+I inserts before the selected row, Alt+D deletes, Alt+E edits.
    select(1);
    QTest::keyClick(w.list(), Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(column(1), QStringLiteral("a|c|b"));
    select(0);
    real->press(QMessageBox::Ok);
    QTest::keyClick(w.list(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(column(1), QStringLiteral("c|b"));
    select(0);
    real->press(QMessageBox::Ok);
    QTest::keyClick(w.list(), Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(w.isEditing());
    // In editing mode Alt+A still appends a row from the editors.
    retype(w.editor(1), QStringLiteral("e"));
    QTest::keyClick(w.editor(2), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(column(1), QStringLiteral("c|b|e"));
    EXPECT_TRUE(w.isEditing());
    type({"C", "1"});
    // In editing mode Alt+E acts as 确定: the edited first row becomes 'C'.
    QTest::keyClick(w.editor(2), Qt::Key_E, Qt::AltModifier);
    EXPECT_FALSE(w.isEditing());
    EXPECT_EQ(column(1), QStringLiteral("C|b|e"));

    // Alt + keypad minus (code 109, "m") renumbers; without a selection it says so.
    w.list()->clearSelection();
    real->shown.clear();
    real->press(QMessageBox::Ok);
    QTest::keyClick(w.editor(1), Qt::Key_Minus, Qt::AltModifier | Qt::KeypadModifier);
    EXPECT_EQ(lastBox(), QStringLiteral("请选择移动的目录名称！"));
    // Alt+C commits.
    real->press(QMessageBox::No);
    QTest::keyClick(w.editor(1), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(lastBox(), QStringLiteral("确认提交档案【A-001】？"));
}

TEST_F(CatalogueTest, ShortcutLettersAreReadAtLoadAndTheFirstActionWins)
{
    setNameAndPages();
    // Add moves to Q, and insert and delete are both given Z.
    WriteINI(app().IniPath, QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Add"), QStringLiteral("q"));
    WriteINI(app().IniPath, QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Insert"), QStringLiteral("Z"));
    WriteINI(app().IniPath, QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Delete"), QStringLiteral("Z"));
    frmZhuLu& w = open();
    // Keys missing from the ini get their defaults written back when the window loads; the move
    // key's default is M.
    EXPECT_EQ(ReadINI(app().IniPath, QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Move"), QStringLiteral("?")),
              QStringLiteral("M"));  // defaults written back
    addRow({"a", "1"});
    type({"b", "1"});
    QTest::keyClick(w.editor(1), Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(column(1), QStringLiteral("a|b"));
    QTest::keyClick(w.editor(1), Qt::Key_A, Qt::AltModifier);  // "A" adds no more
    EXPECT_EQ(w.rowCount(), 2);
    select(0);
    type({"c", "1"});
    QTest::keyClick(w.list(), Qt::Key_Z, Qt::AltModifier);  // insert comes before delete
    EXPECT_EQ(column(1), QStringLiteral("c|a|b"));
}

TEST_F(CatalogueTest, EnterInAnEditorMovesToTheNextEditor)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字"}, {3, "题名"}});
    frmZhuLu& w = open();
    QApplication::setActiveWindow(&w);
    w.editor(1)->setFocus();
    QTest::keyClick(w.editor(1), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), w.editor(2));
    // Keypad Enter moves on like Return.
    QTest::keyClick(w.editor(2), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.editor(3));
    EXPECT_TRUE(w.isVisible());  // Enter pressed no button
}

// A held key repeats as pairs of press and release marked as repeats; only
// the key's real release counts: the row moves once, the focus one editor on.
TEST_F(CatalogueTest, AHeldKeyActsOnceWhenItIsReleased)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字"}, {3, "题名"}});
    frmZhuLu& w = open();
    for (const char* name : {"a", "b", "c"}) addRow({name, "1"});
    QApplication::setActiveWindow(&w);
    // Three press-and-release pairs, every one marked as a repeat except the first press, then the
    // one real release.
    auto hold = [](QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        for (int i = 0; i < 3; ++i) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), i > 0);
            QApplication::sendEvent(target, &press);
            QKeyEvent repeat(QEvent::KeyRelease, key, modifiers, QString(), true);
            QApplication::sendEvent(target, &repeat);
        }
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), false);
        QApplication::sendEvent(target, &release);
    };
    select(0);
    // The row moves a single place, a|b|c to b|a|c, not three.
    hold(w.list(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(column(1), QStringLiteral("b|a|c"));
    w.editor(1)->setFocus();
    // Focus moves one editor on, not three.
    hold(w.editor(1), Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.editor(2));
}

TEST_F(CatalogueTest, LoadShowsStoredRowsWithNullAsEmpty)
{
    setNameAndPages();
    ASSERT_TRUE(CheckConnection());
    // Rows stored under A-001 and a-001 both load, and the row under 'other' does not, so the
    // batch id is matched regardless of case.
    Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,?)"),
                   {batch, 10, QStringLiteral("j"), QStringLiteral("2")});
    Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,NULL)"),
                   {QStringLiteral("a-001"), 2, QStringLiteral("i")});
    Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,?)"),
                   {QStringLiteral("other"), 1, QStringLiteral("z"), QStringLiteral("9")});
    frmZhuLu& w = open();
    // Rows come in XH order, 2 before 10, and each shows its stored XH as its number.
    EXPECT_EQ(column(0), QStringLiteral("2|10"));
    EXPECT_EQ(column(1), QStringLiteral("i|j"));
    EXPECT_EQ(column(2), QStringLiteral("|2"));
    // The NULL page count shows as empty and adds 0, so the total is 2.
    EXPECT_EQ(pageTotal(), QStringLiteral("2"));
    (void)w;
}

// Two operators on one batch's catalogue, the other in a process of its own.
// A commit here, after the other operator committed a changed catalogue since
// this window read it, is refused with a box and writes nothing over theirs;
// reopened, the window shows theirs and commits.
TEST_F(CatalogueTest, ACatalogueCommittedByAnotherOperatorMeanwhileIsNotWrittenOver)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字"}});
    open();
    addRow({"a", "2"});
    real->press(QMessageBox::Yes);
    click("btnCommit");
    ASSERT_EQ(stored(2), QStringLiteral("1:a,2"));

    frmZhuLu& mine = open();
    addRow({"mine", "3"});
    QProcess other;
    // A separate process commits 'theirs' with 4 pages into the same database after this window
    // read the catalogue.
    other.start(QStringLiteral(KAVO_CATALOGUE_COMMITTER), {path(QString()), batch, QStringLiteral("theirs"),
                                                           QStringLiteral("4")});
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardOutput().toStdString()
                                   << other.readAllStandardError().toStdString();
    ASSERT_EQ(stored(2), QStringLiteral("1:a,2|2:theirs,4"));

    // Yes answers the commit question, Ok the refusal that follows.
    real->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click("btnCommit");
    EXPECT_EQ(real->shown.last().text,
              QStringLiteral("档案【A-001】的目录在本窗口打开后已被其他操作员提交，本窗口的目录不能提交！请关闭窗口后重新打开。"));
    EXPECT_EQ(real->shown.last().icon, QMessageBox::Critical);
    EXPECT_EQ(stored(2), QStringLiteral("1:a,2|2:theirs,4"));
    // The refused window is not accepted, so it stays for the operator to close.
    EXPECT_NE(mine.result(), QDialog::Accepted);

    open();
    addRow({"mine", "3"});
    real->press(QMessageBox::Yes);
    click("btnCommit");
    // Reopened, the window reads 'theirs', and its own row is stored after it as number 3.
    EXPECT_EQ(stored(2), QStringLiteral("1:a,2|2:theirs,4|3:mine,3"));
}

TEST_F(CatalogueTest, CommitStoresTheRowsAndTheBatch)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字"}, {3, "题名"}, {5, "备注"}});  // Field4 not active
    frmZhuLu& w = open();
    // Quote, percent and underscore characters are stored unchanged; the two-line value is pasted,
    // since a line cannot be typed.
    addRow({"it's 100%_", "2", "a'b\"c", "line1\nline2"});
    // The name's line break is dropped, so 'two\r\nparts' is stored as 'twoparts'.
    addRow({"two\r\nparts", "3", "", "x"});
    real->press(QMessageBox::Yes);
    click("btnCommit");
    EXPECT_EQ(real->shown.last().text, QStringLiteral("确认提交档案【A-001】？"));
    EXPECT_EQ(real->shown.last().title, QStringLiteral("提交"));
    EXPECT_EQ(w.result(), QDialog::Accepted);  // closed
    const RecordSet rs = query(QStringLiteral("SELECT * FROM T_JNML_Auto WHERE BatchID=? ORDER BY XH"), {batch});
    ASSERT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(rs[0].text(QStringLiteral("Field1")), QStringLiteral("it's 100%_"));
    EXPECT_EQ(rs[0].text(QStringLiteral("Field3")), QStringLiteral("a'b\"c"));
    // Field4 is not active and is stored as empty text.
    EXPECT_EQ(rs[0].text(QStringLiteral("Field4")), QString());
    // A column without an active field holds the empty text, not NULL.
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM T_JNML_Auto WHERE Field4 IS NULL OR Field11 IS NULL"))[0]
                  .value(0).toLongLong(), 0);
    EXPECT_EQ(rs[0].text(QStringLiteral("Field5")), QStringLiteral("line1\nline2"));
    EXPECT_EQ(rs[1].text(QStringLiteral("Field1")), QStringLiteral("twoparts"));
    EXPECT_EQ(rs[1]["XH"].toLongLong(), 2);
    for (int f = 6; f <= 11; ++f) EXPECT_EQ(rs[1].text(QStringLiteral("Field%1").arg(f)), QString());
    // JS takes the row count 2, PaperNum the total 2 + 3 = 5, and the state becomes 完成著录.
    EXPECT_EQ(batchValue(batch, QStringLiteral("JS")).toLongLong(), 2);
    EXPECT_EQ(batchValue(batch, QStringLiteral("PaperNum")).toLongLong(), 5);
    EXPECT_EQ(batchValue(batch, QStringLiteral("BatchState")).toString(), QStringLiteral("完成著录"));

    // Reloaded, every value sits under its own column; a second commit with
    // fewer rows leaves only the new ones.
    open();
    EXPECT_EQ(column(4), QStringLiteral("line1\nline2|x"));
    select(0);
    // Ok confirms the delete, then Yes confirms the commit.
    real->press(QMessageBox::Ok).press(QMessageBox::Yes);
    click("btnDel");
    click("btnCommit");
    // The second commit replaces the stored rows: one remains, numbered 1.
    EXPECT_EQ(stored(2), QStringLiteral("1:twoparts,3"));
    EXPECT_EQ(batchValue(batch, QStringLiteral("JS")).toLongLong(), 1);
}

// A commit whose batch row cannot be updated keeps the earlier catalogue, and
// its boxes stand with the database free: the export tool writing meanwhile
// is not made to wait on the operator.
TEST_F(CatalogueTest, AFailedCommitHoldsNoWriteLockWhileItsBoxesStand)
{
    setNameAndPages();
    // Every update of the batch row aborts, so the commit fails after its question.
    Conn().Execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON T_BatchInfo BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    frmZhuLu& w = open();
    addRow({"one", "2"});
    // A second connection on the same database file writes while each box after the question is
    // up.
    sqlite3* peer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &peer), SQLITE_OK);
    QStringList peerWrites;  // per box after the question: the other program's write
    int n = 0;
    // Skips the commit question. Each later box records whether the other connection could write,
    // or the SQLite error text if not.
    real->onShown = [&](const BoxSeen& box) {
        if (box.title == QStringLiteral("提交")) return;
        const QString sql = QStringLiteral("CREATE TABLE peer%1(x)").arg(++n);
        const int rc = sqlite3_exec(peer, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        peerWrites << (rc == SQLITE_OK ? QStringLiteral("written") : QString::fromUtf8(sqlite3_errstr(rc)));
    };
    real->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click("btnCommit");
    real->onShown = nullptr;
    sqlite3_close(peer);
    // Exactly one box came after the question, and the write went through while it stood.
    EXPECT_EQ(peerWrites, QStringList({QStringLiteral("written")}));
    EXPECT_TRUE(w.isVisible());
    // Nothing of the failed commit is stored.
    EXPECT_EQ(stored(2), QString());
    // One box: the commit's, with the update's error as its cause.
    ASSERT_EQ(real->shown.size(), 2);
    EXPECT_TRUE(real->shown.at(1).text.startsWith(QStringLiteral("提交档案【A-001】失败！\n原因：")))
        << real->shown.at(1).text.toStdString();
    EXPECT_TRUE(real->shown.at(1).text.contains(QStringLiteral("refused"))) << real->shown.at(1).text.toStdString();
}

TEST_F(CatalogueTest, CommitRefusesBeforeWritingAnything)
{
    setNameAndPages();
    const struct {
        std::vector<std::pair<const char*, const char*>> rows;
        const char* refusal;
    } cases[] = {
        {{}, "目录为空，不能提交！"},
        {{{"a", "0"}}, "总页数不正确，请检查后再提交！"},
        {{{"a", "1"}, {"..", "1"}}, "第【2】行的名称【..】不能用作文件夹名称"},
        {{{"a/b", "1"}}, "第【1】行的名称【a/b】不能用作文件夹名称"},
        {{{"a", "1"}, {"", "1"}}, "第【2】行的名称【】不能用作文件夹名称"},
        {{{"a\\b", "1"}}, "第【1】行的名称【a\\b】不能用作文件夹名称"},
        // A hidden name would be the import's work folder of entry "x" and be
        // destroyed by an import into it.
        {{{"x", "1"}, {".x.new", "1"}}, "第【2】行的名称【.x.new】不能用作文件夹名称"},
        // 100 Chinese characters are 300 bytes: longer than a folder name can be.
        {{{"a", "1"}, {"卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷"
                        "卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷卷", "1"}},
         "第【2】行的名称【卷卷"},
        {{{"a", "1"}, {"b", "1"}, {"A", "1"}}, "第【3】行的名称【A】与第【1】行重复"},
        // The recount overflowed: the total on show (20000) is not the rows' 40000.
        {{{"a", "20000"}, {"b", "20000"}}, "目录条数或总页数超过32767，不能提交！"},
    };
    for (const auto& c : cases) {
        frmZhuLu& w = open();
        // The second 20000 overflows the recount shown under the list.
        if (QString::fromUtf8(c.refusal).startsWith(QStringLiteral("目录条数"))) real->press(QMessageBox::Ok);
        for (const auto& [name, pages] : c.rows) addRow({name, pages});
        real->shown.clear();
        // Answers the refusal; a question asked after it would have no answer queued.
        real->press(QMessageBox::Ok);
        click("btnCommit");
        ASSERT_FALSE(real->shown.isEmpty()) << c.refusal;
        EXPECT_TRUE(real->shown.first().text.startsWith(QString::fromUtf8(c.refusal))) << real->shown.first().text.toStdString();
        EXPECT_EQ(real->shown.size(), 1);  // not even the question
        EXPECT_EQ(stored(), QString());
        // The batch keeps its first state, so nothing reached T_BatchInfo either.
        EXPECT_EQ(batchValue(batch, QStringLiteral("BatchState")).toString(), QStringLiteral("创建档案"));
        EXPECT_TRUE(w.isVisible());
    }
    // "No" in the question writes nothing either.
    frmZhuLu& w = open();
    addRow({"a", "1"});
    real->press(QMessageBox::No);
    click("btnCommit");
    EXPECT_EQ(stored(), QString());
}

TEST_F(CatalogueTest, AFailedCommitLeavesTheOldCatalogueWhole)
{
    setNameAndPages();
    open();
    addRow({"old1", "1"});
    addRow({"old2", "1"});
    real->press(QMessageBox::Yes);
    click("btnCommit");
    ASSERT_EQ(stored(2), QStringLiteral("1:old1,1|2:old2,1"));
    ASSERT_TRUE(CheckConnection());
    // Only the insert of a row named 'boom' aborts, so the commit fails part way through its rows.
    Conn().Execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON T_JNML_Auto WHEN NEW.Field1='boom' "
                                  "BEGIN SELECT RAISE(ABORT,'refused'); END"));
    frmZhuLu& w = open();
    addRow({"boom", "5"});
    real->shown.clear();
    real->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click("btnCommit");
    EXPECT_TRUE(lastBox().startsWith(QStringLiteral("保存目录时出错：")));
    EXPECT_TRUE(lastBox().contains(QStringLiteral("refused")));
    EXPECT_TRUE(log().contains(QStringLiteral("frmZhuLu:CommitIndex :")));
    // The stored rows and PaperNum still match the first commit: nothing of the failed commit
    // remains.
    EXPECT_EQ(stored(2), QStringLiteral("1:old1,1|2:old2,1"));
    EXPECT_EQ(batchValue(batch, QStringLiteral("PaperNum")).toLongLong(), 2);
    EXPECT_TRUE(w.isVisible());
    // The window keeps old1, old2 and boom so the operator can correct them and commit again.
    EXPECT_EQ(w.rowCount(), 3);
}
