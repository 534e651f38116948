// The database stays quick as the batch table grows: the indexes the batch
// list's filters, order and counts use are added to every database the
// program opens, older ones included, and the page cache holds the file.
#include "../foundation/database_fixture.h"

#include "foundation/core/app_context.h"
#include "workflow/batch_list.h"

#include <QFileInfo>

namespace kavo::test {
namespace {

class DatabaseIndexTest : public DatabaseTest {
protected:
    // The first column of every index made for T_BatchInfo (not the key's
    // own), sorted and joined by ",".
    QString indexedColumns()
    {
        QStringList columns;
        for (const Row& index : query(QStringLiteral("SELECT name FROM pragma_index_list('T_BatchInfo') WHERE origin='c'")))
            for (const Row& c : query(QStringLiteral("SELECT name FROM pragma_index_info(?) WHERE seqno=0"),
                                      {index.text(QStringLiteral("name"))}))
                columns << c.text(QStringLiteral("name"));
        columns.sort();
        return columns.join(u',');
    }
    // How the engine runs a statement, its plan's lines joined.
    QString plan(const QString& sql, const QVariantList& params)
    {
        QStringList lines;
        for (const Row& r : query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params))
            lines << r.text(QStringLiteral("detail"));
        return lines.join(u'\n');
    }
};

TEST_F(DatabaseIndexTest, OpeningADatabaseWithoutTheListIndexesAddsThem)
{
    // A database as an older program left it: the tables and rows, no index
    // beyond the key's.
    ASSERT_TRUE(CheckConnection());
    for (const Row& r : query(QStringLiteral("SELECT name FROM pragma_index_list('T_BatchInfo') WHERE origin='c'")))
        Conn().Execute(QStringLiteral("DROP INDEX \"%1\"").arg(r.text(QStringLiteral("name"))));
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("A1")));
    ASSERT_TRUE(UpdateBatchInfo(QStringLiteral("A1"), kStateExported));
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("A2")));
    ASSERT_TRUE(indexedColumns().isEmpty());
    CloseConnection();

    ASSERT_TRUE(CheckConnection());
    EXPECT_EQ(indexedColumns().toStdString(), "BatchState,CreateDate");
    // The counts read the state index only; the list comes in the date index's order, unsorted.
    EXPECT_TRUE(plan(QStringLiteral("SELECT count(*) FROM T_BatchInfo WHERE BatchState=?"), {kStateExported})
                    .contains(QStringLiteral("COVERING INDEX")));
    const BatchQuery list = BuildBatchQuery(BatchFilter{});
    EXPECT_FALSE(plan(list.sql, list.params).contains(QStringLiteral("TEMP B-TREE")));
    const BatchCounts counts = CountBatches();
    EXPECT_EQ(counts.unfinished, 1);
    EXPECT_EQ(counts.finished, 1);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(DatabaseIndexTest, ThePageCacheHoldsTheWholeFile)
{
    // A file well above the engine's default cache of 2 MB.
    ASSERT_TRUE(CheckConnection());
    {
        Transaction t;
        const QString remark(200, u'备');
        for (int i = 0; i < 8000; ++i)
            Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID,BatchState,Remark) VALUES(?,?,?)"),
                           {QStringLiteral("B%1").arg(i), kStateCreated, remark});
        t.Commit();
    }
    CloseConnection();
    const qint64 fileBytes = QFileInfo(databasePath()).size();
    ASSERT_GT(fileBytes, 4 << 20);

    ASSERT_TRUE(CheckConnection());
    const RecordSet rs = query(QStringLiteral("PRAGMA cache_size"));
    ASSERT_EQ(rs.RecordCount(), 1);
    const qint64 cache = rs[0][0].toLongLong();
    // Negative: KiB; positive: pages.
    const qint64 cacheBytes =
        cache < 0 ? -cache * 1024 : cache * query(QStringLiteral("PRAGMA page_size"))[0][0].toLongLong();
    EXPECT_GE(cacheBytes, fileBytes);
}

}  // namespace
}  // namespace kavo::test
