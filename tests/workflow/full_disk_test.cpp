// The split and the commit on a small file system that fills up at each
// moment in turn: each succeeds whole, or fails, says so and leaves what was
// there; once space is freed the same action goes through.
#include "workspace_fixture.h"
#include "workflow/commit_batch.h"
#include "foundation/core/files.h"
#include "support/small_disk.h"
#include "workflow/split_stack.h"

namespace kavo::test {
namespace {

class FullDiskWorkflow : public WorkspaceTest {
protected:
    void TearDown() override
    {
        detail::setHardLinksRefused(false);
        WorkspaceTest::TearDown();
    }
};

// The batch folder full, the split with hard links and by copies.
TEST_F(FullDiskWorkflow, SplitIsWholeOrTakenBack)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().RootPath, 1024 * 1024);
    const auto five = entries({"2", "2", "2", "2", "2"});
    for (bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "by copies" : "by links");
        detail::setHardLinksRefused(copies);
        int failures = 0;
        bool split = false;
        for (qint64 room = 0; !split && room < 256 * 1024; room += 4096) {
            SCOPED_TRACE(room);
            disk.freeBallast();
            for (const QString& d : QDir(app().RootPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                QDir(docFolder(d)).removeRecursively();
            makeDocument(QStringLiteral("E1"), 10);
            const QStringList before = tree();
            ASSERT_TRUE(disk.leaveFree(room));
            boxes->shown.clear();
            boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
            split = SplitScannedStack(five, 10);
            if (split) {
                EXPECT_EQ(lastBox(), QStringLiteral("拆件成功！"));
                for (int e = 1; e <= 5; ++e)
                    EXPECT_EQ(listOf(QStringLiteral("E%1").arg(e)), pages(2 * e - 1, 2 * e)) << e;
                continue;
            }
            ++failures;
            EXPECT_EQ(lastBox(), QStringLiteral("拆件失败！"));
            EXPECT_EQ(tree(), before);
            EXPECT_EQ(listOf(QStringLiteral("E1")), pages(1, 10));
            disk.freeBallast();
            boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
            EXPECT_TRUE(SplitScannedStack(five, 10));
            EXPECT_EQ(listOf(QStringLiteral("E5")), pages(9, 10));
        }
        EXPECT_TRUE(split);
        EXPECT_GT(failures, 0);
    }
}

// The program folder full (database, log, batch folder): the state is
// stored or the commit says it failed, and the batch keeps its state.
TEST_F(FullDiskWorkflow, CommitStoresTheStateOrSaysItFailed)
{
    CloseConnection();
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, dir.path(), 2 * 1024 * 1024);
    ASSERT_TRUE(QDir().mkpath(app().RootPath));
    ASSERT_TRUE(AddBatchInfo(batch));
    makeDocument(QStringLiteral("E1"), 3);
    const WorkspaceEntries one = entries({"3"});
    int failures = 0;
    bool committed = false;
    for (qint64 room = 0; !committed && room < 256 * 1024; room += 1024) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        ASSERT_TRUE(UpdateBatchInfo(batch, kStateCatalogued));
        Conn().Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE(disk.leaveFree(room));
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok, MsgAnswer::Ok};
        committed = CommitBatch(batch, one, true, 3);
        boxes->answers.clear();
        disk.freeBallast();
        const QString state = batchValue(batch, QStringLiteral("BatchState")).toString();
        if (committed) {
            EXPECT_EQ(state, kStateScanned);
            continue;
        }
        ++failures;
        EXPECT_EQ(state, kStateCatalogued);
        EXPECT_GE(boxes->shown.size(), 2);
        boxes->answers = {MsgAnswer::Yes};
        EXPECT_TRUE(CommitBatch(batch, one, true, 3));
        EXPECT_EQ(batchValue(batch, QStringLiteral("BatchState")).toString(), kStateScanned);
    }
    EXPECT_TRUE(committed);
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace kavo::test
