// Scan runs with processing on (blank test, quarter turn, border, deskew,
// split): the image work is done on the session's worker threads while the
// pages before are stored. Each stored page is compared with what the page
// handler makes of the fed sheet on its own, step by step with the image
// control; the names, the order and the screen's events are checked too.
#include "runner_fixture.h"
#include "scanned_sheets.h"

#include "foundation/images/image_process.h"
#include "platform/imaging/cleanup/cleanup.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <new>

using namespace kavo;
using namespace kavo::test;
using scanner::ScannerSession;

namespace {

int nearInt(double x) { return int(std::nearbyint(x)); }

// The page handler's steps on one delivered page, one after the other with
// the image control: the parts to store, none for a sheet the blank test drops.
std::vector<imaging::Image> handlerSteps(const imaging::Image& page, const ScanPageOptions& o, bool blankTest)
{
    imaging::ImageControl view, crop;
    view.setUndoEnabled(false);
    crop.setUndoEnabled(false);
    view.sethDIB(page);
    if (blankTest) {
        crop.sethDIB(view.CopyDIB());
        if (IsBlankPage(crop)) return {};
    }
    if (o.chkLeft90) view.RotateBy(90);
    if (o.chkBackClear) view.RemoveBlackBorder(0.3f, 1);
    if (o.chkAutoDeskew) view.StraightenImage(0);
    if (!o.chkSplitPage) return {view.CopyDIB()};
    const int w = view.PixelWidth(), h = view.PixelHeight();
    crop.sethDIB(view.CopyDIB());
    crop.CropRect(0, 0, nearInt(w / 2.0 - 1), h);
    view.CropRect(nearInt(w / 2.0 + 1), 0, nearInt(w / 2.0 - 1), h);
    return {crop.CopyDIB(), view.CopyDIB()};
}

bool samePixels(const imaging::Image& a, const imaging::Image& b)
{
    if (a.isNull() || b.isNull()) return false;
    l_int32 same = 0;
    pixEqual(a.pix(), b.pix(), &same);
    return same != 0;
}

bool pixelDark(const imaging::Image& img, int x, int y)
{
    imaging::PixPtr grey = imaging::adopt(pixConvertTo8(img.pix(), 0));
    l_uint32 v = 255;
    pixGetPixel(grey.get(), x, y, &v);
    return v < 100;
}

double skewOf(const imaging::Image& img)
{
    const auto skew = imaging::cleanup::MeasureSkew(img.pix());
    return skew ? skew->angle : 0;
}

class ProcessedRuns : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        source = backend->add(QStringLiteral("fake"));
        screen.labels[0] = screen.labels[1] = QStringLiteral("fake");
        // Whether the session's worker threads do the image work of this run.
        screen.onShown = [this] { preparedByWorkers = preparedByWorkers && bool(session.PreparePage); };
    }
    // The page files a sheet gives when the handler makes them itself, saved
    // as the run saves its pages and read back.
    std::vector<imaging::Image> expectedFiles(const imaging::Image& sheet, const ScanPageOptions& o, bool blankTest)
    {
        std::vector<imaging::Image> files;
        for (imaging::Image& part : handlerSteps(sheet, o, blankTest)) {
            const QString file = path(QStringLiteral("expected/%1.tif").arg(++expectedCount));
            imaging::ImageControl c;
            c.sethDIB(std::move(part));
            EXPECT_TRUE(SaveImageEx(c, file, true, false));
            c.setImageFile(file);
            files.push_back(c.Picture());
        }
        return files;
    }
    // The stored pages of doc, checked against the expected files: the same
    // pixels, in the same order, named in the order they were stored.
    void expectStored(const QString& doc, const std::vector<imaging::Image>& expected)
    {
        const QStringList names = pagesOf(doc);
        ASSERT_EQ(names.size(), int(expected.size()));
        EXPECT_EQ(filesIn(doc), int(expected.size()));
        const QString time = clockTime.toString(QStringLiteral("MMddHHmmss"));
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            EXPECT_EQ(names[i].mid(1, 10), time);
            if (i > 0) { EXPECT_EQ(names[i].mid(11).toInt(), names[i - 1].mid(11).toInt() + 1); }
            EXPECT_TRUE(samePixels(pageImage(doc, i + 1), expected[size_t(i)])) << "page " << i + 1;
        }
    }

    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source;
    ScannerSession session{backend};
    ScanRunner runner{screen, session};
    bool preparedByWorkers = true;
    int expectedCount = 0;
};

}  // namespace

// Pages processed on the worker threads come out as the handler makes them
// doing every step itself.
TEST_F(ProcessedRuns, PagesProcessedOnWorkerThreadsComeOutAsTheHandlerMakesThem)
{
    struct Case {
        const char* what;
        int depth;
        int kind;
        ScanPageOptions options;
    } cases[] = {
        {"colour, high-speed scanner: blank test, border, deskew", 32, ScannerKindGaoSu,
         {false, true, false, true, true, false}},
        {"grey, flatbed: A4 landscape, border, deskew, split", 8, ScannerKindPingBan,
         {false, true, true, true, true, true}},
        {"grey, high-speed scanner: blank test and split only", 8, ScannerKindGaoSu,
         {false, true, false, false, false, true}},
        {"colour, nothing to do but store", 32, ScannerKindGaoSu, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString doc = QStringLiteral("doc%1").arg(++n);
        source->pages = {scannedSheet(1, c.depth), scannedSheet(2, c.depth), scannedSheet(3, c.depth, true),
                         scannedSheet(4, c.depth), scannedSheet(5, c.depth)};
        source->read = 0;
        ScannerKind = c.kind;
        runner.options = c.options;
        const bool blankTest = c.kind == ScannerKindGaoSu && c.options.chkDeleteBlankPage;
        std::vector<imaging::Image> expected;
        QStringList calls;
        for (const imaging::Image& sheet : source->pages) {
            calls << QStringLiteral("shown");
            for (imaging::Image& file : expectedFiles(sheet, c.options, blankTest)) {
                expected.push_back(std::move(file));
                calls << QStringLiteral("page");
            }
        }
        if (blankTest) { ASSERT_EQ(calls.count(QStringLiteral("page")), c.options.chkSplitPage ? 8 : 4); }
        if (c.options.chkBackClear) {
            // The steps do change the sheets: the lid's edge is gone, the skew too.
            EXPECT_TRUE(pixelDark(source->pages[0], 10, 1000));
            EXPECT_FALSE(pixelDark(expected[0], 10, c.options.chkLeft90 ? 600 : 1000));
            EXPECT_GT(std::fabs(skewOf(source->pages[0])), 0.5);
            EXPECT_LT(std::fabs(skewOf(expected[0])), 0.1);
        }

        screen.calls.clear();
        runner.DocumentID = doc;
        ASSERT_TRUE(runner.ScanNewDocument(c.kind));
        expectStored(doc, expected);
        EXPECT_EQ(screen.calls, calls);
        EXPECT_EQ(screen.newDocEvents, n);
        EXPECT_TRUE(preparedByWorkers);
        EXPECT_TRUE(boxes->shown.isEmpty());
    }
}

// A scanner error in the middle of a run with processing on keeps
// every page stored before it, processed, listed in Doc.dat.
TEST_F(ProcessedRuns, AnErrorMidRunKeepsEveryProcessedPageBeforeIt)
{
    ScanPageOptions o;
    o.chkDeleteBlankPage = o.chkBackClear = o.chkAutoDeskew = true;
    for (unsigned i = 1; i <= 6; ++i) source->pages.push_back(scannedSheet(i, 32));
    source->failAtPage = 3;
    ScannerKind = ScannerKindGaoSu;
    runner.options = o;
    std::vector<imaging::Image> expected;
    for (int i = 0; i < 3; ++i)
        for (imaging::Image& file : expectedFiles(source->pages[size_t(i)], o, true)) expected.push_back(std::move(file));

    runner.DocumentID = QStringLiteral("jam");
    ASSERT_TRUE(runner.ScanNewDocument(ScannerKindGaoSu));
    expectStored(QStringLiteral("jam"), expected);
    EXPECT_EQ(screen.status, QStringLiteral("扫描中止：扫描仪卡纸。已扫描的页已保存。"));
    EXPECT_EQ(screen.newDocEvents, 1);
    EXPECT_EQ(screen.pageEvents, 3);
    EXPECT_TRUE(preparedByWorkers);
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_TRUE(QDir(GetDocumentFolder(QStringLiteral("jam")))
                    .entryList({QStringLiteral("*Doc.scan*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// The image work of a page fails on its worker thread (here: the first page
// prepared, as out of memory would): the page is prepared again on the
// window thread and stored with the others, none lost.
TEST_F(ProcessedRuns, APageWhosePreparationFailsIsPreparedAgainAndStored)
{
    ScanPageOptions o;
    o.chkBackClear = o.chkAutoDeskew = true;
    for (unsigned i = 1; i <= 3; ++i) source->pages.push_back(scannedSheet(i, 32));
    ScannerKind = ScannerKindGaoSu;
    runner.options = o;
    std::vector<imaging::Image> expected;
    for (const imaging::Image& sheet : source->pages)
        for (imaging::Image& file : expectedFiles(sheet, o, false)) expected.push_back(std::move(file));
    std::atomic<int> calls{0};
    detail::setPreparationHook([&] {
        if (calls++ == 0) throw std::bad_alloc();
    });

    runner.DocumentID = QStringLiteral("retry");
    const bool ran = runner.ScanNewDocument(ScannerKindGaoSu);
    detail::setPreparationHook(nullptr);
    ASSERT_TRUE(ran);
    expectStored(QStringLiteral("retry"), expected);
    EXPECT_EQ(screen.pageEvents, 3);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// A black-and-white sheet in the middle of a processed run is refused
// once and ends the run; the pages before it are stored as processed, none
// after it, although they were read and prepared meanwhile.
TEST_F(ProcessedRuns, ABlackAndWhiteSheetEndsTheRunAfterThePagesBeforeIt)
{
    ScanPageOptions o;
    o.chkBackClear = o.chkAutoDeskew = true;
    source->pages = {scannedSheet(1, 8), scannedSheet(2, 8), fakePage(400, 600, 1, 150), scannedSheet(4, 8),
                     scannedSheet(5, 8)};
    runner.options = o;
    std::vector<imaging::Image> expected;
    for (int i = 0; i < 2; ++i)
        for (imaging::Image& file : expectedFiles(source->pages[size_t(i)], o, false)) expected.push_back(std::move(file));
    boxes->answers.push_back(MsgAnswer::Ok);

    runner.DocumentID = QStringLiteral("bw");
    ASSERT_TRUE(runner.ScanNewDocument(ScannerKindPingBan));
    expectStored(QStringLiteral("bw"), expected);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("扫描出来的图像是黑白图像！因此保存失败！"));
    EXPECT_EQ(screen.calls, (QStringList{QStringLiteral("shown"), QStringLiteral("page"), QStringLiteral("shown"),
                                         QStringLiteral("page"), QStringLiteral("shown")}));
    EXPECT_TRUE(preparedByWorkers);
}
