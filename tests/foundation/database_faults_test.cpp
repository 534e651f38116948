// The database file in trouble: not a database, locked by the other program,
// read-only, replaced, and two programs writing at once.
#include "database_fixture.h"

#include "foundation/core/app_context.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavo::test {
namespace {

int countOf(const QString& text, const QString& part) { return int(text.count(part)); }

TEST_F(DatabaseTest, AFileThatIsNotADatabaseIsReportedAndKept)
{
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i) garbage.append(char('A' + i % 26));
    ASSERT_TRUE(writeText(databasePath(), QString::fromLatin1(garbage)));

    EXPECT_FALSE(CheckConnection());
    EXPECT_EQ(countOf(log(), QStringLiteral("OpenConnection Err:文件不是数据库（file is not a database）")), 1);  // one per attempt
    EXPECT_TRUE(boxes->shown.isEmpty());

    EXPECT_FALSE(AddBatchInfo(QStringLiteral("B1")));
    EXPECT_FALSE(UpdateBatchInfo(QStringLiteral("B1"), kStateScanned));
    EXPECT_FALSE(UpdateBatchInfoEx(QStringLiteral("B1"), 1, 1, kStateCatalogued));
    EXPECT_FALSE(AddBatchRemark(QStringLiteral("B1"), QStringLiteral("r")));
    EXPECT_TRUE(boxes->shown.isEmpty());  // no connection: no box of their own
    EXPECT_EQ(countOf(log(), QStringLiteral("OpenConnection Err:")), 5);

    boxes->answers = {MsgAnswer::Ok};
    EXPECT_EQ(GetBatchPageCount(QStringLiteral("B1")), 0);
    EXPECT_EQ(boxesWith(QStringLiteral("Error on opening database:")), 1);
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    EXPECT_FALSE(IsFinishBatch(QStringLiteral("B1")));
    EXPECT_EQ(boxesWith(QStringLiteral("查询档案状态时，连接数据库出错！")), 1);
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(IsExistJLML(QStringLiteral("B1")));
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_EQ(GetField_PageCount(), QString());
    EXPECT_TRUE(log().contains(app().title + QStringLiteral(":mdlDataBase_GetField_PageCount :")));

    QFile f(databasePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
}

// A database file damaged on the disk: cut short, a page zeroed, or cut to
// nothing while its log still holds the pages a killed run wrote. None is
// taken for a new, empty database: opening or reading it fails with a log
// line, and the files stay as they were, for mending.
TEST_F(DatabaseTest, ADamagedFileIsNeitherTakenForAnEmptyOneNorReplaced)
{
    const QString wal = databasePath() + QStringLiteral("-wal");
    auto bytes = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    auto put = [](const QString& file, const QByteArray& content) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    };
    // A database of several pages, closed cleanly: its log is empty.
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(AddBatchInfo(QStringLiteral("B%1-%2").arg(i).arg(QString(60, u'x'))));
    CloseConnection();
    const QByteArray whole = bytes(databasePath());
    ASSERT_GT(whole.size(), 8 * 4096);
    // The same database, written by a run killed before its log went into the file.
    QFile::remove(wal);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(AddBatchInfo(QStringLiteral("late")) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QByteArray killedLog = bytes(wal);
    ASSERT_GT(killedLog.size(), 4096);

    QByteArray zeroedPage = whole;
    zeroedPage.replace(2 * 4096, 4096, QByteArray(4096, '\0'));
    const struct {
        const char* name;
        QByteArray file, log;
    } cases[] = {
        {"cut to half", whole.left(whole.size() / 2), QByteArray()},
        {"cut inside its first page", whole.left(1000), QByteArray()},
        {"page zeroed", zeroedPage, QByteArray()},
        {"cut to nothing beside the log of a killed run", QByteArray(), killedLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloseConnection();
        QFile::remove(dailyLogPath());
        ASSERT_TRUE(put(databasePath(), c.file));
        ASSERT_TRUE(put(wal, c.log));
        QString error;
        RecordSet rs;
        const bool read = CheckConnection() && QueryRecordset(rs, QStringLiteral("SELECT BatchID FROM T_BatchInfo"), {}, &error);
        EXPECT_FALSE(read) << rs.RecordCount() << " rows";
        EXPECT_TRUE(log().contains(QStringLiteral("数据库文件已损坏")) || error.contains(QStringLiteral("数据库文件已损坏")))
            << qPrintable(log() + error);
        EXPECT_FALSE(AddBatchInfo(QStringLiteral("new")));
        CloseConnection();
        EXPECT_EQ(bytes(databasePath()), c.file);
        EXPECT_EQ(bytes(wal), c.log);
    }
}

TEST_F(DatabaseTest, WritesFailWhileTheOtherProgramHoldsTheLock)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("B1")));
    CloseConnection();
    setBusyTimeout(100);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO T_BatchLog VALUES('B1','d','held')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);

    EXPECT_FALSE(AddBatchInfo(QStringLiteral("B2")));
    EXPECT_TRUE(log().contains(QStringLiteral("AddBatchInfo :数据库正被另一程序锁定（database is locked）")));
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(UpdateBatchInfo(QStringLiteral("B1"), kStateScanned));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("更新档案信息时出错 Err:数据库正被另一程序锁定（database is locked）"));
    EXPECT_EQ(boxes->shown[0].title, app().title);
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
    // The export tool's reporting: a log line, no box.
    EXPECT_FALSE(UpdateBatchInfo(QStringLiteral("B1"), kStateExported, DbReport::LogLine));
    EXPECT_EQ(boxes->shown.size(), 1);
    EXPECT_TRUE(log().contains(DatabaseSource() + QStringLiteral(":UpdateBatchInfo :数据库正被另一程序锁定（database is locked）")));
    EXPECT_FALSE(AddBatchRemark(QStringLiteral("B1"), QStringLiteral("r")));
    EXPECT_TRUE(log().contains(QStringLiteral("AddBatchRemark :数据库正被另一程序锁定（database is locked）")));
    EXPECT_THROW(Transaction t, DbError);

    // Reading goes on while the other program writes.
    EXPECT_FALSE(IsFinishBatch(QStringLiteral("B1")));
    EXPECT_EQ(boxes->shown.size(), 1);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(AddBatchInfo(QStringLiteral("B2")));
    EXPECT_EQ(batchValue(QStringLiteral("B1"), QStringLiteral("BatchState")).toString(), kStateCreated);
    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_BatchLog WHERE BatchID='b1'")).RecordCount(), 1);
}

// The file cannot be written by the program's user (its folder can): reads
// work, writes fail with their own reports, and the stored rows stay as they were.
// A database held by another writer when the connection opens: the box and
// the log line name the cause in Chinese, the engine's own words in brackets.
TEST_F(DatabaseTest, LockedDatabaseIsReportedWithTheEnginesMessage)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("B1")));
    CloseConnection();
    setBusyTimeout(100);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_EQ(GetBatchPageCount(QStringLiteral("B1")), 0);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("Error on opening database:数据库正被另一程序锁定（database is locked）"));
    EXPECT_TRUE(log().contains(QStringLiteral("Error on opening database:数据库正被另一程序锁定（database is locked）")));
}

TEST_F(DatabaseTest, ReadOnlyFileLosesNothing)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("B1")));
    ASSERT_TRUE(UpdateBatchInfoEx(QStringLiteral("B1"), 1, 7, kStateCatalogued));
    ASSERT_TRUE(AddBatchRemark(QStringLiteral("B1"), QStringLiteral("kept")));
    CloseConnection();
    ::chmod(QFile::encodeName(databasePath()).constData(), 0444);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root may write anything: the check runs as an ordinary user then.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        int faults = 0;
        faults += GetBatchPageCount(QStringLiteral("B1")) == 7 ? 0 : 1;
        faults += AddBatchInfo(QStringLiteral("B2")) ? 1 : 0;
        faults += AddBatchRemark(QStringLiteral("B1"), QStringLiteral("lost")) ? 1 : 0;
        boxes->answers = {MsgAnswer::Ok};
        faults += UpdateBatchInfo(QStringLiteral("B1"), kStateScanned) ? 1 : 0;
        faults += boxesWith(QStringLiteral("更新档案信息时出错 Err:数据库文件不能写入（attempt to write a readonly database）")) == 1 ? 0 : 1;
        faults += log().contains(QStringLiteral("AddBatchInfo :数据库文件不能写入（attempt to write a readonly database）")) ? 0 : 1;
        CloseConnection();
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    ::chmod(QFile::encodeName(databasePath()).constData(), 0644);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "faults seen by the read-only user";

    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_BatchInfo")).RecordCount(), 1);
    EXPECT_EQ(batchValue(QStringLiteral("B1"), QStringLiteral("Remark")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(batchValue(QStringLiteral("B1"), QStringLiteral("BatchState")).toString(), kStateCatalogued);
}

// A supplied database with its own field table: no ID column and only three
// field rows. The missing definitions are added by their key, the supplied
// rows stay as they are, and they are read in key order. One that cannot be
// completed (a column the definitions need is missing) is still opened for
// what it holds, and the failure is logged.
TEST_F(DatabaseTest, SuppliedFieldTableWithoutIdIsCompletedOrUsedAsItIs)
{
    auto supply = [&](const char* fieldTable) {
        CloseConnection();
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(databasePath() + QLatin1String(suffix));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, fieldTable, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE T_BatchInfo(BatchID TEXT, BatchState TEXT, JS INTEGER, PaperNum INTEGER,"
                               " Remark TEXT, CreateDate TEXT);"
                               "INSERT INTO T_BatchInfo VALUES('B1','完成扫描',1,5,'','2026-01-01 08:00:00');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };

    supply("CREATE TABLE T_FMField(FMField TEXT, FName TEXT, FTYPE TEXT, FDValue TEXT, FTJ1 TEXT, FTJ2 TEXT,"
           " FTJ3 TEXT, FState TEXT);"
           "INSERT INTO T_FMField VALUES('Field3','册号','字符','','','','','是');"
           "INSERT INTO T_FMField VALUES('Field1','题名','字符','','','','','是');"
           "INSERT INTO T_FMField VALUES('Field2','页数','数字','','','','','是');");
    ASSERT_TRUE(CheckConnection());
    EXPECT_FALSE(log().contains(QStringLiteral("CompleteDatabase Err:")));
    const RecordSet fields =
        query(QStringLiteral("SELECT FMField, FName FROM T_FMField ORDER BY ") + kFieldKeyOrder);
    ASSERT_EQ(fields.RecordCount(), 11);
    QStringList keys;
    for (const Row& r : fields) keys << r.text(QStringLiteral("FMField"));
    EXPECT_EQ(keys.first(), QStringLiteral("Field1"));
    EXPECT_EQ(keys[9], QStringLiteral("Field10"));
    EXPECT_EQ(fields[0].text(QStringLiteral("FName")), QStringLiteral("题名"));
    EXPECT_EQ(fields[2].text(QStringLiteral("FName")), QStringLiteral("册号"));
    EXPECT_EQ(GetField_PageCount(), QStringLiteral("Field2"));
    EXPECT_EQ(GetBatchPageCount(QStringLiteral("B1")), 5);
    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_JNML_Auto")).RecordCount(), 0);  // the missing tables are made
    // A second open adds nothing.
    CloseConnection();
    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_FMField")).RecordCount(), 11);

    supply("CREATE TABLE T_FMField(FMField TEXT NOT NULL, FName TEXT);"
           "INSERT INTO T_FMField VALUES('Field2','页数');");
    ASSERT_TRUE(CheckConnection());
    EXPECT_TRUE(log().contains(QStringLiteral("CompleteDatabase Err:")));
    EXPECT_EQ(GetBatchPageCount(QStringLiteral("B1")), 5);
    EXPECT_EQ(GetField_PageCount(), QStringLiteral("Field2"));
    EXPECT_TRUE(UpdateBatchInfo(QStringLiteral("B1"), kStateExported));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(DatabaseTest, ConnectionFollowsTheProgramFolderAndItsFile)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("B1")));
    ASSERT_TRUE(CheckConnection());  // a live connection answers the probe

    QTemporaryDir second;
    setProgramFolder(second.path());
    EXPECT_TRUE(CheckConnection());
    EXPECT_EQ(Conn().path(), second.path() + QStringLiteral("/Kavo.dll"));
    EXPECT_EQ(GetBatchPageCount(QStringLiteral("B1")), 0);
    EXPECT_TRUE(AddBatchInfo(QStringLiteral("B1")));

    // The file removed under the open connection: the next check opens a new one.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(databasePath() + QString::fromLatin1(suffix));
    EXPECT_TRUE(CheckConnection());
    EXPECT_TRUE(QFile::exists(databasePath()));
    EXPECT_TRUE(AddBatchInfo(QStringLiteral("B1")));

    setProgramFolder(dir.path());
    EXPECT_FALSE(AddBatchInfo(QStringLiteral("B1")));  // still there in the first folder
}

TEST_F(DatabaseTest, TwoProgramsWriteBatchRowsAtOnce)
{
    const int perWriter = 150;
    QProcess a, b;
    for (QProcess* p : {&a, &b}) p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both start on a folder without a database: they also create it at once.
    a.start(QStringLiteral(KAVO_DATABASE_WRITER), {dir.path(), QStringLiteral("A"), QString::number(perWriter)});
    b.start(QStringLiteral(KAVO_DATABASE_WRITER), {dir.path(), QStringLiteral("B"), QString::number(perWriter)});
    ASSERT_TRUE(a.waitForFinished(300000));
    ASSERT_TRUE(b.waitForFinished(300000));
    EXPECT_EQ(a.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b.exitCode(), 0);

    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_BatchInfo WHERE BatchState=?"), {kStateCatalogued}).RecordCount(),
              2 * perWriter);
    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_JNML_Auto")).RecordCount(), 2 * perWriter * 3);
    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_FMField")).RecordCount(), 11);
    EXPECT_EQ(GetBatchPageCount(QStringLiteral("B149")), 150);
}

}  // namespace
}  // namespace kavo::test
