// The database file shared by two processes: its write-ahead log outlives
// every close.
#include "database_fixture.h"

#include "foundation/core/app_context.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace kavo::test {
namespace {

QString logFile() { return databasePath() + QStringLiteral("-wal"); }

QStringList batches()
{
    RecordSet rs;
    EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT BatchID FROM T_BatchInfo ORDER BY BatchID")));
    QStringList ids;
    for (const Row& r : rs) ids << r.text(QStringLiteral("BatchID"));
    return ids;
}

TEST_F(DatabaseTest, TheWriteAheadLogOutlivesEveryClose)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("A")));
    // The other program writes and ends while this one holds the file.
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(KAVO_DATABASE_WRITER), {dir.path(), QStringLiteral("B"), QStringLiteral("1")});
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(logFile()));

    // The last close keeps it too.
    CloseConnection();
    EXPECT_TRUE(QFile::exists(logFile()));
    EXPECT_EQ(batches(), (QStringList{QStringLiteral("A"), QStringLiteral("B0")}));

    // A log left beside a database file that is made anew is not applied to it.
    CloseConnection();
    ASSERT_GT(QFileInfo(logFile()).size(), 0);
    ASSERT_TRUE(QFile::remove(databasePath()));
    EXPECT_EQ(batches(), QStringList());
    EXPECT_EQ(query(QStringLiteral("PRAGMA integrity_check"))[0].value(0).toString(), QStringLiteral("ok"));
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM T_FMField"))[0].value(0).toInt(), 11);
}

}  // namespace
}  // namespace kavo::test
