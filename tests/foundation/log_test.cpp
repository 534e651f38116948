// The daily log: its line format, day files, and two writers at once.
#include "foundation/core/log.h"
#include "support/temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavo {
namespace {

class Log : public test::TempProgramFolder {};

TEST_F(Log, EntryIsTimeTitleSourceMessageAndABlankLine)
{
    // The newline inside the message stays a bare \n, while each entry ends with \r\n\r\n.
    WriteLog(QStringLiteral("第一行\n第二行"), QStringLiteral("Document"));
    // An empty message and source still produce a full line, with nothing between the dash and the
    // colon.
    WriteLog(QString(), QString());
    const QString text = readText(path(QStringLiteral("Log/20261210.log")));
    EXPECT_EQ(text, QStringLiteral("2026-12-10 19:23:53 Kavo档案数字化加工系统 - Document:第一行\n第二行\r\n\r\n"
                                   "2026-12-10 19:23:53 Kavo档案数字化加工系统 - :\r\n\r\n"));
    // Without the third argument no message box is shown.
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Log, AfterMidnightANewDayFile)
{
    WriteLog(QStringLiteral("a"), QStringLiteral("s"));
    // Moving the test clock past midnight makes the next entry open a new file named after the new
    // day.
    clockTime = QDateTime(QDate(2026, 12, 11), QTime(0, 0, 1));
    WriteLog(QStringLiteral("b"), QStringLiteral("s"));
    EXPECT_TRUE(readText(path(QStringLiteral("Log/20261210.log"))).contains(QStringLiteral(":a")));
    EXPECT_TRUE(readText(path(QStringLiteral("Log/20261211.log"))).startsWith(QStringLiteral("2026-12-11 00:00:01")));
}

TEST_F(Log, BoxComesUpEvenWhenTheLineCannotBeWritten)
{
    // Root ignores the folder's permissions, so the write would succeed and the test would prove
    // nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Log"))));
    // The Log folder is made read-only so opening the day file fails. 0755 is restored before any
    // assertion so a failed ASSERT cannot leave the folder unwritable.
    chmod(QFile::encodeName(path(QStringLiteral("Log"))).constData(), 0555);
    // The fake box is given an Ok answer for the one box the call shows.
    boxes->answers = {MsgAnswer::Ok};
    WriteLog(QStringLiteral("disk"), QStringLiteral("src"), true);
    chmod(QFile::encodeName(path(QStringLiteral("Log"))).constData(), 0755);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("disk"));
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("src"));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
}

TEST_F(Log, BoxWithTheLogFileMissingAsAFolder)
{
    // A folder standing where the day file should be: nothing written, box shown.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Log/20261210.log"))));
    boxes->answers = {MsgAnswer::Ok};
    WriteLog(QStringLiteral("m"), QStringLiteral("s"), true);
    EXPECT_EQ(boxes->shown.size(), 1);
}

TEST_F(Log, TwoProcessesAppendingNeverMixInsideAnEntry)
{
    const QString longMessage = QString(3000, u'x');
    constexpr int kEntries = 300;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each of two children appends 300 entries of 3002 characters, with its own digit at both
        // ends. _exit skips the test framework's exit handling in the child.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            for (int i = 0; i < kEntries; ++i)
                WriteLog(QString::number(c) + longMessage + QString::number(c), QStringLiteral("w"));
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QStringList entries =
        readText(path(QStringLiteral("Log/20261210.log"))).split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 2 * kEntries);
    for (const QString& e : entries) {
        // Adding 5 skips the " - w:" marker. A message whose ends differ, or whose middle is cut,
        // would show another child's write inside the entry.
        const QString message = e.mid(e.indexOf(QStringLiteral(" - w:")) + 5);
        ASSERT_EQ(message.size(), longMessage.size() + 2);
        ASSERT_EQ(message.front(), message.back());
        ASSERT_EQ(message.mid(1, longMessage.size()), longMessage);
    }
}

}  // namespace
}  // namespace kavo
