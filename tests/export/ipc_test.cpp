// One export tool per program folder, and the main program's link to it,
// tested with real processes: this test program started again as a child,
// and the export tool itself.
#include "export/single_start.h"
#include "foundation/core/app_context.h"
#include "platform/ipc/export_tool_link.h"
#include "platform/ipc/single_instance.h"
#include "support/scripted_notifier.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavo::ipc {
namespace {

const char* const kChildVariable = "KAVO_IPC_CHILD";  // "<server name>|<lock folder>"

// The child side: claims the name, says "ready", and ends after one show request.
TEST(IpcChild, ServeOnce)
{
    const QString request = qEnvironmentVariable(kChildVariable);
    if (request.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    const QStringList parts = request.split(u'|');
    SingleInstance instance(parts[0], parts[1]);
    if (!instance.claim()) {
        std::printf("busy\n");
        std::fflush(stdout);
        std::_Exit(3);
    }
    QEventLoop loop;
    QObject::connect(&instance, &SingleInstance::showRequested, &loop, [&] {
        std::printf("shown\n");
        std::fflush(stdout);
        QTimer::singleShot(200, &loop, &QEventLoop::quit);  // let the answer go out
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    std::printf("ready\n");
    std::fflush(stdout);
    loop.exec();
    std::_Exit(0);
}

class Child {
public:
    Child(const QString& name, const QString& lockFolder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildVariable), name + u'|' + lockFolder);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=IpcChild.ServeOnce")});
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Waits for a line of the child's output.
    bool saw(const QByteArray& word, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!out.contains(word) && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            if (process.state() == QProcess::NotRunning) {
                out += process.readAllStandardOutput();
                break;
            }
        }
        return out.contains(word);
    }
    QProcess process;
    QByteArray out;
};

TEST(SingleInstance, SecondProcessEndsAndFirstAnswersShowRequest)
{
    QTemporaryDir lockFolder;
    const QString name = serverName(kOrvendTitle, lockFolder.path());
    EXPECT_FALSE(requestShow(name, 500));  // nobody listens yet

    Child first(name, lockFolder.path());
    ASSERT_TRUE(first.saw("ready")) << first.out.constData();

    Child second(name, lockFolder.path());
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 3);
    EXPECT_FALSE(second.process.readAllStandardOutput().contains("ready"));

    EXPECT_TRUE(requestShow(name));
    EXPECT_TRUE(first.saw("shown"));
    ASSERT_TRUE(first.process.waitForFinished(10000));
    EXPECT_EQ(first.process.exitCode(), 0);
}

TEST(SingleInstance, NameTakenOverAfterAnInstanceDied)
{
    QTemporaryDir lockFolder;
    const QString name = serverName(kOrvendTitle, lockFolder.path());
    {
        Child crashed(name, lockFolder.path());
        ASSERT_TRUE(crashed.saw("ready"));
        crashed.process.kill();  // leaves its lock file and socket behind
        crashed.process.waitForFinished(5000);
    }
    Child next(name, lockFolder.path());
    ASSERT_TRUE(next.saw("ready")) << next.out.constData();
    EXPECT_TRUE(requestShow(name));
    EXPECT_TRUE(next.saw("shown"));
}

// A program folder that cannot be written is said so, in a box and the log;
// only a live instance makes the tool end silently.
TEST(SingleInstance, AnUnwritableFolderIsNoOtherInstance)
{
    test::ScriptedNotifier& boxes = test::installScriptedNotifier();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const QString& folder : {dir.filePath(QStringLiteral("missing")), file}) {
        SCOPED_TRACE(folder.toStdString());
        boxes.shown.clear();
        boxes.answers = {MsgAnswer::Ok};
        SingleInstance instance(serverName(kOrvendTitle, folder), folder);
        EXPECT_FALSE(orvend::claimExportTool(instance));
        EXPECT_FALSE(instance.failure().isEmpty());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("不能写入")));
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Critical);
    }

    // A live instance: the second claim ends silently.
    boxes.shown.clear();
    const QString name = serverName(kOrvendTitle, dir.path());
    Child first(name, dir.path());
    ASSERT_TRUE(first.saw("ready")) << first.out.constData();
    SingleInstance second(name, dir.path());
    EXPECT_FALSE(orvend::claimExportTool(second));
    EXPECT_TRUE(second.failure().isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
    setNotifier(nullptr);
}

// A program folder the user may read but not write: the tool says so and
// does not take itself for a second instance. Root writes into any folder,
// so under root the check runs in a child process as the user "nobody".
TEST(SingleInstance, AReadOnlyFolderIsSaidSo)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || nobody->pw_uid == 0) GTEST_SKIP() << "runs as root and there is no user \"nobody\" to run as";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(100);
        if (::access(folder.constData(), R_OK | X_OK) != 0) _exit(101);  // the folder must be readable
        if (::access(folder.constData(), W_OK) == 0) _exit(102);         // and truly not writable
        test::ScriptedNotifier& boxes = test::installScriptedNotifier();
        boxes.answers = {MsgAnswer::Ok};
        SingleInstance instance(serverName(kOrvendTitle, dir.path()), dir.path());
        int faults = orvend::claimExportTool(instance) ? 1 : 0;
        faults += instance.failure().isEmpty() ? 1 : 0;
        faults += boxes.shown.size() == 1 && boxes.shown[0].text.contains(QStringLiteral("不能写入")) &&
                          boxes.shown[0].icon == MsgIcon::Critical
                      ? 0
                      : 1;
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::chmod(folder.constData(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "100: cannot become the user, 101: folder not readable, 102: still "
                                         "writable, else the number of faults seen";
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());  // nothing was made in it
}

TEST(SingleInstance, NamesDifferByFolderAndTitle)
{
    EXPECT_NE(serverName(kOrvendTitle, QStringLiteral("/a")), serverName(kOrvendTitle, QStringLiteral("/b")));
    EXPECT_NE(serverName(kOrvendTitle, QStringLiteral("/a")), serverName(kKavoTitle, QStringLiteral("/a")));
    EXPECT_EQ(serverName(kOrvendTitle, QStringLiteral("/a/")), serverName(kOrvendTitle, QStringLiteral("/a")));
}

// The main program's link starts the export tool once and then only shows it;
// a second start of the tool itself ends at once.
TEST(ExportToolLink, StartsTheToolOnceThenShowsIt)
{
    const QString built = QStringLiteral(KAVO_BIN_DIR "/Orvend");
    if (!QFile::exists(built)) GTEST_SKIP() << "the export tool is not built";
    QTemporaryDir programFolder;
    const QString tool = programFolder.filePath(QStringLiteral("Orvend"));
    ASSERT_TRUE(QFile::copy(built, tool));
    qputenv("QT_QPA_PLATFORM", "offscreen");

    qint64 pid = 0;
    ASSERT_EQ(showOrStartExportTool(programFolder.path(), kOrvendTitle, &pid), ExportToolResult::Started);
    ASSERT_GT(pid, 0);
    struct Stop {
        qint64 pid;
        ~Stop() { ::kill(pid_t(pid), SIGKILL); }
    } stop{pid};

    const QString name = serverName(kOrvendTitle, programFolder.path());
    QDeadlineTimer deadline(15000);
    bool answered = false;
    while (!answered && !deadline.hasExpired()) {
        answered = requestShow(name, 500);
        if (!answered) QThread::msleep(100);
    }
    ASSERT_TRUE(answered);

    QProcess second;
    second.start(tool, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    qint64 again = 0;
    EXPECT_EQ(showOrStartExportTool(programFolder.path(), kOrvendTitle, &again), ExportToolResult::Shown);
    EXPECT_EQ(again, 0);
    // The running tool read its settings from its own program folder.
    EXPECT_TRUE(QFile::exists(programFolder.filePath(QStringLiteral("data.ini"))));
}

}  // namespace
}  // namespace kavo::ipc
