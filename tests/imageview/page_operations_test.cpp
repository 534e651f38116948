// The image work of the page operations on one page and the batch page
// loop, without the page view: areas, canvases, bit-depth tests, and the
// pages a batch run writes, skips and reports.
#include "imageview/page_batch.h"
#include "imageview/page_operations.h"
#include "page_fixture.h"

using namespace kavo;
using namespace kavo::test;
using pageops::PageOperation;
using pageops::PageOutcome;

namespace {

// Each test loads its page into worker, and canvas is passed to every operation as its second
// control. Message boxes are read through the inherited boxes: its queued answers reply to them
// and its shown list records them.
class PageOperations : public PageFixture {
protected:
    imaging::ImageControl worker, canvas;
};

}  // namespace

TEST_F(PageOperations, BindingHoleAreas)
{
    // The expected strips are a sixth of the page side. 2480/6 = 413.33 gives a strip 413 wide,
    // and 3508/6 = 584.67 gives one 585 high. The right strip starts at 2480-413 = 2067 and the
    // bottom one at 3508-585 = 2923. Sides 0 and 7 give an empty rectangle.
    EXPECT_EQ(pageops::blobArea(2480, 3508, 0), QRect(0, 0, 0, 0));
    EXPECT_EQ(pageops::blobArea(2480, 3508, 1), QRect(0, 0, 413, 3508));
    EXPECT_EQ(pageops::blobArea(2480, 3508, 2), QRect(2067, 0, 413, 3508));
    EXPECT_EQ(pageops::blobArea(2480, 3508, 3), QRect(0, 0, 2480, 585));
    EXPECT_EQ(pageops::blobArea(2480, 3508, 4), QRect(0, 2923, 2480, 585));
    EXPECT_EQ(pageops::blobArea(2480, 3508, 7), QRect(0, 0, 0, 0));
    EXPECT_EQ(pageops::blobArea(15, 10, 1).width(), 2);  // 2.5 rounds to the even 2
    EXPECT_EQ(pageops::blobArea(9, 10, 1).width(), 2);   // 1.5 rounds to 2
}

TEST_F(PageOperations, PaperCanvasesAtTheirResolutions)
{
    struct Case {
        double dpi;
        QSize a3, a4;
    };
    // Expected sizes are millimetres times dpi over 25.4, rounded. A4 is 210×297 mm, which at 300
    // dpi is 2480.3×3507.9 and gives 2480×3508. The A3 long side of 420 mm at 600 dpi is 9921.3
    // and gives 9921. Each A3 width equals the A4 height.
    const Case cases[] = {{150, {1754, 2480}, {1240, 1754}},
                          {200, {2339, 3307}, {1654, 2339}},
                          {300, {3508, 4961}, {2480, 3508}},
                          {600, {7016, 9921}, {4961, 7016}}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        ASSERT_TRUE(pageops::paperCanvas(true, c.dpi, c.dpi, w, h));
        EXPECT_EQ(QSize(w, h), c.a3) << c.dpi;
        ASSERT_TRUE(pageops::paperCanvas(false, c.dpi, c.dpi, w, h));
        EXPECT_EQ(QSize(w, h), c.a4) << c.dpi;
    }
    int w = 0, h = 0;
    // The width uses the x resolution and the height the y one. 210 mm at 200 dpi is 1653.5,
    // giving 1654, and 297 mm at 300 dpi gives 3508.
    ASSERT_TRUE(pageops::paperCanvas(false, 200, 300, w, h));  // per axis
    EXPECT_EQ(QSize(w, h), QSize(1654, 3508));
    // At 2000 dpi the A3 long side is about 33071 pixels, and the call must refuse rather than
    // return that size.
    EXPECT_FALSE(pageops::paperCanvas(true, 2000, 2000, w, h));  // beyond 16 bits
}

TEST_F(PageOperations, PadToA4CentresOrRefuses)
{
    struct Case {
        const char* name;
        QSize page;
        int dpi;
        bool fits;
        QSize canvas;
        QPoint at;
    };
    // The offset centres the page on the white canvas. (1654-1600)/2 = 27, and (2339-2300)/2 =
    // 19.5, which is expected as 20. A page wider than A4 at its own dpi (2600 > 2480) is refused
    // and keeps its own size.
    const Case cases[] = {
        {"200 dpi page", {1600, 2300}, 200, true, {1654, 2339}, {27, 20}},
        {"exactly A4", {2480, 3508}, 300, true, {2480, 3508}, {0, 0}},
        {"too large", {2600, 3000}, 300, false, {2600, 3000}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This is cleared each round so that each case sees only its own boxes.
        boxes->shown.clear();
        imaging::Image black = imaging::Image::blank(c.page.width(), c.page.height(), 1, 0);
        black.setResolution(c.dpi, c.dpi);
        worker.sethDIB(black);
        // The refusal shows one box, and its queued Ok answer lets it return with no user present.
        if (!c.fits) boxes->answers = {MsgAnswer::Ok};
        EXPECT_EQ(pageops::PadImageToA4(worker, canvas), c.fits);
        // Size, depth and resolution are checked in both outcomes. A fitted page takes the canvas
        // size, a refused one keeps its own, and neither turns into a deeper image or gets another
        // dpi.
        EXPECT_EQ(worker.PixelWidth(), c.canvas.width());
        EXPECT_EQ(worker.PixelHeight(), c.canvas.height());
        EXPECT_EQ(worker.BitsPerPixel(), 1);
        EXPECT_EQ(worker.DpiX(), c.dpi);
        if (c.fits) {
            EXPECT_TRUE(boxes->shown.isEmpty());
            // The black page's first pixel sits at the offset, and its left and upper neighbours
            // are white, so the page was placed there on a white canvas.
            EXPECT_EQ(worker.PixelColor(c.at.x(), c.at.y()), 0u);
            if (c.at.x() > 0) {
                EXPECT_EQ(worker.PixelColor(c.at.x() - 1, c.at.y()), 0xFFFFFFu);
            }
            if (c.at.y() > 0) {
                EXPECT_EQ(worker.PixelColor(c.at.x(), c.at.y() - 1), 0xFFFFFFu);
            }
        } else {
            ASSERT_EQ(boxes->shown.size(), 1);
            EXPECT_EQ(boxes->shown[0].text, QStringLiteral("当前图像尺寸超过A4，请通过剪切方式来处理！"));
        }
    }
}

TEST_F(PageOperations, BitDepthTestsChooseTheOperation)
{
    const pageops::OperationArgs none;
    // Binding-hole removal takes 1-bit pages only, in both modes.
    worker.sethDIB(page(60, 8));
    EXPECT_EQ(pageops::applyOperation(PageOperation::RemovalBlob, worker, canvas, none, true), PageOutcome::Skipped);
    worker.sethDIB(page(60, 1));
    EXPECT_EQ(pageops::applyOperation(PageOperation::RemovalBlob, worker, canvas, none, true), PageOutcome::Processed);
    // Background removal skips grey pages in batch mode only.
    worker.sethDIB(page(60, 8));
    // The last argument is batch mode: the same 8-bit page is skipped with true and processed with
    // false.
    EXPECT_EQ(pageops::applyOperation(PageOperation::RemoveBWBackground, worker, canvas, none, true),
              PageOutcome::Skipped);
    EXPECT_EQ(pageops::applyOperation(PageOperation::RemoveBWBackground, worker, canvas, none, false),
              PageOutcome::Processed);
    // Grey-level operations on a 1-bit page run and leave it as it was.
    for (PageOperation op : {PageOperation::Brightness, PageOperation::BackgroundColor, PageOperation::BackgroundAuto}) {
        worker.sethDIB(page(60, 1));
        pageops::OperationArgs args;
        args.adjustValue = 40;
        // An adjustValue of 40 would change a grey page, yet the 1-bit page must come back 1 bit
        // with (20,15) still black.
        EXPECT_EQ(pageops::applyOperation(op, worker, canvas, args, true), PageOutcome::Processed);
        EXPECT_EQ(worker.BitsPerPixel(), 1);
        EXPECT_EQ(worker.PixelColor(20, 15), 0u);
    }
    // None of these runs may raise a message box, the skipped ones included.
    EXPECT_TRUE(boxes->shown.isEmpty());
    // To black and white, whatever the depth.
    worker.sethDIB(page(60, 24));
    EXPECT_EQ(pageops::applyOperation(PageOperation::ToBW, worker, canvas, none, true), PageOutcome::Processed);
    EXPECT_EQ(worker.BitsPerPixel(), 1);
    // Failure texts and icons differ per operation: a font-colour failure is shown as information
    // and a deskew failure as critical.
    EXPECT_EQ(pageops::failureLead(PageOperation::AdjustFont), QStringLiteral("调整字体颜色时失败 [错误-"));
    EXPECT_EQ(pageops::failureIcon(PageOperation::AdjustFont), MsgIcon::Information);
    EXPECT_EQ(pageops::failureIcon(PageOperation::Deskew), MsgIcon::Critical);
}

TEST_F(PageOperations, RotationCornersAreWhiteAndTheBackColorComesBack)
{
    for (int depth : {1, 8, 24}) {
        SCOPED_TRACE(depth);
        // The page is all black, so any white pixel afterwards was filled in by the rotation, not
        // copied from the page.
        worker.sethDIB(imaging::Image::blank(200, 100, depth, 0));  // all black
        // A BackColor other than white must not be used for the corners, and the operation must
        // leave it as it found it.
        worker.BackColor = 0xFFC0C0;                                // a viewer's highlight
        pageops::OperationArgs args;
        args.rotate = 1;
        pageops::applyOperation(PageOperation::Rotate, worker, canvas, args, false);
        EXPECT_EQ(worker.PixelColor(0, 0), 0xFFFFFFu);
        EXPECT_EQ(worker.PixelColor(worker.PixelWidth() - 1, worker.PixelHeight() - 1), 0xFFFFFFu);
        EXPECT_EQ(worker.BackColor, 0xFFC0C0u);
    }
}

TEST_F(PageOperations, BatchWritesChosenPagesAndReportsTheFailedOnes)
{
    // Page 2 is 8 bit, page 5 is overwritten with text below, and page 7 is 1 bit. The run over 2,
    // 5 and 7 therefore gives one page of each outcome: skipped by binding-hole removal's 1-bit
    // test, failed to load, and written.
    DocumentPtr d = makeDocumentOf(QStringLiteral("D1"), {page(100, 1), page(100, 8), page(100, 1), page(100, 1),
                                                          page(100, 1), page(100, 1), page(100, 1)});
    const QString damaged = GetPageImagePath(QStringLiteral("D1"), d->GetPage(5));
    writeText(damaged, QStringLiteral("not a page"));
    // The contents and inode of every file are recorded, so any change shows up afterwards, even a
    // rewrite with the same bytes.
    const auto before = folderState(QStringLiteral("D1"));
    QMap<QString, ino_t> inodes;
    for (const QString& f : before.keys()) inodes[f] = inode(GetDocumentFolder(QStringLiteral("D1")) + f);
    QStringList progress;
    // The run gets the control to load pages into, the 1-based page numbers, the operation for
    // each page, a progress callback and the prefix of its log lines.
    const auto report = pageops::runBatch(
        worker, *d, {2, 5, 7},
        [this](imaging::ImageControl& img) {
            return pageops::applyOperation(PageOperation::RemovalBlob, img, canvas, {}, true);
        },
        [&](int i, int n) { progress << QString::number(i) + u'/' + QString::number(n); },
        QStringLiteral("IO_RemovalBlob"));
    // Progress is reported once per chosen page, counting from 1 up to the number chosen, with
    // skipped and failed pages included.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("3/3")}));
    EXPECT_EQ(report.written, 1);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.failed, (QList<int>{5}));
    const auto after = folderState(QStringLiteral("D1"));
    // No file appears or disappears, so the run leaves no temporary file behind.
    EXPECT_EQ(after.keys(), before.keys());
    for (const QString& f : before.keys()) {
        // Only page 7's file gets a new inode, as a file renamed over the old one would. Every
        // other file keeps both its inode and its bytes.
        const bool rewritten = f == d->GetPage(7) + QStringLiteral(".tif");
        EXPECT_EQ(inode(GetDocumentFolder(QStringLiteral("D1")) + f) != inodes[f], rewritten) << f.toStdString();
        if (!rewritten) {
            EXPECT_EQ(after[f], before[f]) << f.toStdString();
        }
    }
    // The failed page is logged under the run's prefix by its 1-based number.
    EXPECT_TRUE(logText().contains(QStringLiteral("IO_RemovalBlob-Err:第5页读取失败")));
    // The failed page numbers are joined with 、 after the given lead, and the line is closed with
    // ].
    EXPECT_EQ(pageops::failedPagesText(QStringLiteral("L[错误-"), {5, 9}),
              QStringLiteral("L[错误-以下页未能处理，页文件保持原样：5、9]"));
}

TEST_F(PageOperations, BatchWriteFailuresLeaveTheOldPages)
{
    // The noisy 400×400 grey page is expected to fail its save under the 20000-byte limit, while
    // the small second page still fits.
    DocumentPtr d = makeDocumentOf(QStringLiteral("D1"), {noisyPage(400, 400, 8), page(100, 8)});
    const auto before = folderState(QStringLiteral("D1"));
    pageops::BatchReport report;
    {
        // The limit lives only in this block, so the checks below read the files without it. The
        // fixture ignores SIGXFSZ, so an oversized write fails instead of ending the process.
        FileSizeLimit limit(20000);
        report = pageops::runBatch(
            worker, *d, {1, 2},
            [this](imaging::ImageControl& img) {
                return pageops::applyOperation(PageOperation::Despeckle, img, canvas, {}, true);
            },
            nullptr, QStringLiteral("IO_Despeckle"));
    }
    // Page 1 is reported failed while page 2 is written, so one failed save does not stop the run.
    EXPECT_EQ(report.failed, (QList<int>{1}));
    EXPECT_EQ(report.written, 1);
    const auto after = folderState(QStringLiteral("D1"));
    // The old page 1 file is byte for byte the same, and the folder holds as many files as before.
    // The partly written file therefore neither replaced it nor stayed behind.
    EXPECT_EQ(after.value(d->GetPage(1) + QStringLiteral(".tif")), before.value(d->GetPage(1) + QStringLiteral(".tif")));
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(logText().contains(QStringLiteral("IO_Despeckle-Err:第1页保存失败")));
}
