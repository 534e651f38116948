// The workspace's catalogue entries and the deletion of the batch folder.
#include "workspace_fixture.h"
#include "workflow/workspace_batch.h"

namespace kavo::test {
namespace {

class WorkspaceBatchTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(AddBatchInfo(batch));
    }
    void addEntry(int xh, const QString& name, const QString& pages)
    {
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,?)"),
                       {batch, xh, name, pages});
    }
    static QString text(const WorkspaceEntries& e)
    {
        QStringList parts;
        for (const auto& x : e) parts << x.name + u':' + x.pageCountText;
        return parts.join(u'|');
    }
};

TEST_F(WorkspaceBatchTest, EntriesInSequenceOrderWithThePageField)
{
    addEntry(10, QStringLiteral("十"), QStringLiteral("3"));
    addEntry(2, QStringLiteral("二"), QStringLiteral("007"));
    EXPECT_EQ(text(LoadML(batch)), QStringLiteral("二:007|十:3"));
    EXPECT_EQ(text(LoadML(QStringLiteral("b-1"))), QStringLiteral("二:007|十:3"));  // letter case ignored
    EXPECT_TRUE(LoadML(QStringLiteral("other")).empty());

    // No field named 页数: the page column stays empty.
    Conn().Execute(QStringLiteral("UPDATE T_FMField SET FName='张数' WHERE FName='页数'"));
    EXPECT_EQ(text(LoadML(batch)), QStringLiteral("二:|十:"));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(WorkspaceBatchTest, DeletesOnlyItsOwnFolderAfterTheQuestions)
{
    makeDocument(QStringLiteral("E1"), 2);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Batchs/other"))));

    boxes->answers = {MsgAnswer::No};
    EXPECT_FALSE(DeleteBatchFolder(batch, true));
    EXPECT_EQ(lastBox(), QStringLiteral("确认删除档案包[B-1]?"));
    EXPECT_TRUE(QFileInfo::exists(app().RootPath));

    // A committed batch: the second question names the consequence.
    UpdateBatchInfo(batch, kStateScanned);
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::No};
    EXPECT_FALSE(DeleteBatchFolder(batch, true));
    EXPECT_EQ(boxes->shown.size(), 2);
    EXPECT_TRUE(lastBox().contains(QStringLiteral("成果导出程序将报告其扫描页缺失")));
    EXPECT_TRUE(QFileInfo::exists(app().RootPath));

    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    EXPECT_TRUE(DeleteBatchFolder(batch, true));
    EXPECT_FALSE(QFileInfo::exists(app().RootPath));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Batchs/other"))));

    // An id that is no single folder name deletes nothing.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../Batchs")}) {
        EXPECT_FALSE(DeleteBatchFolder(bad, false)) << bad.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Batchs/other"))));
    }
}

TEST_F(WorkspaceBatchTest, OpeningAnchorsRootPathOnOneFolderOfTheBatchTree)
{
    const QString folder = OpenBatchFolder(QStringLiteral("New-7"));
    EXPECT_EQ(folder, path(QStringLiteral("Batchs/New-7")));
    EXPECT_EQ(app().RootPath, folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b")}) {
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        EXPECT_TRUE(OpenBatchFolder(bad).isEmpty()) << bad.toStdString();
        EXPECT_TRUE(app().RootPath.isEmpty());
        EXPECT_TRUE(lastBox().contains(QStringLiteral("不能打开档案包")));
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Batchs/a"))));
}

}  // namespace
}  // namespace kavo::test
