// The watch that tells the SANE test backend's own deadlock from a hang of
// ours: a process held inside the backend's wait for its reader thread says
// so and ends with code 75 (scripts/test.sh runs such a test again); a
// process held in code of its own is left alone, to fail at its time limit.
#include "support/sane_deadlock_watch.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// The helper, hanging as asked, under a watch that looks every second.
void startHang(QProcess& p, const char* where)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVO_SANE_WATCH_SECONDS"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KAVO_SANE_WAIT_HANG), {QString::fromLatin1(where)});
    ASSERT_TRUE(p.waitForStarted());
}

}  // namespace

TEST(SaneDeadlockWatch, AWaitInsideTheBackendIsRecognised)
{
    QProcess p;
    startHang(p, "backend");
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 75);
    EXPECT_TRUE(p.readAll().contains(kavo::test::kSaneDeadlockMark));
}

TEST(SaneDeadlockWatch, AHangOfOursIsLeftToTheTimeLimit)
{
    QProcess p;
    startHang(p, "ours");
    // Six looks of the watch: the process is still there.
    EXPECT_FALSE(p.waitForFinished(6000));
    p.kill();
    p.waitForFinished();
    EXPECT_FALSE(p.readAll().contains(kavo::test::kSaneDeadlockMark));
}
