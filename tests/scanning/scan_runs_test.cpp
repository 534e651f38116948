// Scan runs into documents: the test backend's flatbed and feeder, frame
// depths, blank pages, the split, injected scanner errors; the fake scanner
// for an error after page 2 and the insert positions.
#include "runner_fixture.h"

#include "foundation/core/files.h"

#include <QDir>
#include <QFileInfo>

using namespace kavo;
using namespace kavo::test;
using scanner::ScannerSession;

namespace {

// Runs against the test backend through a default ScannerSession; each test passes that backend's
// options to sane(), so one test can scan several documents with different settings. The device
// grace is a static ScannerSession setting, so it is shortened here for every test and put back in
// TearDown.
class SaneRuns : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        // A cancel of the test backend takes well under a millisecond when it
        // does not deadlock.
        ScannerSession::setDeviceGrace(std::chrono::seconds(2));
    }
    void TearDown() override
    {
        // The default is restored before the base teardown because the grace belongs to
        // ScannerSession as a whole, not to this fixture's session, and would otherwise carry into
        // every later test.
        ScannerSession::setDeviceGrace(ScannerSession::kDefaultDeviceGrace);
        RunnerFixture::TearDown();
    }
    ScannerSession session;
    // Must stay declared after session: members are built in declaration order, so the session
    // exists before the runner takes it and outlives the runner at destruction.
    ScanRunner runner{screen, session};
};

// Runs against one fake source whose queued pages, failure point and read position each test sets
// directly, so every stored page can be told apart by its width and the failing page is exact.
class FakeRuns : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        // The source is kept so tests can queue pages and failures on it; the screen's first label
        // is given the same name.
        source = backend->add(QStringLiteral("fake"));
        screen.labels[0] = QStringLiteral("fake");
    }
    // A page whose left half has level `left` and right half level `right`.
    static imaging::Image halves(int width, int height, int left, int right)
    {
        // fakePage fills the whole page at level right; the rasterop then overwrites columns 0 to
        // width/2 - 1 with 0 when left is 0, or with all bits set (255 at 8 bits) for any other
        // left. For width 200 the left half is columns 0..99.
        imaging::Image page = fakePage(width, height, 8, 200, right);
        pixRasterop(page.edit(), 0, 0, width / 2, height, left == 0 ? PIX_CLR : PIX_SET, nullptr, 0, 0);
        return page;
    }
    // Declared before session, which is built from it; declaration order is construction order.
    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source;
    ScannerSession session{backend};
    ScanRunner runner{screen, session};
};

}  // namespace

TEST_F(SaneRuns, FlatbedGivesOnePageAndFeederItsTenInOrder)
{
    // With no options the run yields one page; with the feeder() options it yields ten.
    sane({});
    runner.DocumentID = QStringLiteral("flat");
    EXPECT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
    EXPECT_EQ(pagesOf(QStringLiteral("flat")).size(), 1);
    EXPECT_EQ(screen.newDocEvents, 1);

    sane(feeder());
    runner.DocumentID = QStringLiteral("stack");
    EXPECT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
    const QStringList pages = pagesOf(QStringLiteral("stack"));
    ASSERT_EQ(pages.size(), 10);
    QStringList sorted = pages;
    sorted.sort();
    EXPECT_EQ(pages, sorted);  // names grow with the scan order
    // The event counters are not reset between the two runs: 1 flatbed page plus 10 feeder pages
    // gives 11 page events, while the page count covers only the loaded stack.
    EXPECT_EQ(screen.pageEvents, 11);
    EXPECT_EQ(screen.PageCount(), 10);
    // After the run the first page is selected, no scan is in progress, the scan type is back to
    // 0, and no status or box is left over.
    EXPECT_EQ(screen.SelectedPageNum(), 1);
    EXPECT_FALSE(screen.scanning);
    EXPECT_EQ(runner.ScaningType, 0);
    EXPECT_TRUE(screen.status.isEmpty());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(SaneRuns, PagesKeepTheFrameDepthAndResolution)
{
    struct Case {
        const char* mode;
        int depth;
        bool threePass;
        int bits;
    };
    // Expected bits: gray pages are stored at 8 bits per pixel at depth 8 or 16, colour at 24
    // whatever the depth, and a three-pass colour frame also ends as one 24-bit page.
    for (const Case& c : {Case{"Gray", 8, false, 8}, Case{"Gray", 16, false, 8}, Case{"Color", 8, false, 24},
                          Case{"Color", 16, false, 24}, Case{"Color", 8, true, 24}}) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(c.mode)).arg(c.depth).arg(c.threePass).toStdString());
        sane({{QStringLiteral("mode"), QString::fromLatin1(c.mode)},
              {QStringLiteral("depth"), c.depth},
              {QStringLiteral("three-pass"), c.threePass},
              {QStringLiteral("resolution"), 150.0},
              {QStringLiteral("test-picture"), QStringLiteral("Color pattern")}});
        // Each case scans into its own document, e.g. Color, 8, three-pass gives dColor81, so a
        // page from an earlier case is never read back.
        const QString doc = QStringLiteral("d%1%2%3").arg(QString::fromLatin1(c.mode)).arg(c.depth).arg(c.threePass);
        runner.DocumentID = doc;
        ASSERT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
        const imaging::Image page = pageImage(doc, 1);
        EXPECT_EQ(page.bitsPerPixel(), c.bits);
        EXPECT_EQ(page.dpiX(), 150);
        EXPECT_EQ(page.dpiY(), 150);
    }
}

TEST_F(SaneRuns, BlackAndWhitePageIsRefusedAndStopsTheFeeder)
{
    // A depth of 1 gives a black-and-white frame; with the feeder as source, a single box and no
    // page files show the run stops at the first refused page instead of refusing each page in
    // turn.
    sane({{QStringLiteral("depth"), 1}, {QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")}});
    runner.DocumentID = QStringLiteral("bw");
    // The refusal is a modal box, so its answer is queued before the run.
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(runner.ScanNewDocument(ScannerKindGaoSu));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("扫描出来的图像是黑白图像！因此保存失败！"));
    EXPECT_EQ(filesIn(QStringLiteral("bw")), 0);
    // A run that stored no page writes no page list either.
    EXPECT_FALSE(QFileInfo::exists(GetDocDatPath(QStringLiteral("bw"))));
    test::backendLeftBehind(session);
}

TEST_F(SaneRuns, BlankPagesAreDroppedOnlyFromTheHighSpeedScanner)
{
    sane({{QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")},
          {QStringLiteral("test-picture"), QStringLiteral("Solid white")},
          {QStringLiteral("resolution"), 150.0}});  // the blank test needs more than 300 pixels
    // The option is on for both runs, and the global ScannerKind is set to match each run's kind,
    // so the kind is the only difference between them.
    runner.options.chkDeleteBlankPage = true;
    ScannerKind = ScannerKindGaoSu;
    runner.DocumentID = QStringLiteral("blank");
    // Every page is solid white, so the high-speed run drops all of them and reports failure with
    // no file and no page event.
    EXPECT_FALSE(runner.ScanNewDocument(ScannerKindGaoSu));
    EXPECT_EQ(filesIn(QStringLiteral("blank")), 0);
    EXPECT_EQ(screen.pageEvents, 0);

    ScannerKind = ScannerKindPingBan;
    runner.DocumentID = QStringLiteral("kept");
    // The same white pages scanned with the flatbed kind are all kept: the feeder's ten.
    EXPECT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
    EXPECT_EQ(pagesOf(QStringLiteral("kept")).size(), 10);
}

TEST_F(SaneRuns, InjectedScannerErrorKeepsTheDocumentAndTellsTheOperator)
{
    const QStringList before = makeDocument(QStringLiteral("doc"), 3);
    // runs counts the codes actually tried, so the final event check still holds if the loop
    // breaks early.
    int runs = 0;
    for (const char* code : {"SANE_STATUS_JAMMED", "SANE_STATUS_IO_ERROR"}) {
        SCOPED_TRACE(code);
        ++runs;
        sane({{QStringLiteral("read-return-value"), QString::fromLatin1(code)}});
        // Each pass reloads the document at page 3 and clears the status, so the checks below see
        // only this pass's result.
        screen.LoadImage(QStringLiteral("doc"), 3);
        screen.status.clear();
        runner.AppendPageFromScan(ScannerKindPingBan);
        // A failed read changes neither the page list nor the files, and the selection stays on
        // page 3.
        EXPECT_EQ(pagesOf(QStringLiteral("doc")), before);
        EXPECT_EQ(filesIn(QStringLiteral("doc")), 3);
        EXPECT_FALSE(screen.status.isEmpty());
        EXPECT_FALSE(runner.lastScanError.isEmpty());
        EXPECT_EQ(screen.SelectedPageNum(), 3);
        if (test::backendLeftBehind(session)) break;
    }
    // A failed append still raises one append event per pass.
    EXPECT_EQ(screen.appendEvents, runs);
    EXPECT_EQ(runner.ScaningType, 0);
}

TEST_F(FakeRuns, ErrorAfterPageTwoKeepsBothPagesAndDocDat)
{
    // Five pages 60 to 64 wide; failAtPage 2 makes the source fail when the third page is asked
    // for, so only the pages 60 and 61 wide are stored.
    for (int i = 0; i < 5; ++i) source->pages.push_back(fakePage(60 + i, 40, 8, 200));
    source->failAtPage = 2;
    runner.DocumentID = QStringLiteral("doc");
    // The run still returns true because pages were stored before the failure; with no failure set
    // on the source, the status names a paper jam and says the scanned pages were kept.
    EXPECT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
    ASSERT_EQ(pagesOf(QStringLiteral("doc")).size(), 2);
    EXPECT_EQ(pageImage(QStringLiteral("doc"), 2).width(), 61);
    EXPECT_EQ(screen.status, QStringLiteral("扫描中止：扫描仪卡纸。已扫描的页已保存。"));
    EXPECT_EQ(screen.newDocEvents, 1);
}

TEST_F(FakeRuns, InsertRunPutsPagesInScanOrderBeforeTheSelectedPage)
{
    const QStringList old = makeDocument(QStringLiteral("doc"), 4);
    // Widths 70 and 71 mark the scanned pages; with page 3 of 4 selected they become pages 3 and
    // 4, and the old third page (old[2]) moves to index 4, page 5.
    source->pages = {fakePage(70, 40, 8, 200), fakePage(71, 40, 8, 200)};
    screen.LoadImage(QStringLiteral("doc"), 3);
    runner.InsertPageFromScan(ScannerKindPingBan);
    const QStringList now = pagesOf(QStringLiteral("doc"));
    ASSERT_EQ(now.size(), 6);
    EXPECT_EQ(pageImage(QStringLiteral("doc"), 3).width(), 70);
    EXPECT_EQ(pageImage(QStringLiteral("doc"), 4).width(), 71);
    EXPECT_EQ(now[4], old[2]);
    // The selection stays on page 3, now the first inserted page, and InsertPosition is back to 0
    // after the run.
    EXPECT_EQ(screen.SelectedPageNum(), 3);
    EXPECT_EQ(screen.insertEvents, 1);
    EXPECT_EQ(runner.InsertPosition, 0);
}

TEST_F(FakeRuns, SingleFileLimitKeepsOnlyTheFirstPageUnlessSplit)
{
    makeDocument(QStringLiteral("doc"), 1);
    source->pages = {fakePage(80, 40, 8, 200), fakePage(81, 40, 8, 200), fakePage(82, 40, 8, 200)};
    // With IsAppendAllPage false an append keeps only the first of the three scanned pages: 1 + 1
    // = 2 pages, and the new page is selected.
    runner.IsAppendAllPage = false;
    screen.LoadImage(QStringLiteral("doc"), 1);
    runner.AppendPageFromScan(ScannerKindPingBan);
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), 2);
    EXPECT_EQ(screen.SelectedPageNum(), 2);

    // Split: the first page gives two parts, the count is 2, the limit no longer bites.
    source->read = 0;
    // The source was rewound just above, so the same three pages come again; each is split in two,
    // adding 6 to the existing 2.
    runner.options.chkSplitPage = true;
    screen.LoadImage(QStringLiteral("doc"), 1);
    runner.AppendPageFromScan(ScannerKindPingBan);
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), 2 + 6);
}

TEST_F(FakeRuns, SplitGivesLeftThenRightWithoutTheCentreColumns)
{
    // Left half black (0), right half white (255), 200 columns wide.
    source->pages = {halves(200, 30, 0, 255)};
    runner.options.chkSplitPage = true;
    runner.DocumentID = QStringLiteral("a3");
    ASSERT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
    const imaging::Image left = pageImage(QStringLiteral("a3"), 1), right = pageImage(QStringLiteral("a3"), 2);
    EXPECT_EQ(left.width(), 99);  // columns 0..98
    EXPECT_EQ(right.width(), 99);  // columns 101..199
    EXPECT_EQ(left.height(), 30);
    // The probe at x = 50, y = 10 lies well inside each part: dark on the left part, light on the
    // right.
    l_uint32 v = 0;
    pixGetPixel(left.pix(), 50, 10, &v);
    EXPECT_LT(v, 64u);
    pixGetPixel(right.pix(), 50, 10, &v);
    EXPECT_GT(v, 192u);

    // In an insert run at page 3: left becomes 3, right 4, the old page 3 moves to 5.
    const QStringList old = makeDocument(QStringLiteral("doc"), 4);
    // Rewound so the same spread is read for the insert; chkSplitPage is still on from the run
    // above.
    source->read = 0;
    screen.LoadImage(QStringLiteral("doc"), 3);
    runner.InsertPageFromScan(ScannerKindPingBan);
    const QStringList now = pagesOf(QStringLiteral("doc"));
    ASSERT_EQ(now.size(), 6);
    EXPECT_EQ(now[4], old[2]);
    // The new page 3 is the left, dark part.
    pixGetPixel(pageImage(QStringLiteral("doc"), 3).pix(), 50, 10, &v);
    EXPECT_LT(v, 64u);
}

TEST_F(FakeRuns, OddWidthSplitIsClippedAtTheEdge)
{
    source->pages = {fakePage(201, 30, 8, 200)};
    runner.options.chkSplitPage = true;
    runner.DocumentID = QStringLiteral("odd");
    ASSERT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
    // near(99.5) = 100 both times: the left part is 100 wide; the right starts at
    // near(101.5) = 102 and its 100 columns are cut to the 99 left in the page.
    EXPECT_EQ(pageImage(QStringLiteral("odd"), 1).width(), 100);
    EXPECT_EQ(pageImage(QStringLiteral("odd"), 2).width(), 99);
}

TEST_F(FakeRuns, PageWhoseProcessingFailsIsStoredAsScanned)
{
    // A spread three pixels wide cannot be cut into two pages; the page is
    // kept as the scanner gave it and the run goes on with the next one.
    source->pages = {fakePage(3, 30, 8, 200), halves(200, 30, 0, 255)};
    runner.options.chkSplitPage = true;
    runner.DocumentID = QStringLiteral("narrow");
    ASSERT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
    ASSERT_EQ(pagesOf(QStringLiteral("narrow")).size(), 3);
    EXPECT_EQ(pageImage(QStringLiteral("narrow"), 1).width(), 3);
    EXPECT_EQ(pageImage(QStringLiteral("narrow"), 2).width(), 99);
    EXPECT_EQ(pageImage(QStringLiteral("narrow"), 3).width(), 99);
    // The processing failure shows no box; it only reaches the log.
    EXPECT_TRUE(boxes->shown.isEmpty());
    QString log;
    // Every file in the log folder is read, so the check does not depend on the log file's name.
    for (const QString& f : QDir(logFolder()).entryList(QDir::Files)) log += readText(logFolder() + u'/' + f);
    EXPECT_TRUE(log.contains(QStringLiteral("TwainPRO1_PostScan-Err:"))) << log.toStdString();
}

TEST_F(FakeRuns, FailedAdditionDeletesItsPageFile)
{
    // With no page selected the insert position is 0, before which AddPage cannot insert.
    makeDocument(QStringLiteral("doc"), 1);
    screen.LoadImage(QStringLiteral("doc"), 1);
    screen.selected = 0;
    source->pages = {fakePage(60, 40, 8, 200)};
    boxes->answers = {MsgAnswer::Ok};
    runner.InsertPageFromScan(ScannerKindPingBan);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("插入页【1】失败！"));
    // Still one file: the scanned page file was deleted when the insert failed, and the page list
    // keeps its one page.
    EXPECT_EQ(filesIn(QStringLiteral("doc")), 1);
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), 1);
    EXPECT_EQ(screen.pageEvents, 1);
}

TEST_F(FakeRuns, UnusableDocumentNameMakesNoFolder)
{
    source->pages = {fakePage(60, 40, 8, 200)};
    // Empty, parent-directory and nested names are each refused before the scanner is touched.
    for (const char* name : {"", "..", "a/b"}) {
        runner.DocumentID = QString::fromLatin1(name);
        if (!*name) boxes->answers = {MsgAnswer::Ok};  // an empty name is said so
        EXPECT_FALSE(runner.ScanNewDocument(ScannerKindPingBan));
    }
    // The source was never opened and the data root stays empty: no folder was made for any of the
    // three names.
    EXPECT_EQ(source->opened, 0);
    EXPECT_TRUE(QDir(app().RootPath).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(FakeRuns, RunWithoutPagesSavesNothingButTheFolder)
{
    runner.DocumentID = QStringLiteral("none");
    // A failure at the first page with CoverOpen ends the run before any page arrives.
    source->failAtPage = 0;
    source->failure = scanner::ScanStatus::CoverOpen;
    EXPECT_FALSE(runner.ScanNewDocument(ScannerKindPingBan));
    // The document folder exists, but no Doc.dat is written and no new-document event is raised.
    EXPECT_TRUE(QFileInfo(GetDocumentFolder(QStringLiteral("none"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(GetDocDatPath(QStringLiteral("none"))));
    EXPECT_EQ(screen.newDocEvents, 0);
    // No page came: the status says so instead of claiming saved pages.
    EXPECT_EQ(screen.status, QStringLiteral("扫描中止：扫描仪盖板打开。本次没有扫描到页。"));
}

// The page list cannot be written at the end of a run (here a folder stands
// where Doc.dat goes): the operator is told, the run does not report success,
// and the scanned page files stay in the document folder.
TEST_F(FakeRuns, PageListThatCannotBeSavedIsReportedAndNoSuccessIsClaimed)
{
    // Removes any Doc.dat and makes a directory with a child at its path, so the page list cannot
    // be written there; later steps clear it with removeRecursively.
    const auto blockDocDat = [](const QString& doc) {
        QFile::remove(GetDocDatPath(doc));
        QDir().mkpath(GetDocDatPath(doc) + QStringLiteral("/x"));
    };
    for (int i = 0; i < 2; ++i) source->pages.push_back(fakePage(60 + i, 40, 8, 200));
    runner.DocumentID = QStringLiteral("new");
    blockDocDat(QStringLiteral("new"));
    boxes->answers = {MsgAnswer::Ok};
    // The run returns false and raises no new-document event, yet both page files stay on disk.
    EXPECT_FALSE(runner.ScanNewDocument(ScannerKindPingBan));
    EXPECT_EQ(screen.newDocEvents, 0);
    EXPECT_EQ(filesIn(QStringLiteral("new")), 2);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(boxes->shown[0].text.contains(QStringLiteral("Doc.dat")));
    EXPECT_TRUE(boxes->shown[0].text.contains(QStringLiteral("本次扫描的页文件仍在文档文件夹中")));

    boxes->shown.clear();
    // An existing two-page document plus two appended pages gives 4 files, with no append event.
    makeDocument(QStringLiteral("old"), 2);
    screen.LoadImage(QStringLiteral("old"), 1);
    blockDocDat(QStringLiteral("old"));
    // Each step rewinds the source so the two queued pages are read again.
    source->read = 0;
    boxes->answers = {MsgAnswer::Ok};
    runner.AppendPageFromScan(ScannerKindPingBan);
    EXPECT_EQ(screen.appendEvents, 0);
    EXPECT_EQ(filesIn(QStringLiteral("old")), 4);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);

    boxes->shown.clear();
    // blockDocDat removed the real page list, so a Doc.dat listing one page P1 is saved again
    // before the document is loaded.
    QDir(GetDocDatPath(QStringLiteral("old"))).removeRecursively();
    kavo::Document d;
    d.CreateDocument(QStringLiteral("old"));
    d.AddPage(QStringLiteral("P1"));
    ASSERT_TRUE(d.SaveDocument());
    screen.LoadImage(QStringLiteral("old"), 1);
    blockDocDat(QStringLiteral("old"));
    source->read = 0;
    boxes->answers = {MsgAnswer::Ok};
    // The insert run fails the same way: no insert event, one box, and the scan type reset to 0.
    runner.InsertPageFromScan(ScannerKindPingBan);
    EXPECT_EQ(screen.insertEvents, 0);
    EXPECT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(runner.ScaningType, 0);

    // A run that brings no page stored none: the box does not claim any.
    boxes->shown.clear();
    QDir(GetDocDatPath(QStringLiteral("old"))).removeRecursively();
    ASSERT_TRUE(d.SaveDocument());
    screen.LoadImage(QStringLiteral("old"), 1);
    blockDocDat(QStringLiteral("old"));
    source->read = 0;
    // No pages are queued this time, so the box says no page was scanned and the document is
    // unchanged.
    source->pages.clear();
    boxes->answers = {MsgAnswer::Ok};
    runner.AppendPageFromScan(ScannerKindPingBan);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text,
              QStringLiteral("保存文档【old】的页列表（Doc.dat）失败！本次没有扫描到页，文档没有改变。"));
}
