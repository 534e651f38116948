// The catalogue commit with the program folder (database, log) on a small file
// system that fills up at each moment of the commit in turn: the database
// keeps the old catalogue with its counts or takes the new one with its
// counts, never the rows of one and the counts of the other; a failure is told;
// once space is freed the same commit goes through.
#include "catalogue_fixture.h"
#include "support/small_disk.h"

namespace kavo::test {
namespace {

TEST_F(CatalogueTest, CommitOnAFillingDiskStoresRowsAndCountsTogether)
{
    CloseConnection();
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, dir.path(), 2 * 1024 * 1024);
    ASSERT_TRUE(AddBatchInfo(batch));
    setNameAndPages();
    const QString oldRows = QStringLiteral("1:old1,1|2:old2,1");
    int failures = 0;
    bool committed = false;
    for (qint64 room = 0; !committed && room < 256 * 1024; room += 1024) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto"));
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,1,'old1','1'),(?,2,'old2','1')"),
                       {batch, batch});
        ASSERT_TRUE(UpdateBatchInfoEx(batch, 2, 2, QStringLiteral("完成著录")));
        Conn().Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        frmZhuLu& w = open();
        w.list()->clear();
        for (int i = 1; i <= 40; ++i) addRow({QStringLiteral("entry%1").arg(i).toUtf8().constData(), "3"});
        ASSERT_TRUE(disk.leaveFree(room));
        real->shown.clear();
        real->press(QMessageBox::Yes).press(QMessageBox::Ok).press(QMessageBox::Ok).press(QMessageBox::Ok);
        click("btnCommit");
        real->dropQueued();
        disk.freeBallast();
        const QString rows = stored(2);
        const long long js = batchValue(batch, QStringLiteral("JS")).toLongLong();
        const long long pages = batchValue(batch, QStringLiteral("PaperNum")).toLongLong();
        committed = !w.isVisible();
        if (committed) {
            EXPECT_EQ(js, 40);
            EXPECT_EQ(pages, 120);
            EXPECT_TRUE(rows.startsWith(QStringLiteral("1:entry1,3|")));
            continue;
        }
        ++failures;
        EXPECT_GE(real->shown.size(), 2) << "the failure is told";
        EXPECT_EQ(rows.toStdString(), oldRows.toStdString());
        EXPECT_EQ(js, 2);
        EXPECT_EQ(pages, 2);
        // Space freed: the same commit, pressed again, goes through.
        real->press(QMessageBox::Yes);
        click("btnCommit");
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(batchValue(batch, QStringLiteral("PaperNum")).toLongLong(), 120);
        EXPECT_EQ(batchValue(batch, QStringLiteral("JS")).toLongLong(), 40);
    }
    EXPECT_TRUE(committed);
    EXPECT_GT(failures, 2);
}

}  // namespace
}  // namespace kavo::test
