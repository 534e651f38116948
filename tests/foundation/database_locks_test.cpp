// The database file shared by two processes: its write-ahead log outlives
// every close and is emptied by a clean last close, a connection that has
// lost its locks writes nothing, and no copy opens the file.
#include "database_fixture.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"

#include <QDir>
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

// The other program in a process of its own: it writes the rows of the
// batches <prefix>0.. and keeps the database open, registering one more batch
// when asked, until it is let go or killed.
class HoldingWriter {
public:
    HoldingWriter(const QString& folder, const QString& prefix, int count)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KAVO_DATABASE_WRITER),
                      {folder, prefix, QString::number(count), QStringLiteral("hold")});
    }
    ~HoldingWriter()
    {
        if (process.state() != QProcess::NotRunning) kill();
    }
    // True once everything asked for so far is committed.
    bool written()
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(60000)) return false;
        }
        return process.readLine() == "written\n";
    }
    bool add(const QString& batch)
    {
        process.write((batch + u'\n').toUtf8());
        return written();
    }
    // Its connection closes and it ends.
    bool letGo()
    {
        process.closeWriteChannel();
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    // SIGKILL: its connection never closes.
    void kill()
    {
        process.kill();
        process.waitForFinished(60000);
    }

private:
    QProcess process;
};

qint64 logSize() { return QFileInfo(logFile()).size(); }

QString integrity()
{
    RecordSet rs;
    EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("PRAGMA integrity_check")));
    return rs.isEmpty() ? QString() : rs[0].value(0).toString();
}

int entries()
{
    RecordSet rs;
    EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT count(*) FROM T_JNML_Auto")));
    return rs.isEmpty() ? -1 : rs[0].value(0).toInt();
}

// A program folder of its own for one case of a table.
void useFolder(const QString& folder)
{
    CloseConnection();
    ASSERT_TRUE(QDir().mkpath(folder));
    setProgramFolder(folder);
}

TEST_F(DatabaseTest, TheWriteAheadLogOutlivesEveryClose)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("A")));
    // The other program writes while this one holds the file: its rows are
    // in the log alone. A copy of that log is kept aside.
    HoldingWriter other(dir.path(), QStringLiteral("B"), 1);
    ASSERT_TRUE(other.written());
    ASSERT_GT(logSize(), 0);
    const QString staleLog = path(QStringLiteral("stale-wal"));
    ASSERT_TRUE(QFile::copy(logFile(), staleLog));

    // A close that is not the last leaves the log to the other program,
    // which goes on writing into it.
    CloseConnection();
    EXPECT_GT(logSize(), 0);
    ASSERT_TRUE(other.add(QStringLiteral("C")));

    // The last close keeps the log but empties it: its rows are in the file.
    ASSERT_TRUE(other.letGo());
    EXPECT_TRUE(QFile::exists(logFile()));
    EXPECT_EQ(logSize(), 0);
    EXPECT_EQ(batches(), (QStringList{QStringLiteral("A"), QStringLiteral("B0"), QStringLiteral("C")}));

    // A log left beside a database file that is made anew is not applied to it.
    CloseConnection();
    ASSERT_TRUE(QFile::remove(databasePath()));
    ASSERT_TRUE(QFile::remove(logFile()));
    ASSERT_TRUE(QFile::copy(staleLog, logFile()));
    EXPECT_EQ(batches(), QStringList());
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM T_FMField"))[0].value(0).toInt(), 11);
}

TEST_F(DatabaseTest, AnOlderCopyPutBackGetsNothingOfTheLaterWrites)
{
    const struct {
        const char* name;
        std::function<void(const QString& folder)> writeAndCloseLast;
    } cases[] = {
        {"this program closes last", [](const QString&) {
             EXPECT_TRUE(AddBatchInfo(QStringLiteral("B0")));
             EXPECT_TRUE(AddBatchRemark(QStringLiteral("A"), QStringLiteral("later")));
             CloseConnection();
         }},
        {"the other program closes last", [](const QString& folder) {
             CloseConnection();
             HoldingWriter other(folder, QStringLiteral("B"), 1);
             EXPECT_TRUE(other.written());
             EXPECT_TRUE(other.letGo());
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QStringLiteral("folder%1").arg(++n));
        useFolder(folder);
        ASSERT_TRUE(AddBatchInfo(QStringLiteral("A")));
        CloseConnection();
        const QString backup = folder + QStringLiteral("/Kavo.bak");
        ASSERT_TRUE(QFile::copy(databasePath(), backup));

        c.writeAndCloseLast(folder);
        EXPECT_EQ(batches(), (QStringList{QStringLiteral("A"), QStringLiteral("B0")}));
        CloseConnection();

        // The operator puts the older copy back and leaves the log as it is.
        ASSERT_TRUE(QFile::remove(databasePath()));
        ASSERT_TRUE(QFile::copy(backup, databasePath()));
        EXPECT_EQ(batches(), QStringList{QStringLiteral("A")});
        EXPECT_TRUE(batchValue(QStringLiteral("A"), QStringLiteral("Remark")).isNull());
        EXPECT_EQ(entries(), 0);
        EXPECT_EQ(integrity(), QStringLiteral("ok"));
    }
}

TEST_F(DatabaseTest, EveryRowCommittedByAKilledProgramIsKept)
{
    enum class ThisProgram { Away, HoldsTheFile, ClosesFirst };
    const struct {
        const char* name;
        ThisProgram self;
    } cases[] = {
        {"nothing else has the file open", ThisProgram::Away},
        {"this program holds the file while the other dies", ThisProgram::HoldsTheFile},
        {"this program closes while the other goes on writing", ThisProgram::ClosesFirst},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useFolder(path(QStringLiteral("folder%1").arg(++n)));
        QStringList expected;
        if (c.self != ThisProgram::Away) {
            ASSERT_TRUE(AddBatchInfo(QStringLiteral("A")));
            expected << QStringLiteral("A");
        }
        HoldingWriter other(app().programFolder, QStringLiteral("K"), 3);
        ASSERT_TRUE(other.written());
        if (c.self == ThisProgram::ClosesFirst) {
            CloseConnection();
            EXPECT_GT(logSize(), 0);
        }
        ASSERT_TRUE(other.add(QStringLiteral("L")));
        other.kill();
        expected << QStringLiteral("K0") << QStringLiteral("K1") << QStringLiteral("K2") << QStringLiteral("L");

        // Only a clean last close empties the log.
        EXPECT_GT(logSize(), 0);
        CloseConnection();
        EXPECT_EQ(batches(), expected);
        EXPECT_EQ(entries(), 9);
        EXPECT_EQ(integrity(), QStringLiteral("ok"));
    }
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

// The other program keeps its connection open on the same files, holding
// locks of its own there: they are not this program's. Once this program has
// lost its locks, its write is refused all the same, whichever list of locks
// the kernel gives: the locks held through each descriptor, or (on a kernel
// without those) the machine's whole list, where the other program's locks on
// the same files stand beside this one's.
TEST_F(DatabaseTest, AnotherProgramsLocksOnTheSameFilesAreNotTakenForThisOnes)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("A")));
    HoldingWriter other(dir.path(), QStringLiteral("B"), 1);
    ASSERT_TRUE(other.written());
    for (const bool wholeList : {false, true}) {
        SCOPED_TRACE(wholeList ? "the machine's whole list" : "the list of each descriptor");
        detail::setDescriptorListsIgnored(wholeList);
        CloseConnection();  // the next connection looks at its locks the chosen way
        ASSERT_TRUE(CheckConnection());
        ASSERT_TRUE(Conn().locksHeld());
        if (!wholeList) {
            EXPECT_FALSE(descriptorsLockingFile(*fileIdentity(databasePath())).empty());
        }
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        openAndClose(databasePath());
        EXPECT_FALSE(Conn().locksHeld());
        EXPECT_FALSE(AddBatchRemark(QStringLiteral("A"), QStringLiteral("remark")));
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_TRUE(boxes->shown[0].text.startsWith(QStringLiteral("数据库文件【"))) << boxes->shown[0].text.toStdString();
        EXPECT_TRUE(batchValue(QStringLiteral("A"), QStringLiteral("Remark")).isNull());
    }
    detail::setDescriptorListsIgnored(false);
    // The other program's rows are whole.
    ASSERT_TRUE(other.add(QStringLiteral("C")));
    ASSERT_TRUE(other.letGo());
    EXPECT_EQ(batches(), (QStringList{QStringLiteral("A"), QStringLiteral("B0"), QStringLiteral("C")}));
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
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
