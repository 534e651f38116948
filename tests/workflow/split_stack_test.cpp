// The split of the scanned stack: ranges, files, lists, checks and rollback.
#include "workspace_fixture.h"
#include "foundation/core/files.h"
#include "platform/fs/atomic_file.h"
#include "workflow/split_stack.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kavo::test {
namespace {

class SplitTest : public WorkspaceTest {
protected:
    void TearDown() override
    {
        kavo::detail::setFlushObserver(nullptr);
        detail::setSplitLinkHook(nullptr);
        detail::setHardLinksRefused(false);
        WorkspaceTest::TearDown();
    }
};

TEST_F(SplitTest, RangesFollowTheCatalogueCounts)
{
    const auto r = SplitRanges(entries({"3", "0", "2", " 1.5页", "abc"}));
    QStringList got;
    for (const PageRange& p : r) got << QStringLiteral("%1-%2").arg(p.from).arg(p.to);
    EXPECT_EQ(got.join(u' '), QStringLiteral("1-3 4-3 4-5 6-7 8-7"));  // 1.5 rounds to 2
}

// 1, 2, 10 and 200 entries: each entry ends with its own range, as files and list;
// the pages keep their inode (a second name, no copy).
TEST_F(SplitTest, SplitsStacksOfOneTwoTenAndTwoHundredEntries)
{
    for (int n : {1, 2, 10, 200}) {
        SCOPED_TRACE(n);
        app().RootPath = path(QStringLiteral("Batchs/N%1").arg(n));
        QStringList counts;
        int total = 0;
        for (int i = 0; i < n; ++i) {
            const int c = i % 4 == 3 ? 0 : 1 + i % 3;  // an empty entry now and then
            counts << QString::number(c);
            total += c;
        }
        makeDocument(QStringLiteral("E1"), total);
        std::vector<unsigned long long> inodes;
        for (int p = 1; p <= total; ++p) inodes.push_back(inode(pageFile(QStringLiteral("E1"), pageName(p))));

        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then the outcome
        ASSERT_TRUE(SplitScannedStack(entries(counts), total));
        EXPECT_EQ(lastBox(), QStringLiteral("拆件成功！"));
        const auto ranges = SplitRanges(entries(counts));
        int from = 1;
        for (int i = 0; i < n; ++i) {
            const QString doc = QStringLiteral("E%1").arg(i + 1);
            const int to = from + counts[i].toInt() - 1;
            EXPECT_EQ(ranges[size_t(i)].from, from);
            EXPECT_EQ(listOf(doc), pages(from, to)) << doc.toStdString();
            QStringList expected;
            for (int p = from; p <= to; ++p) {
                expected << pageName(p) + QStringLiteral(".tif");
                EXPECT_EQ(inode(pageFile(doc, pageName(p))), inodes[size_t(p - 1)]);
            }
            EXPECT_EQ(filesIn(doc), expected) << doc.toStdString();
            from = to + 1;
        }
    }
}

TEST_F(SplitTest, CountsThreeZeroTwoOnFivePages)
{
    makeDocument(QStringLiteral("E1"), 5);
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then the outcome
    ASSERT_TRUE(SplitScannedStack(entries({"3", "0", "2"}), 5));
    EXPECT_EQ(listOf(QStringLiteral("E1")), pages(1, 3));
    EXPECT_EQ(listOf(QStringLiteral("E2")), QString());
    EXPECT_TRUE(QFileInfo(docFolder(QStringLiteral("E2"))).isDir());
    EXPECT_EQ(listOf(QStringLiteral("E3")), pages(4, 5));
    EXPECT_EQ(boxes->shown.size(), 2);  // the question, then the success
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("扫描页数与档案页数校验正确，是否执行分件？"));
}

TEST_F(SplitTest, RefusalsMoveNothing)
{
    struct Case {
        const char* what;
        QStringList counts;
        int dnPageNums;
        std::function<void()> prepare;
        const char* box;
    };
    const std::vector<Case> cases = {
        {"one page fewer", {"3", "2"}, 4, nullptr, "扫描页数与档案页数不匹配！"},
        {"one page more", {"3", "2"}, 6, nullptr, "扫描页数与档案页数不匹配！"},
        {"counts do not add up", {"3", "1"}, 5, nullptr, "各件页数合计【4】与扫描页数【5】不一致，不能分件！"},
        {"a fraction", {"2.5", "2.5"}, 5, nullptr, "不是0到32767之间的整数"},
        {"a negative count", {"6", "-1"}, 5, nullptr, "不是0到32767之间的整数"},
        {"a target holds pages", {"3", "2"}, 5, [this] { makeDocument(QStringLiteral("E2"), 1, 90); },
         "件【E2】已有扫描页，不能分件！"},
        {"a stray file of the same name", {"3", "2"}, 5,
         [this] { writeText(pageFile(QStringLiteral("E2"), pageName(4)), QStringLiteral("x")); },
         "的文件夹中已有页图像【P00004】"},
        {"a missing page file", {"3", "2"}, 5,
         [this] { QFile::remove(pageFile(QStringLiteral("E1"), pageName(5))); }, "页图像【P00005】不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(app().RootPath).removeRecursively();
        makeDocument(QStringLiteral("E1"), 5);
        if (c.prepare) c.prepare();
        const QStringList before = tree();
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        EXPECT_FALSE(SplitScannedStack(entries(c.counts), c.dnPageNums));
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_TRUE(lastBox().contains(QString::fromUtf8(c.box))) << lastBox().toStdString();
        EXPECT_EQ(tree(), before);
        EXPECT_EQ(listOf(QStringLiteral("E1")), pages(1, 5));
    }

    // Names that cannot be folders, or twice the same name.
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("E1")}) {
        SCOPED_TRACE(bad.toStdString());
        boxes->shown.clear();
        WorkspaceEntries e = entries({"3", "2"});
        e[1].name = bad;
        boxes->answers = {MsgAnswer::Ok};
        EXPECT_FALSE(SplitScannedStack(e, 5));
        EXPECT_TRUE(lastBox().contains(QStringLiteral("不能分件"))) << lastBox().toStdString();
    }

    // A damaged stack list naming one page twice: that page's file would leave
    // the first entry while its list still names it.
    QDir(app().RootPath).removeRecursively();
    makeDocument(QStringLiteral("E1"), 2);
    writeText(docFolder(QStringLiteral("E1")) + QStringLiteral("/Doc.dat"), pages(1, 2) + pageName(1) + u'$');
    const QStringList beforeTwice = tree();
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(SplitScannedStack(entries({"1", "1", "1"}), 3));
    EXPECT_TRUE(lastBox().contains(QStringLiteral("页图像【P00001】在列表中出现两次"))) << lastBox().toStdString();
    EXPECT_EQ(tree(), beforeTwice);

    // A later entry's list that cannot be read may name pages of its own:
    // the split does not write over it.
    QDir(app().RootPath).removeRecursively();
    makeDocument(QStringLiteral("E1"), 2);
    makeDocument(QStringLiteral("E2"), 1, 90);
    {
        QFile dat(docFolder(QStringLiteral("E2")) + QStringLiteral("/Doc.dat"));
        ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
        dat.write("P00090\xff\xfe$");
    }
    const QStringList beforeDamaged = tree();
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(SplitScannedStack(entries({"1", "1"}), 2));
    EXPECT_TRUE(lastBox().contains(QStringLiteral("件【E2】的页面列表无法读取"))) << lastBox().toStdString();
    EXPECT_EQ(tree(), beforeDamaged);
    {
        QFile dat(docFolder(QStringLiteral("E2")) + QStringLiteral("/Doc.dat"));
        ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
        EXPECT_EQ(dat.readAll(), QByteArray("P00090\xff\xfe$"));
    }

    // No entries, or an empty first document.
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(SplitScannedStack({}, 0));
    EXPECT_EQ(lastBox(), QStringLiteral("加载档案数据失败，分件失败"));
    writeText(docFolder(QStringLiteral("E1")) + QStringLiteral("/Doc.dat"), QString());
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(SplitScannedStack(entries({"0"}), 0));
    EXPECT_EQ(lastBox(), QStringLiteral("加载档案数据失败，分件失败"));
}

TEST_F(SplitTest, DecliningTheQuestionChangesNothing)
{
    makeDocument(QStringLiteral("E1"), 5);
    const QStringList before = tree();
    boxes->answers = {MsgAnswer::No};
    EXPECT_FALSE(SplitScannedStack(entries({"3", "2"}), 5));
    EXPECT_EQ(tree(), before);
}

// The fifth page move fails: everything the split made is taken back.
TEST_F(SplitTest, AFailedMoveTakesEverythingBack)
{
    makeDocument(QStringLiteral("E1"), 10);
    makeDocument(QStringLiteral("E3"), 0);  // a folder with an empty list, there before
    ASSERT_TRUE(writeText(docFolder(QStringLiteral("E3")) + QStringLiteral("/note.txt"), QStringLiteral("keep")));
    const QStringList before = tree();
    detail::setSplitLinkHook([](int step) { return step != 4; });
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then the outcome
    EXPECT_FALSE(SplitScannedStack(entries({"2", "2", "2", "2", "2"}), 10));
    EXPECT_EQ(lastBox(), QStringLiteral("拆件失败！"));
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(listOf(QStringLiteral("E1")), pages(1, 10));
    EXPECT_EQ(listOf(QStringLiteral("E3")), QString());

    // Once the fault is gone the same split succeeds.
    detail::setSplitLinkHook(nullptr);
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then the outcome
    EXPECT_TRUE(SplitScannedStack(entries({"2", "2", "2", "2", "2"}), 10));
    EXPECT_EQ(listOf(QStringLiteral("E5")), pages(9, 10));
}

// Where the file system refuses hard links the split copies the pages; a
// failed split takes its copies back as well, and the same split then succeeds.
TEST_F(SplitTest, AFailedSplitByCopiesTakesItsCopiesBack)
{
    makeDocument(QStringLiteral("E1"), 10);
    const QStringList before = tree();
    detail::setHardLinksRefused(true);
    detail::setSplitLinkHook([](int step) { return step != 4; });
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then the outcome
    EXPECT_FALSE(SplitScannedStack(entries({"2", "2", "2", "2", "2"}), 10));
    EXPECT_EQ(lastBox(), QStringLiteral("拆件失败！"));
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(listOf(QStringLiteral("E1")), pages(1, 10));

    detail::setSplitLinkHook(nullptr);
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    EXPECT_TRUE(SplitScannedStack(entries({"2", "2", "2", "2", "2"}), 10));
    EXPECT_EQ(listOf(QStringLiteral("E5")), pages(9, 10));
}

// A split that fails takes back only what it did itself. While it ran,
// another program wrote the list of an entry the split had filled and put a
// file into a folder the split had made; an entry already held the leftovers
// of a killed split. The failed split leaves all of that as it found it.
TEST_F(SplitTest, AFailedSplitTakesBackOnlyWhatItDid)
{
    makeDocument(QStringLiteral("E1"), 10);
    // E3 holds what a killed split left: second names of its pages and its list.
    ASSERT_TRUE(QDir().mkpath(docFolder(QStringLiteral("E3"))));
    for (int p : {5, 6})
        ASSERT_EQ(::link(QFile::encodeName(pageFile(QStringLiteral("E1"), pageName(p))).constData(),
                         QFile::encodeName(pageFile(QStringLiteral("E3"), pageName(p))).constData()),
                  0);
    ASSERT_TRUE(writeText(docFolder(QStringLiteral("E3")) + QStringLiteral("/Doc.dat"), pages(5, 6)));
    const QString othersList = pages(9, 10) + QStringLiteral("P00077$");
    // Entries are filled from the last: E5 (pages 9-10), E4 (7-8), then E3; the
    // second page of E3 fails, after the other program's writes.
    detail::setSplitLinkHook([&](int step) {
        if (step != 5) return true;
        EXPECT_TRUE(writeText(docFolder(QStringLiteral("E5")) + QStringLiteral("/Doc.dat"), othersList));
        EXPECT_TRUE(writeText(pageFile(QStringLiteral("E5"), QStringLiteral("P00077")), QStringLiteral("other")));
        EXPECT_TRUE(writeText(pageFile(QStringLiteral("E4"), QStringLiteral("P00099")), QStringLiteral("other")));
        return false;
    });
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    EXPECT_FALSE(SplitScannedStack(entries({"2", "2", "2", "2", "2"}), 10));
    EXPECT_EQ(lastBox(), QStringLiteral("拆件失败！"));

    EXPECT_EQ(listOf(QStringLiteral("E1")), pages(1, 10));
    EXPECT_EQ(filesIn(QStringLiteral("E1")).size(), 10);
    // The list another program wrote stays, with every file it names.
    EXPECT_EQ(listOf(QStringLiteral("E5")), othersList);
    EXPECT_EQ(filesIn(QStringLiteral("E5")),
              (QStringList{QStringLiteral("P00009.tif"), QStringLiteral("P00010.tif"), QStringLiteral("P00077.tif")}));
    // The folder the split made keeps the file it did not put there, and only that.
    EXPECT_TRUE(QFileInfo(docFolder(QStringLiteral("E4"))).isDir());
    EXPECT_EQ(QDir(docFolder(QStringLiteral("E4"))).entryList(QDir::Files), QStringList{QStringLiteral("P00099.tif")});
    // The killed split's list and names stay.
    EXPECT_EQ(listOf(QStringLiteral("E3")), pages(5, 6));
    EXPECT_EQ(filesIn(QStringLiteral("E3")), (QStringList{QStringLiteral("P00005.tif"), QStringLiteral("P00006.tif")}));
    EXPECT_FALSE(QFileInfo::exists(docFolder(QStringLiteral("E2"))));
    EXPECT_TRUE(boxes->answers.empty());
}

// At every step of the split (each page link, each list write) every page of
// the stack is listed by a Doc.dat whose folder holds its file.
TEST_F(SplitTest, EveryPageStaysListedAtEveryStep)
{
    makeDocument(QStringLiteral("E1"), 9);
    const WorkspaceEntries e = entries({"2", "3", "0", "4"});
    int checks = 0;
    auto check = [&] {
        ++checks;
        for (int p = 1; p <= 9; ++p) {
            bool listed = false;
            for (const WorkspaceEntry& entry : e)
                listed = listed || (listOf(entry.name).split(u'$').contains(pageName(p)) &&
                                    QFileInfo::exists(pageFile(entry.name, pageName(p))));
            EXPECT_TRUE(listed) << "page " << p << " at check " << checks;
        }
    };
    detail::setSplitLinkHook([&](int) {
        check();
        return true;
    });
    kavo::detail::setDocumentSaveHook([&](int) { check(); });
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then the outcome
    EXPECT_TRUE(SplitScannedStack(e, 9));
    kavo::detail::setDocumentSaveHook(nullptr);
    check();
    EXPECT_GT(checks, 7 + 4 * 3);
}

// Before the split reports success, what it changed is on disk, each folder
// flushed once: every entry's list (its data) and folder (the pages' new
// names and the list's), the batch folder where entry folders were made,
// all before the first list stops naming the moved pages; then the first
// folder once its list is cut and the old names are gone. Where the file
// system makes copies, each copy's data as well. Only these: the split does
// not wait for what other programs have written.
TEST_F(SplitTest, WhatTheSplitChangedIsOnDiskBeforeItReportsSuccess)
{
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "copies" : "hard links");
        detail::setHardLinksRefused(copies);
        QDir(app().RootPath).removeRecursively();
        makeDocument(QStringLiteral("E1"), 9);
        makeDocument(QStringLiteral("E3"), 0);  // there before, with an empty list
        const WorkspaceEntries e = entries({"2", "3", "0", "4"});
        const QString root = QDir::cleanPath(app().RootPath);
        const auto folderOf = [&](const QString& doc) { return QDir::cleanPath(docFolder(doc)); };
        struct Flush {
            QString path;
            bool folder;
            bool stackWhole;      // the first list still names every page
            QString list;         // a flushed folder's list at that moment
            QStringList entries;  // a flushed folder's names at that moment
        };
        std::vector<Flush> flushes;
        kavo::detail::setFlushObserver([&](const QString& path, bool folder) {
            Flush f{path, folder, listOf(QStringLiteral("E1")) == pages(1, 9), {}, {}};
            if (folder) {
                f.list = readText(path + QStringLiteral("/Doc.dat"));
                f.entries = QDir(path).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
            }
            flushes.push_back(f);
        });
        boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
        ASSERT_TRUE(SplitScannedStack(e, 9));
        kavo::detail::setFlushObserver(nullptr);
        EXPECT_EQ(lastBox(), QStringLiteral("拆件成功！"));

        const auto flushesOf = [&](const QString& path, bool folder) {
            std::vector<Flush> found;
            for (const Flush& f : flushes)
                if (f.path == path && f.folder == folder) found.push_back(f);
            return found;
        };
        const struct {
            const char* doc;
            int from, to;
        } targets[] = {{"E2", 3, 5}, {"E3", 1, 0}, {"E4", 6, 9}};
        for (const auto& t : targets) {
            SCOPED_TRACE(t.doc);
            const QString doc = QString::fromUtf8(t.doc);
            QStringList names;
            for (int p = t.from; p <= t.to; ++p) names << pageName(p) + QStringLiteral(".tif");
            names << QStringLiteral("Doc.dat");
            names.sort();
            const std::vector<Flush> folder = flushesOf(folderOf(doc), true);
            ASSERT_EQ(folder.size(), 1u);
            EXPECT_TRUE(folder[0].stackWhole);
            EXPECT_EQ(folder[0].list, pages(t.from, t.to));
            EXPECT_EQ(folder[0].entries, names);
            const std::vector<Flush> list = flushesOf(folderOf(doc) + QStringLiteral("/Doc.dat"), false);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_TRUE(list[0].stackWhole);
            for (int p = t.from; p <= t.to; ++p) {
                const std::vector<Flush> page = flushesOf(pageFile(doc, pageName(p)), false);
                if (!copies) {
                    EXPECT_TRUE(page.empty()) << "a second name needs no flush of its data";
                } else {
                    ASSERT_EQ(page.size(), 1u) << "the copy of page " << p;
                    EXPECT_TRUE(page[0].stackWhole);
                }
            }
        }
        // The batch folder, where E2 and E4 were made.
        const std::vector<Flush> batch = flushesOf(root, true);
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_TRUE(batch[0].stackWhole);
        EXPECT_EQ(batch[0].entries, (QStringList{QStringLiteral("E1"), QStringLiteral("E2"), QStringLiteral("E3"),
                                                  QStringLiteral("E4")}));
        // The first folder: its new list, then the removal of the old names.
        const std::vector<Flush> first = flushesOf(folderOf(QStringLiteral("E1")), true);
        ASSERT_FALSE(first.empty());
        EXPECT_LE(first.size(), 2u);
        EXPECT_EQ(first.back().list, pages(1, 2));
        EXPECT_EQ(first.back().entries, (QStringList{QStringLiteral("Doc.dat"), QStringLiteral("P00001.tif"),
                                                      QStringLiteral("P00002.tif")}));
        EXPECT_FALSE(flushesOf(folderOf(QStringLiteral("E1")) + QStringLiteral("/Doc.dat"), false).empty());
        ASSERT_FALSE(flushes.empty());
        EXPECT_EQ(flushes.back().path, folderOf(QStringLiteral("E1")));
    }
}

// The program is killed at each step of the split in turn (a child process
// ends itself there, as kill -9 would): no page is lost or listed without its
// file, and after a reopen the same split finishes the work, or finds it done.
// Both where pages get second names and where the file system makes copies.
TEST_F(SplitTest, AfterAKillAtAnyStepNoPageIsLostAndASecondSplitFinishes)
{
    const WorkspaceEntries e = entries({"2", "3", "0", "4"});
    for (const bool copies : {false, true})
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        SCOPED_TRACE(copies ? "copies" : "hard links");
        detail::setHardLinksRefused(copies);
        QDir(app().RootPath).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(app().RootPath));
        makeDocument(QStringLiteral("E1"), 9);
        const pid_t child = fork();
        if (child == 0) {
            int steps = 0;
            auto maybeDie = [&] {
                if (steps++ == killAt) _exit(9);
            };
            detail::setSplitLinkHook([&](int) {
                maybeDie();
                return true;
            });
            kavo::detail::setDocumentSaveHook([&](int) { maybeDie(); });
            Document stack;
            _exit(stack.LoadDocument(QStringLiteral("E1")) && MoveSplitPages(stack, e) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const bool finished = WEXITSTATUS(status) == 0;
        ASSERT_TRUE(finished || WEXITSTATUS(status) == 9);

        for (int p = 1; p <= 9; ++p) {
            bool listed = false;
            for (const WorkspaceEntry& entry : e)
                listed = listed || listOf(entry.name).split(u'$').contains(pageName(p));
            EXPECT_TRUE(listed) << "page " << p;
        }
        for (const WorkspaceEntry& entry : e)
            for (const QString& p : listOf(entry.name).split(u'$', Qt::SkipEmptyParts))
                EXPECT_TRUE(QFileInfo::exists(pageFile(entry.name, p))) << entry.name.toStdString() << " " << p.toStdString();

        // Reopened: the first entry still holds the whole stack, and the split goes through.
        boxes->shown.clear();
        Document stack;
        ASSERT_TRUE(stack.LoadDocument(QStringLiteral("E1")));
        if (stack.PageCount() == 9) {
            boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};  // the question, then the outcome
            EXPECT_TRUE(SplitScannedStack(e, 9)) << lastBox().toStdString();
        } else {
            EXPECT_EQ(stack.PageCount(), 2);  // the split had come to its end
        }
        EXPECT_EQ(listOf(QStringLiteral("E1")), pages(1, 2));
        EXPECT_EQ(listOf(QStringLiteral("E2")), pages(3, 5));
        EXPECT_EQ(listOf(QStringLiteral("E3")), QString());
        EXPECT_EQ(listOf(QStringLiteral("E4")), pages(6, 9));
        EXPECT_EQ(filesIn(QStringLiteral("E4")).size(), 4);
        if (finished) break;
    }
}

}  // namespace
}  // namespace kavo::test
