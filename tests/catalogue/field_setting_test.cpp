// The field settings window on a temporary database, driven by real clicks,
// real keys and real message boxes.
#include "catalogue/frm_jlml_field_setting.h"
#include "../foundation/database_fixture.h"
#include "support/real_boxes.h"
#include "support/typing.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <tuple>

using namespace kavo;
using namespace kavo::test;

namespace {

class FieldSettingTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        real = std::make_unique<RealBoxes>();
        boxes = nullptr;  // the boxes are real ones
        window = std::make_unique<frmJLMLFieldSetting>();
        window->show();  // activation fills the list
    }
    void TearDown() override
    {
        window.reset();
        real.reset();
        DatabaseTest::TearDown();
    }
    // A click on a row of the field list.
    void click(int row)
    {
        QTreeWidgetItem* it = window->lstField->topLevelItem(row);
        window->lstField->scrollToItem(it);
        QTest::mouseClick(window->lstField->viewport(), Qt::LeftButton, Qt::NoModifier,
                          window->lstField->visualItemRect(it).center());
    }
    void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QTreeWidgetItem* item(int row) const { return window->lstField->topLevelItem(row); }
    QString stored(const char* key, const char* column)
    {
        const RecordSet rs = query(QStringLiteral("SELECT * FROM T_FMField WHERE FMField=?"), {QString::fromUtf8(key)});
        return rs.isEmpty() ? QStringLiteral("<none>") : rs[0].text(QString::fromUtf8(column));
    }
    std::unique_ptr<frmJLMLFieldSetting> window;
    std::unique_ptr<RealBoxes> real;
};

}  // namespace

TEST_F(FieldSettingTest, ListsTheElevenDefinitionsInKeyOrder)
{
    ASSERT_EQ(window->lstField->topLevelItemCount(), 11);
    for (int r = 0; r < 11; ++r) EXPECT_EQ(item(r)->text(frmJLMLFieldSetting::ColKey), QStringLiteral("Field%1").arg(r + 1));
    EXPECT_EQ(item(0)->data(0, frmJLMLFieldSetting::kIconRole).toInt(), 1);
    EXPECT_EQ(item(5)->data(0, frmJLMLFieldSetting::kIconRole).toInt(), 2);
    // The first row is shown and cannot be deleted.
    EXPECT_EQ(window->txtFName->text(), item(0)->text(0));
    EXPECT_FALSE(window->btnDelete->isEnabled());
    click(1);
    EXPECT_TRUE(window->btnDelete->isEnabled());
    real->press(QMessageBox::Ok);
    press(window->btnDelete);
    EXPECT_EQ(real->shown.last().text, QStringLiteral("该字段不能删除【") + item(1)->text(0) + QStringLiteral("】?"));
    EXPECT_EQ(stored("Field2", "FState"), QStringLiteral("是"));
    // A row reached with the arrow keys is the one shown, and the one saved.
    QTest::keyClick(window->lstField, Qt::Key_Down);
    ASSERT_EQ(window->lstField->currentItem(), item(2));
    EXPECT_EQ(window->txtFName->text(), item(2)->text(0));
    EXPECT_TRUE(window->btnDelete->isEnabled());
    real->press(QMessageBox::Yes);
    press(window->btnSave);
    EXPECT_EQ(stored("Field3", "FName"), item(2)->text(0));
    EXPECT_EQ(stored("Field2", "FName"), item(1)->text(0));
}

TEST_F(FieldSettingTest, SaveAndDeleteWriteOneRow)
{
    click(6);
    retype(window->txtFName, QStringLiteral("题名'%_"));
    ASSERT_EQ(window->cboType->currentText(), QStringLiteral("字符"));
    QTest::keyClick(window->cboType, Qt::Key_Down);  // the next kind: 数字
    ASSERT_EQ(window->cboType->currentText(), QStringLiteral("数字"));
    retype(window->txtFTJ1, QStringLiteral("2"));
    retype(window->txtFTJ2, QStringLiteral("9"));
    QTest::keyClick(window->cboIsNull, Qt::Key_Home);  // 是
    ASSERT_EQ(window->cboIsNull->currentText(), QStringLiteral("是"));
    retype(window->txtDefaultValue, QStringLiteral("5"));
    real->press(QMessageBox::Yes);
    press(window->btnSave);
    EXPECT_EQ(real->shown.last().text, QStringLiteral("确认保存字段【7候选字段】?"));
    EXPECT_EQ(stored("Field7", "FName"), QStringLiteral("题名'%_"));
    EXPECT_EQ(stored("Field7", "FTYPE"), QStringLiteral("数字"));
    EXPECT_EQ(stored("Field7", "FTJ2"), QStringLiteral("9"));
    EXPECT_EQ(stored("Field7", "FDValue"), QStringLiteral("5"));
    EXPECT_EQ(stored("Field7", "FState"), QStringLiteral("是"));
    EXPECT_EQ(item(6)->text(0), QStringLiteral("题名'%_"));
    EXPECT_EQ(item(6)->data(0, frmJLMLFieldSetting::kIconRole).toInt(), 1);
    EXPECT_EQ(stored("Field8", "FName"), QStringLiteral("8候选字段"));  // one row only

    press(window->btnDelete);  // a field in use goes without a question
    EXPECT_EQ(stored("Field7", "FName"), QStringLiteral("7候选字段"));
    EXPECT_EQ(stored("Field7", "FTYPE"), QStringLiteral("字符"));
    EXPECT_EQ(stored("Field7", "FTJ1"), QString());
    EXPECT_EQ(stored("Field7", "FState"), QStringLiteral("否"));
    EXPECT_EQ(item(6)->text(frmJLMLFieldSetting::ColState), QStringLiteral("否"));
    EXPECT_EQ(item(6)->data(0, frmJLMLFieldSetting::kIconRole).toInt(), 2);
    EXPECT_EQ(window->txtFName->text(), QStringLiteral("7候选字段"));

    // A candidate saved unchanged comes into use; "No" and an empty name write nothing.
    click(8);
    real->press(QMessageBox::No);
    press(window->btnSave);
    EXPECT_EQ(stored("Field9", "FState"), QStringLiteral("否"));
    retype(window->txtFName, QString());
    real->press(QMessageBox::Yes).press(QMessageBox::Ok);  // the question comes first
    press(window->btnSave);
    EXPECT_EQ(real->shown.last().text, QStringLiteral("字段名称不能为空，请检查！"));
    EXPECT_EQ(stored("Field9", "FState"), QStringLiteral("否"));
    click(8);
    real->press(QMessageBox::Yes);
    press(window->btnSave);
    EXPECT_EQ(stored("Field9", "FState"), QStringLiteral("是"));
}

TEST_F(FieldSettingTest, ConditionEditorsFollowTheType)
{
    ASSERT_TRUE(CheckConnection());
    Conn().Execute(QStringLiteral("UPDATE T_FMField SET FName='日期',FTYPE='日期',FTJ1=NULL,FTJ3='是',FDValue='d' WHERE FMField='Field3'"));
    Conn().Execute(QStringLiteral("UPDATE T_FMField SET FTYPE='字符',FTJ1='30',FTJ2=NULL,FDValue='x' WHERE FMField='Field4'"));
    window->LoadFieldList();
    click(2);
    EXPECT_EQ(window->lblFTJ1->text(), QStringLiteral("位数："));
    EXPECT_EQ(window->txtFTJ1->text(), QStringLiteral("8"));
    EXPECT_TRUE(window->txtFTJ2->isHidden());
    EXPECT_EQ(window->cboIsNull->currentText(), QStringLiteral("是"));
    click(3);
    EXPECT_EQ(window->lblFTJ1->text(), QStringLiteral("最大长度："));
    EXPECT_EQ(window->txtFTJ1->text(), QStringLiteral("30"));
    EXPECT_EQ(window->cboIsNull->currentText(), QStringLiteral("否"));
    retype(window->txtDefaultValue, QStringLiteral("typed"));
    QTest::keyClick(window->cboType, Qt::Key_Down);  // 字符 to 数字
    ASSERT_EQ(window->cboType->currentText(), QStringLiteral("数字"));
    EXPECT_EQ(window->lblFTJ1->text(), QStringLiteral("最小值"));
    EXPECT_EQ(window->txtFTJ1->text(), QStringLiteral("30"));
    EXPECT_FALSE(window->txtFTJ2->isHidden());
    EXPECT_EQ(window->txtFTJ2->text(), QStringLiteral("100"));
    EXPECT_EQ(window->txtDefaultValue->text(), QStringLiteral("x"));  // back to the stored default
}

// The catalogue commit stores nothing in the column of a field not in use:
// deleting a field whose column holds committed values asks first, naming
// how many entries would lose them at their batches' next commit; "No"
// keeps the field in use. A field whose column is empty everywhere goes
// without a question.
TEST_F(FieldSettingTest, DeletingAFieldThatHoldsCommittedValuesAsksFirst)
{
    ASSERT_TRUE(CheckConnection());
    Conn().Execute(QStringLiteral("UPDATE T_FMField SET FName='备注',FState='是' WHERE FMField IN ('Field3','Field4')"));
    for (const auto& [batch, xh, remark] : {std::tuple{"A-001", 1, "2019年已归档"}, std::tuple{"A-001", 2, ""},
                                             std::tuple{"B-002", 1, "缺第3页"}, std::tuple{"B-002", 2, "原件破损"}})
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2,Field3) VALUES(?,?,?,'3',?)"),
                       {QString::fromUtf8(batch), xh, QStringLiteral("文书%1").arg(xh), QString::fromUtf8(remark)});
    window->LoadFieldList();

    click(2);
    real->press(QMessageBox::No);
    press(window->btnDelete);
    ASSERT_EQ(real->shown.size(), 1);
    EXPECT_EQ(real->shown[0].text,
              QStringLiteral("已提交的2个档案中有3条目录在字段【备注】中填有内容。删除该字段后，这些档案的目录再次提交时，"
                             "该字段的内容将被清除！确认删除字段【备注】？"));
    EXPECT_EQ(real->shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(stored("Field3", "FState"), QStringLiteral("是"));
    EXPECT_EQ(item(2)->text(frmJLMLFieldSetting::ColState), QStringLiteral("是"));

    real->press(QMessageBox::Yes);
    press(window->btnDelete);
    EXPECT_EQ(stored("Field3", "FState"), QStringLiteral("否"));
    EXPECT_EQ(stored("Field3", "FName"), QStringLiteral("3候选字段"));

    click(3);  // Field4: no values anywhere
    press(window->btnDelete);
    EXPECT_EQ(real->shown.size(), 2);
    EXPECT_EQ(stored("Field4", "FState"), QStringLiteral("否"));
}
