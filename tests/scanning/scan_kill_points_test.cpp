// Scan runs ended by a kill at every file-system change in turn (a child
// process ends itself there, as kill -9 or a power cut would, half of a write
// on disk), the page work done on the session's worker threads. Opened again
// as the scan screen opens a document, with the offer of the run's pages
// taken: every scanned page whose file was written whole is listed, in scan
// order where the run put it, once; no page is listed without a whole file;
// a scan run afterwards adds its pages after them.
#include "../../bench/sample_pages.h"
#include "runner_fixture.h"
#include "support/crash_points.h"
#include "support/listed_pages.h"
#include "support/real_boxes.h"

#include "platform/fs/atomic_file.h"
#include "platform/imaging/image_file.h"
#include "scanning/scan_view.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <map>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace {

// A sample page at a quarter of its size, as a scanner at 75 dpi gives it;
// made once for each seed.
imaging::Image scannedPage(unsigned seed, bool colour)
{
    static std::map<std::pair<unsigned, bool>, imaging::Image> made;
    imaging::Image& page = made[{seed, colour}];
    if (page.isNull()) {
        imaging::PixPtr full = colour ? bench::colourPage(seed) : bench::greyPage(seed);
        imaging::PixPtr small = imaging::adopt(pixScale(full.get(), 0.25f, 0.25f));
        pixSetResolution(small.get(), 75, 75);
        page = imaging::Image(std::move(small));
    }
    return page;
}

struct Case {
    const char* what;
    int oldPages;      // pages of the document before the run
    int kind;          // 1 new document, 2 append, 3 insert before page 2
    int sheets;        // sheets in the feeder
    bool split;        // A3 spreads split in two
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ScanKillPoints : public RunnerFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        source = backend->add(QStringLiteral("fake"));
        screen.labels[0] = QStringLiteral("fake");
        runner.options.chkAutoDeskew = true;  // the worker threads turn each page
    }
    const QString doc = QStringLiteral("D1213000001");

    // The document folder as it was before the run: `pages` listed pages.
    QList<Content> makeDocument(int pages)
    {
        QDir(app().RootPath).removeRecursively();
        QDir().mkpath(GetDocumentFolder(doc));
        if (pages == 0) return {};
        Document d;
        d.CreateDocument(doc);
        QList<Content> contents;
        for (int i = 0; i < pages; ++i) {
            const QString name = QStringLiteral("P1213%1").arg(100 + i);
            const QString file = GetPageImagePath(doc, name);
            // Saved once, as a page file the program wrote, then copied.
            static std::map<int, QByteArray> saved;
            QByteArray& bytes = saved[i];
            if (bytes.isEmpty()) {
                imaging::SaveSettings s;
                s.fileName = file;
                s.tiffCompression = imaging::SaveCode::TiffJpeg;
                EXPECT_EQ(imaging::saveImageFile(scannedPage(20 + i, true), s), 0);
                QFile f(file);
                EXPECT_TRUE(f.open(QIODevice::ReadOnly));
                bytes = f.readAll();
            } else {
                QFile f(file);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
            }
            d.AddPage(name);
            contents << contentOf(file);
        }
        EXPECT_TRUE(d.SaveDocument());
        return contents;
    }
    // The run of the case, as the scan screen starts it.
    bool run(const Case& c)
    {
        runner.options.chkSplitPage = c.split;
        if (c.kind == 1) {
            runner.DocumentID = doc;
            return runner.ScanNewDocument(ScannerKindPingBan);
        }
        screen.LoadImage(doc, c.kind == 3 ? 2 : 1);
        if (c.kind == 2) runner.AppendPageFromScan(ScannerKindPingBan);
        else runner.InsertPageFromScan(ScannerKindPingBan);
        return true;
    }
    void feed(int sheets, unsigned firstSeed)
    {
        source->pages.clear();
        source->read = 0;
        for (int i = 0; i < sheets; ++i) source->pages.push_back(scannedPage(firstSeed + i, i % 2 == 0));
    }
    // The listed pages' contents, and what is wrong with the list.
    QList<Content> listed(QStringList& faults) const
    {
        QList<Content> out;
        if (!QFileInfo::exists(GetDocDatPath(doc))) return out;
        Document d;
        if (!d.LoadPageList(doc, false)) {
            faults << QStringLiteral("the page list does not load");
            return out;
        }
        for (int i = 1; i <= d.PageCount(); ++i) {
            const Content c = contentOf(GetPageImagePath(doc, d.GetPage(i)));
            if (c.isEmpty()) faults << QStringLiteral("page %1 (%2) is listed without a whole file").arg(i).arg(d.GetPage(i));
            out << c;
        }
        return out;
    }
    // The contents of the whole page files in the folder under a page's name.
    QList<Content> wholeFiles() const
    {
        QList<Content> out;
        for (const QString& f : QDir(GetDocumentFolder(doc)).entryList({QStringLiteral("P*.tif")}, QDir::Files)) {
            if (isAtomicTemporary(f)) continue;
            const Content c = contentOf(GetDocumentFolder(doc) + f);
            if (!c.isEmpty()) out << c;
        }
        return out;
    }

    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source;
    scanner::ScannerSession session{backend};
    ScanRunner runner{screen, session};
};

// The document holding the first `n` pages of the run where the run puts them.
QList<Content> expectedWith(const Case& c, const QList<Content>& old, const QList<Content>& scanned, int n)
{
    QList<Content> out = old;
    const int at = c.kind == 3 ? 1 : int(old.size());
    for (int i = 0; i < n; ++i) out.insert(at + i, scanned[i]);
    return out;
}

TEST_P(ScanKillPoints, NoScannedPageIsLostOrListedTwiceAndTheNextRunAppends)
{
    const Case& c = GetParam();

    // The intended result: the run to its end.
    QList<Content> old = makeDocument(c.oldPages);
    feed(c.sheets, 1);
    const crash::ChildEnd whole = crash::runKilledAt(-1, [&] { return run(c); });
    ASSERT_TRUE(whole.succeeded);
    QStringList faults;
    const QList<Content> after = listed(faults);
    ASSERT_TRUE(faults.isEmpty()) << faults.join(u';').toStdString();
    ASSERT_EQ(after.size(), c.oldPages + c.sheets * (c.split ? 2 : 1));
    QList<Content> scanned;  // the run's pages, in scan order
    for (int i = 0; i < after.size(); ++i)
        if (!old.contains(after[i])) scanned << after[i];
    ASSERT_EQ(expectedWith(c, old, scanned, int(scanned.size())), after);

    QSet<QByteArray> triedNext;  // the states a next run started from
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        old = makeDocument(c.oldPages);
        feed(c.sheets, 1);
        const crash::ChildEnd end = crash::runKilledAt(killAt, [&] { return run(c); }, true);
        ASSERT_FALSE(end.crashed);
        ASSERT_TRUE(end.killed || end.succeeded);

        // The operator opens the document and takes back what is offered.
        {
            RealBoxes boxes;
            boxes.press(QMessageBox::Yes);
            ScanView view(nullptr, backend);
            view.LoadImage(doc);
            boxes.dropQueued();
            EXPECT_LE(boxes.shown.size(), 1);
            view.LoadImage(doc);  // offered once only
            EXPECT_LE(boxes.shown.size(), 1);
        }
        faults.clear();
        const QList<Content> now = listed(faults);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u';').toStdString();
        int n = 0;
        while (n <= scanned.size() && expectedWith(c, old, scanned, n) != now) ++n;
        EXPECT_LE(n, scanned.size()) << "the list holds neither the old pages nor them and scanned pages in scan order";
        for (const Content& f : wholeFiles())
            EXPECT_TRUE(now.contains(f) || !scanned.contains(f)) << "a scanned page written whole is not listed";

        // The next run adds its pages after these (in a child too: the
        // session's worker threads are not to exist in this process), tried
        // once from each state a kill leaves: many kills leave the same. Its
        // pages are stored as they come: the turn of each is not what it tests.
        QByteArray state;
        for (const Content& p : now) state += p.toHex() + ',';
        state += '|' + filesState(GetDocumentFolder(doc));
        if (triedNext.contains(state)) {
            if (HasFailure() || !end.killed) break;
            continue;
        }
        triedNext.insert(state);
        feed(2, 40);
        const bool shown = !now.isEmpty();
        EXPECT_TRUE(crash::runKilledAt(-1, [&] {
                        runner.options.chkAutoDeskew = false;
                        if (!shown) {
                            runner.DocumentID = doc;
                            return runner.ScanNewDocument(ScannerKindPingBan);
                        }
                        screen.LoadImage(doc, 1);
                        runner.AppendPageFromScan(ScannerKindPingBan);
                        return true;
                    }).succeeded);
        faults.clear();
        const QList<Content> next = listed(faults);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u';').toStdString();
        ASSERT_EQ(next.size(), now.size() + 2);
        EXPECT_EQ(next.mid(0, now.size()), now);
        for (const Content& p : next.mid(now.size())) EXPECT_FALSE(scanned.contains(p) || old.contains(p));
        EXPECT_TRUE(QDir(GetDocumentFolder(doc)).entryList({QStringLiteral("Doc.scan.*")}, QDir::Files).isEmpty());
        if (HasFailure() || !end.killed) break;
    }
}

const Case kCases[] = {
    {"new document of three sheets", 0, 1, 3, false},
    {"three sheets appended", 2, 2, 3, false},
    {"two spreads split and inserted before page 2", 3, 3, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Runs, ScanKillPoints, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(uchar(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
