// Scan runs into a batch folder on a small file system that fills up at each
// moment of the run in turn: the pages that were there before stay whole and
// listed, the page list names only whole pages, a lost page is told, and once
// space is freed the next run stores its pages without any clearing.
#include "runner_fixture.h"

#include "support/small_disk.h"

#include <QDir>
#include <QFile>

using namespace kavo;
using namespace kavo::test;
using scanner::ScannerSession;

namespace {

// Each test gets its own fake backend with one source named "fake", a session on that backend and
// a runner bound to the fixture's screen. Members are built in declaration order, so the backend
// exists before the session and the session before the runner.
class FullDiskRuns : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        source = backend->add(QStringLiteral("fake"));
        // Points the first of the screen's two scanner labels at the fake source instead of the
        // default test:0.
        screen.labels[0] = QStringLiteral("fake");
    }
    static QByteArray bytesOf(const QString& file)
    {
        QFile f(file);
        // A file that cannot be opened reads as empty bytes, so a missing page compares equal to
        // an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source;
    ScannerSession session{backend};
    ScanRunner runner{screen, session};
};

}  // namespace

TEST_F(FullDiskRuns, AppendRunOnAFillingDiskKeepsEveryListedPageWhole)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().RootPath, 1024 * 1024);
    const QString doc = QStringLiteral("doc");
    // Four different pages that the source hands out in turn. Setting read back to 0 before each
    // run lets every run take all four.
    for (int i = 0; i < 4; ++i) source->pages.push_back(fakePage(300 + i, 200, 24, 200, 40 * i));
    int failures = 0;
    bool whole = false;
    // Free room grows from 0 in 4096-byte steps below 200 KiB, so there are at most 50 attempts.
    // The loop stops at the first room in which the run stores all of its pages.
    for (qint64 room = 0; !whole && room < 200 * 1024; room += 4096) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        // Each attempt starts from a new two-page document, made while the ballast is freed so
        // that only the run itself meets the full disk.
        QDir(GetDocumentFolder(doc)).removeRecursively();
        const QStringList old = makeDocument(doc, 2);
        const QByteArray firstBefore = bytesOf(GetPageImagePath(doc, old[0]));
        boxes->shown.clear();
        // Eight Ok answers cover any boxes the run may show. They are cleared at the end of the
        // attempt so that none carry into the next one.
        boxes->answers = std::deque<MsgAnswer>(8, MsgAnswer::Ok);
        ASSERT_TRUE(disk.leaveFree(room));

        // Page 2 is the last page, so the append goes after both old pages.
        screen.LoadImage(doc, 2);
        source->read = 0;
        runner.AppendPageFromScan(ScannerKindPingBan);

        const QStringList now = pagesOf(doc);
        ASSERT_GE(now.size(), 2);
        EXPECT_EQ(now.mid(0, 2), old);
        // The old pages keep their place in the list and their bytes on disk. A failed run never
        // rewrites them.
        EXPECT_EQ(bytesOf(GetPageImagePath(doc, old[0])), firstBefore);
        for (int i = 1; i <= now.size(); ++i) EXPECT_GT(pageImage(doc, i).width(), 0) << i;
        // Two old pages plus four scanned pages make six.
        whole = now.size() == 6;
        if (!whole) {
            ++failures;
            EXPECT_FALSE(boxes->shown.isEmpty()) << "a lost page must be told";
        }
        // Space freed: the next run appends its pages to what is there.
        disk.freeBallast();
        boxes->answers = std::deque<MsgAnswer>(8, MsgAnswer::Ok);
        screen.LoadImage(doc, 1);
        source->read = 0;
        runner.AppendPageFromScan(ScannerKindPingBan);
        const QStringList after = pagesOf(doc);
        // The recovery run appends its four pages after whatever the failed run left listed, with
        // nothing cleared first.
        EXPECT_EQ(after.mid(0, now.size()), now);
        EXPECT_EQ(after.size(), now.size() + 4);
        for (int i = 1; i <= after.size(); ++i) EXPECT_GT(pageImage(doc, i).width(), 0) << i;
        boxes->answers.clear();
    }
    EXPECT_TRUE(whole);
    // More than two failed attempts show that the loop really met the disk filling up at different
    // moments, instead of succeeding at the first room.
    EXPECT_GT(failures, 2);
}

TEST_F(FullDiskRuns, NewDocumentRunOnAFillingDiskListsOnlyWholePages)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().RootPath, 1024 * 1024);
    const QString doc = QStringLiteral("new");
    for (int i = 0; i < 4; ++i) source->pages.push_back(fakePage(300 + i, 200, 24, 200, 40 * i));
    // ScanNewDocument stores into the runner's DocumentID.
    runner.DocumentID = doc;
    int failures = 0;
    bool whole = false;
    for (qint64 room = 0; !whole && room < 200 * 1024; room += 4096) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        QDir(GetDocumentFolder(doc)).removeRecursively();
        boxes->shown.clear();
        boxes->answers = std::deque<MsgAnswer>(8, MsgAnswer::Ok);
        ASSERT_TRUE(disk.leaveFree(room));
        source->read = 0;
        const bool stored = runner.ScanNewDocument(ScannerKindPingBan);
        const QStringList now = pagesOf(doc);
        for (int i = 1; i <= now.size(); ++i) EXPECT_GT(pageImage(doc, i).width(), 0) << i;
        // A whole run needs both a true result and all four pages listed.
        whole = stored && now.size() == 4;
        if (!whole) {
            ++failures;
            EXPECT_FALSE(boxes->shown.isEmpty()) << "a lost page must be told";
        }
        // Space freed: the same run again stores the document whole.
        disk.freeBallast();
        source->read = 0;
        // This runs over whatever pages the failed attempt left in the folder, yet it must list
        // exactly four, so a new-document run replaces the list rather than adding to it.
        EXPECT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
        EXPECT_EQ(pagesOf(doc).size(), 4);
        for (int i = 1; i <= 4; ++i) EXPECT_GT(pageImage(doc, i).width(), 0) << i;
        boxes->answers.clear();
    }
    EXPECT_TRUE(whole);
    EXPECT_GT(failures, 2);
}
