// The database file shared by two processes: its write-ahead log outlives
// every close, a connection that has lost its locks writes nothing, and no
// copy opens the file.
#include "database_fixture.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>

namespace kavo::test {
namespace {

int countOf(const QString& text, const QString& part) { return int(text.count(part)); }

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

// What another piece of code does when it opens the file to look at it: on
// closing, the process's locks on the file are gone.
void openAndClose(const QString& file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    f.read(16);
    f.close();
}

TEST_F(DatabaseTest, AWriteAfterTheLocksWereLostIsRefusedWithABoxAndALogLine)
{
    const QString remark = QStringLiteral("remark");
    auto update = [&] {
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET Remark=? WHERE BatchID='A'"), {remark});
    };
    const struct {
        const char* name;
        const char* suffix;  // the file opened and closed
        std::function<void(const QString&)> write;
    } cases[] = {
        {"a statement of its own", "", [](const QString& f) {
             openAndClose(f);
             EXPECT_FALSE(AddBatchRemark(QStringLiteral("A"), QStringLiteral("remark")));
         }},
        {"a transaction begun after", "-shm", [&](const QString& f) {
             openAndClose(f);
             EXPECT_THROW(
                 {
                     Transaction t;
                     update();
                     t.Commit();
                 },
                 DbError);
         }},
        {"a transaction under way", "", [&](const QString& f) {
             EXPECT_THROW(
                 {
                     Transaction t;
                     update();
                     openAndClose(f);
                     t.Commit();
                 },
                 DbError);
         }},
    };
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("A")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CheckConnection());
        ASSERT_TRUE(Conn().locksHeld());
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        c.write(databasePath() + QString::fromLatin1(c.suffix));

        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].text, QStringLiteral("数据库文件【%1】的锁已丢失（该文件被另外打开后又关闭），"
                                                       "为免丢失或损坏数据，这次修改没有写入数据库，请重新操作！")
                                            .arg(databasePath()));
        EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
        EXPECT_EQ(countOf(log(), DatabaseSource() + u':' + boxes->shown[0].text), 1);
        QFile::remove(dailyLogPath());
        // Nothing was written; the next check opens a connection that writes again.
        EXPECT_TRUE(batchValue(QStringLiteral("A"), QStringLiteral("Remark")).isNull());
        EXPECT_TRUE(Conn().locksHeld());
    }
    boxes->shown.clear();
    EXPECT_TRUE(AddBatchRemark(QStringLiteral("A"), remark));
    EXPECT_EQ(batchValue(QStringLiteral("A"), QStringLiteral("Remark")).toString(), remark);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(DatabaseTest, CopiesRefuseTheDatabaseFileAndTheLocksStay)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("A")));
    // A document folder with a link to the database among its pages.
    ASSERT_TRUE(writeText(path(QStringLiteral("doc/P00001.tif")), QStringLiteral("page")));
    ASSERT_TRUE(QFile::link(databasePath(), path(QStringLiteral("doc/P00002.tif"))));
    const struct {
        const char* routine;
        std::function<bool()> copy;
        QString source, destination;
    } cases[] = {
        {"DialogFileCopy", [&] { return DialogFileCopy(databasePath(), path(QStringLiteral("out/Kavo.dll"))); },
         databasePath(), path(QStringLiteral("out/Kavo.dll"))},
        {"FolderCopy", [&] { return FolderCopy(path(QStringLiteral("doc")), path(QStringLiteral("copy"))); },
         path(QStringLiteral("doc")), path(QStringLiteral("copy"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        EXPECT_FALSE(c.copy());
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].text,
                  QStringLiteral("不能复制程序正在使用的数据库文件\r") + c.source + u'\r' + c.destination);
        EXPECT_EQ(boxes->shown[0].title, QString::fromLatin1(c.routine));
        EXPECT_TRUE(Conn().locksHeld());
        EXPECT_TRUE(AddBatchRemark(QStringLiteral("A"), QString::fromLatin1(c.routine)));
        EXPECT_EQ(boxes->shown.size(), 1);
    }
    EXPECT_EQ(batchValue(QStringLiteral("A"), QStringLiteral("Remark")).toString(), QStringLiteral("FolderCopy"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/Kavo.dll"))));
}

}  // namespace
}  // namespace kavo::test
