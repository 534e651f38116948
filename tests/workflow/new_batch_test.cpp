// The new-batch dialog: the key filter, the checks at OK and the results.
#include "../foundation/database_fixture.h"
#include "workflow/frm_new_batch.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kavo::test {
namespace {

class NewBatchTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Each test gets its own frmNewBatch on top of the database that DatabaseTest sets up.
        dialog = std::make_unique<frmNewBatch>();
        // The dialog is shown first, so the checks that OK and Esc hide it, or leave it open, can
        // see a change.
        dialog->show();
    }
    void TearDown() override
    {
        // The dialog is destroyed before the base teardown runs, so it never outlives the database
        // fixture.
        dialog.reset();
        DatabaseTest::TearDown();
    }
    // Returns the row count of T_BatchInfo; `query` gives rows of cells, and the count is the
    // first cell of the first row.
    long long batches() { return query(QStringLiteral("SELECT count(*) FROM T_BatchInfo"))[0][0].toLongLong(); }
    // Gives the text of the newest recorded box, or an empty string when none was shown, so a test
    // can compare it without a size guard.
    QString lastBox() const { return boxes->shown.isEmpty() ? QString() : boxes->shown.last().text; }

    std::unique_ptr<frmNewBatch> dialog;
};

TEST_F(NewBatchTest, TypedFileNameCharactersAreDroppedWithANotice)
{
    boxes->answers.assign(9, MsgAnswer::Ok);  // one notice per refused character
    QTest::keyClicks(dialog->txtDNNO, QStringLiteral("A*B:C\\D/E\"F<G>H|I?J"));
    EXPECT_EQ(dialog->txtDNNO->text(), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(boxes->shown.size(), 9);
    EXPECT_TRUE(lastBox().startsWith(QStringLiteral("不能输入特殊字符：")));
}

TEST_F(NewBatchTest, RefusalsKeepTheDialogOpenAndInsertNothing)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("A-001")));
    // Each case pairs the text put in the field with a part of the box text it must raise.
    const struct {
        const char* text;
        const char* box;
    } cases[] = {
        {"   ", "档案号不能为空，如有问题，请联系管理员！"},
        {"a-001", "当前档案号已存在，请不要重复录入！"},  // letter case ignored
        {" A-001 ", "当前档案号已存在，请不要重复录入！"},
        {"a/b", "不能作为文件夹名称"},  // pasted text is checked as a whole
        {"..\\x", "不能作为文件夹名称"},
        {".", "不能作为文件夹名称"},
        {"..", "不能作为文件夹名称"},
        {"a\tb", "不能作为文件夹名称"},
        {"a\nb", "不能作为文件夹名称"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The record is cleared for each case, so the size check counts only this case's box.
        boxes->shown.clear();
        dialog->txtDNNO->setText(QString::fromUtf8(c.text));
        boxes->answers = {MsgAnswer::Ok};
        dialog->cmdOK_Click();
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_TRUE(lastBox().contains(QString::fromUtf8(c.box))) << lastBox().toStdString();
        EXPECT_EQ(boxes->shown[0].title, QStringLiteral("提醒"));
        EXPECT_FALSE(dialog->IsSuccess);
        EXPECT_TRUE(dialog->isVisible());
        // The only row is the A-001 added before the loop, so a refused OK inserted nothing.
        EXPECT_EQ(batches(), 1);
    }
}

TEST_F(NewBatchTest, CreatesTheTrimmedNumberQuotesIncluded)
{
    dialog->txtDNNO->setText(QStringLiteral("  O'Brien 7 "));
    // The number is set padded with spaces and holds a quote; the checks below expect it trimmed
    // and stored quote and all.
    QTest::keyClick(dialog->txtDNNO, Qt::Key_Return);  // Enter is OK
    EXPECT_TRUE(dialog->IsSuccess);
    EXPECT_EQ(dialog->BatchID, QStringLiteral("O'Brien 7"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(batchValue(QStringLiteral("O'Brien 7"), QStringLiteral("BatchState")).toString(), kStateCreated);
    EXPECT_TRUE(boxes->shown.isEmpty());
    // Creating the batch only inserts its row; no folder appears under Batchs.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Batchs/O'Brien 7"))));

    // The next showing starts empty and reports no success when cancelled with Esc.
    dialog->show();
    // Shown again, the dialog starts with an empty field and no success left over from before.
    EXPECT_TRUE(dialog->txtDNNO->text().isEmpty());
    EXPECT_FALSE(dialog->IsSuccess);
    dialog->txtDNNO->setText(QStringLiteral("X"));
    QTest::keyClick(dialog->txtDNNO, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->IsSuccess);
    EXPECT_EQ(batchValue(QStringLiteral("X"), QStringLiteral("BatchState")).toString(), QStringLiteral("<no row>"));
}

TEST_F(NewBatchTest, DatabaseFailuresAreReportedAndCreateNothing)
{
    ASSERT_TRUE(CheckConnection());
    // With the table gone, the duplicate check's query fails, and that failure becomes the box's
    // cause.
    Conn().Execute(QStringLiteral("DROP TABLE T_BatchInfo"));
    dialog->txtDNNO->setText(QStringLiteral("B1"));
    boxes->answers = {MsgAnswer::Ok};  // one box: the check's, with the engine's error as its cause
    dialog->cmdOK_Click();
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(lastBox(), QStringLiteral("档案号检验时，访问数据库出错，如有问题，请联系管理员！\n原因：数据库出错（no such table: T_BatchInfo）"));
    EXPECT_FALSE(dialog->IsSuccess);
    EXPECT_TRUE(dialog->isVisible());

    // The check passes but the insert fails.
    Conn().Execute(QStringLiteral("CREATE TABLE T_BatchInfo(BatchID TEXT COLLATE NOCASE, BatchState TEXT CHECK(0))"));
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok};
    dialog->cmdOK_Click();
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(lastBox(), QStringLiteral("创建档案失败：【B1】失败！\n原因：数据库出错（table T_BatchInfo has no column named CreateDate）"));
    EXPECT_FALSE(dialog->IsSuccess);
}

}  // namespace
}  // namespace kavo::test
