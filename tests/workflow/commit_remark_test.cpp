// The commit's checks and the remark dialog.
#include "workspace_fixture.h"
#include "workflow/commit_batch.h"
#include "workflow/frm_remark_msg.h"

#include <QLineEdit>
#include <QTest>

namespace kavo::test {
namespace {

// Each test starts with the batch registered through AddBatchInfo. state() reads its stored
// BatchState.
class CommitTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(AddBatchInfo(batch));
    }
    QString state() { return batchValue(batch, QStringLiteral("BatchState")).toString(); }
};

TEST_F(CommitTest, ChecksEveryEntryThenStoresTheState)
{
    // E1 gets 3 pages and E3 gets 2. With E2 at 0 and " 2页" read as 2, the "all match" total is 3
    // + 0 + 2 = 5.
    makeDocument(QStringLiteral("E1"), 3, 1);
    makeDocument(QStringLiteral("E3"), 2, 10);
    // E2 has no document: its empty or non-numeric count expects 0 pages.
    const WorkspaceEntries ok = {{QStringLiteral("E1"), QStringLiteral("3")},
                                 {QStringLiteral("E2"), QStringLiteral("无")},
                                 {QStringLiteral("E3"), QStringLiteral(" 2页")}};
    struct Case {
        const char* what;
        WorkspaceEntries entries;
        bool matchTotal;
        int total;
        const char* box;  // "" when the commit goes through
    };
    // In the first case both E1 and E3 differ, but only E1 is named, so the check stops at the
    // first mismatch. A total of 6 fails only when matchTotal is set.
    const Case cases[] = {
        {"first differing entry named", {{QStringLiteral("E1"), QStringLiteral("4")}, {QStringLiteral("E3"), QStringLiteral("1")}}, false, 0,
         "件【E1】的扫描页数与档案页数不匹配，请仔细检查！"},
        {"later entry", {{QStringLiteral("E1"), QStringLiteral("3")}, {QStringLiteral("E3"), QStringLiteral("1")}}, false, 0,
         "件【E3】的扫描页数与档案页数不匹配，请仔细检查！"},
        {"total differs while matched", ok, true, 6, "扫描页数与档案页数不匹配，是仔细检查！"},
        {"total differs, not matched", ok, false, 6, ""},
        {"all match", ok, true, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes->shown.clear();
        // The state is reset each round, because a case that commits leaves the batch scanned.
        UpdateBatchInfo(batch, kStateCatalogued);
        const QString box = QString::fromUtf8(c.box);
        // The question always comes first and is answered Yes. A refused case adds one Ok for its
        // failure box.
        boxes->answers = {MsgAnswer::Yes};
        if (!box.isEmpty()) boxes->answers.push_back(MsgAnswer::Ok);
        const bool committed = CommitBatch(batch, c.entries, c.matchTotal, c.total);
        EXPECT_EQ(committed, box.isEmpty());
        // The question is shown even in refused cases, so the entry checks run after it.
        EXPECT_EQ(boxes->shown.first().text, QStringLiteral("确认提交档案包【B-1】？"));
        EXPECT_EQ(boxes->shown.size(), box.isEmpty() ? 1 : 2);
        if (!box.isEmpty()) {
            EXPECT_EQ(lastBox(), box);
        }
        EXPECT_EQ(state(), box.isEmpty() ? kStateScanned : kStateCatalogued);
    }

    // A batch already exported is stored as scanned again; No changes nothing.
    UpdateBatchInfo(batch, kStateExported);
    boxes->answers = {MsgAnswer::Yes};
    // An exported batch goes back to scanned after a commit.
    EXPECT_TRUE(CommitBatch(batch, ok, true, 5));
    EXPECT_EQ(state(), kStateScanned);
    UpdateBatchInfo(batch, kStateCatalogued);
    boxes->answers = {MsgAnswer::No};
    // Answering No returns false and leaves the stored state untouched.
    EXPECT_FALSE(CommitBatch(batch, ok, true, 5));
    EXPECT_EQ(state(), kStateCatalogued);
}

TEST_F(CommitTest, AMissingPageFileIsReportedBeforeTheCommit)
{
    makeDocument(QStringLiteral("E1"), 3);
    // Page 2's file is removed while the document still lists 3 pages.
    QFile::remove(pageFile(QStringLiteral("E1"), pageName(2)));
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    EXPECT_FALSE(CommitBatch(batch, {{QStringLiteral("E1"), QStringLiteral("3")}}, true, 3));
    EXPECT_EQ(lastBox(), QStringLiteral("件【E1】第2页的图像文件【P00002】不存在，请重新扫描或导入后再提交！"));
    // The refused commit leaves the state AddBatchInfo gave the batch.
    EXPECT_EQ(state(), kStateCreated);
}

TEST_F(CommitTest, AFailedStateWriteIsReported)
{
    makeDocument(QStringLiteral("E1"), 1);
    // Dropping the table makes the state write fail after the question. The box carries the
    // database's own message as the cause.
    Conn().Execute(QStringLiteral("DROP TABLE T_BatchInfo"));
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then one box: the commit's with the cause
    EXPECT_FALSE(CommitBatch(batch, {{QStringLiteral("E1"), QStringLiteral("1")}}, true, 1));
    ASSERT_EQ(boxes->shown.size(), 2);
    EXPECT_EQ(lastBox(), QStringLiteral("提交本地档案包【B-1】至服务器时失败！\n原因：数据库出错（no such table: T_BatchInfo）"));
}

TEST_F(CommitTest, RemarkIsLoadedTrimmedStoredAndAFailedSaveKeepsTheDialogOpen)
{
    // The apostrophe checks that the remark is loaded back exactly as stored.
    ASSERT_TRUE(AddBatchRemark(batch, QStringLiteral("旧的'备注")));
    frmRemarkMsg dialog(batch);
    dialog.show();
    EXPECT_EQ(dialog.txtInput->text(), QStringLiteral("旧的'备注"));

    // Text of spaces alone counts as empty after trimming. The box warns and the dialog stays
    // open.
    dialog.txtInput->setText(QStringLiteral("   "));
    boxes->answers = {MsgAnswer::Ok};
    dialog.cmdOK_Click();
    EXPECT_EQ(lastBox(), QStringLiteral("输入的值不能为空!"));
    EXPECT_EQ(boxes->shown.last().icon, MsgIcon::Exclamation);
    EXPECT_TRUE(dialog.isVisible());

    // Quotes and SQL-like text are stored as plain data, trimmed only at both ends. Return acts as
    // OK and closes the dialog.
    dialog.txtInput->setText(QStringLiteral("  it's \"fine\"; DROP TABLE T_BatchInfo; -- "));
    QTest::keyClick(dialog.txtInput, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(batchValue(batch, QStringLiteral("Remark")).toString(), QStringLiteral("it's \"fine\"; DROP TABLE T_BatchInfo; --"));

    // This dialog loads its remark before the table is dropped, so only its save fails.
    frmRemarkMsg failing(batch);
    failing.show();
    Conn().Execute(QStringLiteral("DROP TABLE T_BatchInfo"));
    failing.txtInput->setText(QStringLiteral("new"));
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok};
    failing.cmdOK_Click();
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(lastBox(), QStringLiteral("保存备注失败，请重试！\n原因：数据库出错（no such table: T_BatchInfo）"));
    EXPECT_TRUE(failing.isVisible());

    // Cancel stores nothing.
    failing.cmdCancel_Click();
    // Cancel closes the dialog without showing any box.
    EXPECT_FALSE(failing.isVisible());
}

}  // namespace
}  // namespace kavo::test
