// data.ini: defaults written back, other content kept, atomic rewrite.
#include "foundation/core/settings.h"
#include "platform/ini/ini_file.h"
#include "support/temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/resource.h>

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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

}  // namespace
}  // namespace kavo
