// Two splits of one 600-page stack at once, each in a process of its own as
// two programs would run them, with and without one of them killed half-way:
// the batch is one split's at a time, no page file is lost, and in the end
// every page is listed by exactly one entry, whose folder holds its file.
#include "workflow/split_stack.h"
#include "workspace_fixture.h"

#include <QSet>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace kavo::test {
namespace {

constexpr int kPages = 600;
const QString kInUse = QStringLiteral("正在另一个扫描窗口中使用，不能分件");

// The boxes of a split in a child process: yes to the question; the last text kept.
struct ChildNotifier : Notifier {
    MsgAnswer show(const Message& m) override
    {
        last = m.text;
        return m.buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    void setWaitCursor(bool) override {}
    QString last;
};

// How a child's split ended.
enum Ending { Split = 0, Failed = 1, Refused = 3, Died = 9 };

class SplitRaceTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // 80 entries of 7, 13, 0 and 10 pages in turn: 600 pages.
        QStringList counts;
        for (int i = 0; i < 80; ++i) counts << QString::number(QList<int>{7, 13, 0, 10}[i % 4]);
        e = entries(counts);
        ranges = SplitRanges(e);
    }

    void freshStack()
    {
        ASSERT_FALSE(app().RootPath.isEmpty());
        QDir(app().RootPath).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(app().RootPath));
        makeDocument(QStringLiteral("E1"), kPages);
        inodes.clear();
        for (int p = 1; p <= kPages; ++p) inodes << inode(pageFile(QStringLiteral("E1"), pageName(p)));
    }

    // The split in a child process. It waits for a byte on `go` first (when
    // given); before page step pauseAt it says so on `paused` and waits for a
    // byte on `resume`; at step dieAt it ends at once, as kill -9 would end it.
    pid_t startSplit(int go = -1, int pauseAt = -1, int dieAt = -1)
    {
        const pid_t child = fork();
        if (child != 0) return child;
        auto notifier = std::make_unique<ChildNotifier>();
        ChildNotifier* boxes = notifier.get();
        setNotifier(std::move(notifier));
        char c;
        if (go >= 0 && ::read(go, &c, 1) != 1) _exit(Failed);
        detail::setSplitLinkHook([&](int step) {
            if (step == dieAt) _exit(Died);
            if (step == pauseAt && (::write(paused[1], "p", 1) != 1 || ::read(resume[0], &c, 1) != 1)) _exit(Failed);
            return true;
        });
        const bool ok = SplitScannedStack(e, kPages);
        _exit(ok ? Split : boxes->last.contains(kInUse) ? Refused : Failed);
    }
    static int ending(pid_t child)
    {
        int status = 0;
        if (waitpid(child, &status, 0) != child) return -1;
        if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void waitUntilPaused()
    {
        char c;
        ASSERT_EQ(::read(paused[0], &c, 1), 1);
    }
    void letGo(int fd, int times = 1)
    {
        for (int i = 0; i < times; ++i) ASSERT_EQ(::write(fd, "g", 1), 1);
    }

    // Every list with the files of every entry folder.
    QStringList contents() const
    {
        QStringList s;
        for (const WorkspaceEntry& entry : e) s << entry.name + u':' + listOf(entry.name) + u':' + filesIn(entry.name).join(u',');
        return s;
    }
    // No page file lost: each page is listed by an entry whose folder holds it.
    void noPageLost() const
    {
        QSet<QString> held;  // pages listed where their file is
        for (const WorkspaceEntry& entry : e)
            for (const QString& page : listOf(entry.name).split(u'$', Qt::SkipEmptyParts))
                if (const int p = page.mid(1).toInt(); p >= 1 && p <= kPages && inode(pageFile(entry.name, page)) == inodes[p - 1])
                    held.insert(page);
        for (int p = 1; p <= kPages; ++p) EXPECT_TRUE(held.contains(pageName(p))) << "page " << p;
    }
    // The split done once: each entry lists its own range and holds exactly those files.
    void splitOnce() const
    {
        for (size_t i = 0; i < e.size(); ++i) {
            QString list;
            QStringList files;
            for (int p = ranges[i].from; p <= ranges[i].to; ++p) {
                list += pageName(p) + u'$';
                files << pageName(p) + QStringLiteral(".tif");
                EXPECT_EQ(inode(pageFile(e[i].name, pageName(p))), inodes[p - 1]) << "page " << p;
            }
            if (ranges[i].to >= ranges[i].from || i == 0) EXPECT_EQ(listOf(e[i].name), list) << e[i].name.toStdString();
            EXPECT_EQ(filesIn(e[i].name), files) << e[i].name.toStdString();
        }
    }
    // As the operator would after a program was killed: the stack still whole
    // in the first entry is split once more.
    void finishIfWhole()
    {
        if (listOf(QStringLiteral("E1")).count(u'$') != kPages) return;
        boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
        EXPECT_TRUE(SplitScannedStack(e, kPages)) << lastBox().toStdString();
        EXPECT_TRUE(boxes->answers.empty());
    }

    WorkspaceEntries e;
    std::vector<PageRange> ranges;
    QList<unsigned long long> inodes;
    int paused[2] = {-1, -1};
    int resume[2] = {-1, -1};

    void TearDown() override
    {
        for (int fd : {paused[0], paused[1], resume[0], resume[1]})
            if (fd >= 0) ::close(fd);
        WorkspaceTest::TearDown();
    }
};

// One split holds the batch half-way; a second one in another process is
// refused and writes nothing; then the first finishes, or is killed and a
// later split finishes its work.
TEST_F(SplitRaceTest, ASecondSplitIsRefusedWhileTheFirstHoldsTheBatch)
{
    ASSERT_EQ(::pipe(paused), 0);
    ASSERT_EQ(::pipe(resume), 0);
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "the first is killed" : "the first goes on");
        freshStack();
        const pid_t first = startSplit(-1, kPages / 2);
        waitUntilPaused();
        const QStringList halfWay = contents();

        EXPECT_EQ(ending(startSplit()), Refused);
        EXPECT_EQ(contents(), halfWay);

        if (kill) {
            ASSERT_EQ(::kill(first, SIGKILL), 0);
            EXPECT_EQ(ending(first), 100 + SIGKILL);
            noPageLost();
            EXPECT_EQ(ending(startSplit()), Split);
        } else {
            letGo(resume[1]);
            EXPECT_EQ(ending(first), Split);
        }
        noPageLost();
        splitOnce();
    }
}

// Both start at the same moment, again and again; in every other round one
// of them dies at some page. Whatever the order, the end is the split done once.
TEST_F(SplitRaceTest, TwoSplitsStartedTogetherEndInOneSplit)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        freshStack();
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const int dieAt = round % 2 == 1 ? (round * 211) % kPages : -1;
        const pid_t a = startSplit(go[0], -1, dieAt);
        const pid_t b = startSplit(go[0]);
        letGo(go[1], 2);
        const int endA = ending(a), endB = ending(b);
        ::close(go[0]);
        ::close(go[1]);
        EXPECT_TRUE(endA == Split || endA == Refused || endA == Failed || endA == Died) << endA;
        EXPECT_TRUE(endB == Split || endB == Refused || endB == Failed) << endB;
        EXPECT_FALSE(endA == Split && endB == Split);  // one split of one stack
        noPageLost();
        finishIfWhole();
        splitOnce();
    }
}

}  // namespace
}  // namespace kavo::test
