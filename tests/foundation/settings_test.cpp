// data.ini: defaults written back, other content kept, atomic rewrite.
#include "foundation/core/log.h"
#include "foundation/core/settings.h"
#include "platform/ini/ini_file.h"
#include "support/temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <sys/resource.h>
#include <memory>
#include <vector>

namespace kavo {
namespace {

class Settings : public test::TempProgramFolder {
protected:
    QString ini() const { return app().IniPath; }
};

TEST_F(Settings, FirstReadCreatesTheFileWithTheDefault)
{
    ASSERT_FALSE(QFile::exists(ini()));
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("Setting"), QStringLiteral("OutPath"), QStringLiteral("/out")),
              QStringLiteral("/out"));
    EXPECT_EQ(ini::read(ini(), QStringLiteral("Setting"), QStringLiteral("OutPath")), QStringLiteral("/out"));
}

TEST_F(Settings, EmptyValueIsReplacedByTheDefault)
{
    ASSERT_TRUE(writeText(ini(), QStringLiteral("[Local]\r\nBlobRemoval=\r\n")));
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("Local"), QStringLiteral("BlobRemoval"), QStringLiteral("0")),
              QStringLiteral("0"));
    // Rewritten as Linux text: LF line ends, the last line too.
    EXPECT_EQ(readText(ini()), QStringLiteral("[Local]\nBlobRemoval=0\n"));
}

TEST_F(Settings, ValuesReadBackAndLongOnesAreCut)
{
    const QString chinese = QStringLiteral("页数 ; = 值");
    WriteINI(ini(), QStringLiteral("ScanView"), QStringLiteral("Caption"), chinese);
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("ScanView"), QStringLiteral("Caption"), QStringLiteral("d")), chinese);

    WriteINI(ini(), QStringLiteral("ScanView"), QStringLiteral("Long"), QString(1100, u'a'));
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("ScanView"), QStringLiteral("Long"), QStringLiteral("d")),
              QString(1023, u'a'));
    // A cut never splits a character: 342 three-byte characters are 1026 bytes.
    WriteINI(ini(), QStringLiteral("ScanView"), QStringLiteral("Wide"), QString(342, QChar(0x9875)));
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("ScanView"), QStringLiteral("Wide"), QStringLiteral("d")),
              QString(341, QChar(0x9875)));
}

TEST_F(Settings, NamesMatchWithoutCaseAndOtherContentKeepsItsPlace)
{
    const QString before = QStringLiteral(
        "; settings of the workshop\r\n[Setting]\r\nOutPath=/a\r\n; keep me\r\nType=1\r\n\r\n"
        "[kuaijiejian]\r\nKJJ_Insert=I\r\n");
    ASSERT_TRUE(writeText(ini(), before));
    WriteINI(ini(), QStringLiteral("SETTING"), QStringLiteral("outpath"), QStringLiteral("/b"));
    WriteINI(ini(), QStringLiteral("setting"), QStringLiteral("New"), QStringLiteral("n"));
    WriteINI(ini(), QStringLiteral("Commit"), QStringLiteral("X"), QStringLiteral("1"));
    EXPECT_EQ(readText(ini()),
              QStringLiteral("; settings of the workshop\n[Setting]\noutpath=/b\n; keep me\nType=1\nNew=n\n\n"
                             "[kuaijiejian]\nKJJ_Insert=I\n[Commit]\nX=1\n"));
}

TEST_F(Settings, WrittenFileHasLinuxLineEnds)
{
    // A file without a final line end, as the other program may leave it.
    ASSERT_TRUE(writeText(ini(), QStringLiteral("[A]\r\nX=1")));
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("d")), QStringLiteral("1"));
    ASSERT_TRUE(WriteINI(ini(), QStringLiteral("B"), QStringLiteral("Y"), QStringLiteral("2")));
    EXPECT_EQ(readText(ini()), QStringLiteral("[A]\nX=1\n[B]\nY=2\n"));
    QFile::remove(ini());
    ASSERT_TRUE(WriteINI(ini(), QStringLiteral("C"), QStringLiteral("Z"), QStringLiteral("3")));
    EXPECT_EQ(readText(ini()), QStringLiteral("[C]\nZ=3\n"));
}

TEST_F(Settings, ALineBreakInAValueCannotAddLines)
{
    WriteINI(ini(), QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\r\n[Evil]\nX=1"));
    EXPECT_FALSE(ini::read(ini(), QStringLiteral("Evil"), QStringLiteral("X")).has_value());
    EXPECT_EQ(readText(ini()).count(u'\n'), 2);
}

TEST_F(Settings, AFailedWriteLeavesTheOldFileWhole)
{
    // A file-size limit makes the rewrite fail half-way, for root too.
    for (int i = 0; i < 200; ++i)
        WriteINI(ini(), QStringLiteral("S"), QStringLiteral("K%1").arg(i), QString(40, u'v'));
    const QString before = readText(ini());
    ASSERT_GT(before.size(), 8192);

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = WriteINI(ini(), QStringLiteral("S"), QStringLiteral("K0"), QStringLiteral("new"));
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(written);
    EXPECT_EQ(readText(ini()), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("data.ini"), QStringLiteral("data.ini.lock")}))
        << "no temporary file left";
}

// Four programs writing the file at once lose no key; each write that
// reports success is in the file.
TEST_F(Settings, SeveralProgramsWritingAtOnceLoseNoKey)
{
    constexpr int kWriters = 4, kKeys = 150;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(QStringLiteral(KAVO_INI_WRITER), {ini(), QStringLiteral("w%1_").arg(w), QString::number(kKeys)});
    }
    for (auto& p : writers) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kKeys; ++i)
            ASSERT_EQ(ini::read(ini(), QStringLiteral("Keys"), QStringLiteral("w%1_%2").arg(w).arg(i)), QString::number(i))
                << w << " " << i;
}

// A writer that cannot take the lock within its wait writes nothing and says
// so; the lock of a writer that was killed is free at once.
TEST_F(Settings, LockHeldOrLeftByAKilledWriter)
{
    ASSERT_TRUE(WriteINI(ini(), QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("old")));
    QProcess holder;
    holder.start(QStringLiteral(KAVO_INI_WRITER), {ini(), QStringLiteral("hold")});
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    ASSERT_EQ(holder.readLine(), QByteArray("held\n"));

    ini::setLockWait(300);
    EXPECT_FALSE(WriteINI(ini(), QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new")));
    EXPECT_EQ(ini::read(ini(), QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("old"));
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("WriteINI Err:设置文件正被另一程序锁定")));

    holder.kill();  // killed while it holds the lock
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(WriteINI(ini(), QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new")));
    ini::setLockWait(5000);
    EXPECT_EQ(ini::read(ini(), QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("new"));
}

// A line whose value a damaged disk zeroed: the default is used and logged,
// and the line is not written over, so that the value can be mended by hand.
TEST_F(Settings, AZeroedValueIsNotWrittenOverByItsDefault)
{
    const QByteArray damaged = QByteArray("[Setting]\nSavePath=") + QByteArray(6, '\0') + QByteArray("chive/out\nX=1\n");
    {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(damaged), damaged.size());
    }
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("Setting"), QStringLiteral("SavePath"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("ReadINI Err:设置值已损坏（含零字节） [Setting] SavePath")));
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("Setting"), QStringLiteral("X"), QStringLiteral("d")), QStringLiteral("1"));
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);
}

// A file in another encoding (GBK, written by another program): the lines the
// writer does not change keep their bytes; a GBK value reads as its text.
TEST_F(Settings, LinesInAnotherEncodingKeepTheirBytes)
{
    const QByteArray gbk = QByteArray("; \xC9\xE8\xD6\xC3\n[Other]\nName=\xD5\xC5\xC8\xFD\n\n[Setting]\nSavePath=/a\n"
                                      "Title=\xB5\xB5\xB0\xB8\n");
    {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gbk);
    }
    ASSERT_TRUE(WriteINI(ini(), QStringLiteral("Setting"), QStringLiteral("SavePath"), QStringLiteral("/输出")));
    ASSERT_TRUE(WriteINI(ini(), QStringLiteral("Commit"), QStringLiteral("X"), QStringLiteral("1")));
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("; \xC9\xE8\xD6\xC3\n[Other]\nName=\xD5\xC5\xC8\xFD\n\n[Setting]\nSavePath=") +
                               QStringLiteral("/输出").toUtf8() + QByteArray("\nTitle=\xB5\xB5\xB0\xB8\n[Commit]\nX=1\n"));

    const QString title = ReadINI(ini(), QStringLiteral("Setting"), QStringLiteral("Title"), QStringLiteral("d"));
    EXPECT_EQ(title, QStringLiteral("档案"));
    EXPECT_FALSE(readText(dailyLogPath()).contains(QStringLiteral("ReadINI Err:")));
    EXPECT_EQ(ReadINI(ini(), QStringLiteral("Setting"), QStringLiteral("SavePath"), QStringLiteral("d")), QStringLiteral("/输出"));

    // Written back as it was read, the GBK value keeps its bytes.
    ASSERT_TRUE(f.seek(0));
    const QByteArray before = f.readAll();
    EXPECT_TRUE(WriteINI(ini(), QStringLiteral("Setting"), QStringLiteral("Title"), title));
    QFile again(ini());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), before);
    EXPECT_TRUE(before.contains("Title=\xB5\xB5\xB0\xB8\n"));
}

// A GBK value is at most 1023 of its own bytes, cut on a character: 500
// characters are 1000 bytes in GBK (1500 in UTF-8) and read whole; of 600
// (1200 bytes) the first 511 are read (1022 bytes: the 1023rd would split one).
TEST_F(Settings, AGbkValueIsCutAtItsOwn1023Bytes)
{
    const struct {
        int characters, read;
    } cases[] = {{500, 500}, {511, 511}, {512, 511}, {600, 511}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characters);
        QByteArray gbk;
        for (int i = 0; i < c.characters; ++i) gbk += "\xB5\xB5";  // 档
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Setting]\r\nSavePath=" + gbk + "\r\n");
        f.close();
        EXPECT_EQ(ReadINI(ini(), QStringLiteral("Setting"), QStringLiteral("SavePath"), QStringLiteral("d")),
                  QString(c.read, QChar(0x6863)));
    }
}

// A value that is neither UTF-8 nor GBK: logged once however often the
// windows read it, and written back as read it keeps its bytes.
TEST_F(Settings, AnUnreadableValueIsLoggedOnceAndKeepsItsBytes)
{
    const QByteArray file = "[ScanView]\r\nPingBanScannerName=Scan\xFF\xFE\xB5\r\nPixel=200\r\n";
    {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    for (int window = 0; window < 3; ++window) {
        const QString name = ReadINI(ini(), QStringLiteral("ScanView"), QStringLiteral("PingBanScannerName"), QString());
        EXPECT_TRUE(name.startsWith(QStringLiteral("Scan")));
        EXPECT_TRUE(WriteINI(ini(), QStringLiteral("ScanView"), QStringLiteral("PingBanScannerName"), name));
    }
    EXPECT_EQ(readText(dailyLogPath()).count(QStringLiteral("ReadINI Err:")), 1);
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("[ScanView] PingBanScannerName")));
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), file);
}

}  // namespace
}  // namespace kavo
