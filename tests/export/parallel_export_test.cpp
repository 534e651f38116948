// The export with its page work on four threads: a document of 40 pages of
// every kind, each page told apart by its resolution, comes out in page
// order in every output form, byte for byte as with one thread; the list
// lines keep their order; a page that cannot be read stops its document
// with no later page written; the stop button and the close box end the run
// where they did.
#include "export/batch_export.h"
#include "export/document_export.h"
#include "export/naming.h"
#include "export/page_pool.h"
#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/numbers.h"
#include "foundation/core/paths.h"
#include "foundation/core/settings.h"
#include "foundation/database/database.h"
#include "output_readers.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_save.h"
#include "support/temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kavo::orvend {
namespace {

// Forty pages against six held in memory, so readers run past the read-ahead window; page i gets
// resolution 101 to 140, which lets every reader check tell pages apart.
constexpr int kPages = 40;
constexpr int kBaseDpi = 100;  // page i has the horizontal resolution 100 + i
// The expected list lines are compared exactly: kStarted follows "档案：<batch>" when a batch begins,
// kMarked follows the documents of a batch that completed, and kNone closes a run once no scanned
// batch is left.
const QString kStarted = QStringLiteral("开始导出...");
const QString kNone = QStringLiteral(" 没有扫描完成的档案！");
const QString kMarked = QStringLiteral("档案导出成果成功！");

class ParallelExport : public kavo::test::TempProgramFolder {
protected:
    // The output folder and database connection are required before any test body runs; four page
    // workers and a six-page window apply to every test unless a test changes them.
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().title = kOrvendTitle;
        out = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(CheckConnection());
        setPageWorkerCount(4);
        // Fewer pages ahead than the document has, so the window is reached.
        ASSERT_TRUE(WriteINI(app().IniPath, QStringLiteral("Setting"), QStringLiteral("PagesInMemory"), QStringLiteral("6")));
    }
    // Undoes SetUp in reverse: worker count back to 0, then the connection is closed, then the
    // temporary program folder is removed.
    void TearDown() override
    {
        setPageWorkerCount(0);
        CloseConnection();
        TempProgramFolder::TearDown();
    }

    // A document of scanned page files (G4 for 1-bit pages, JPEG in TIFF for
    // grey and colour ones): colour, grey and 1-bit in turn.
    void addDocument(const QString& batch, const QString& doc, int pages)
    {
        const QString folder = path(QStringLiteral("Batchs/")) + batch + u'/' + doc;
        ASSERT_TRUE(QDir().mkpath(folder));
        QString list;
        for (int i = 1; i <= pages; ++i) {
            // Kinds cycle with i: i=1 gives 24 bits, i=2 gives 8, i=3 gives 1, i=4 gives 24 again,
            // so 40 pages cover each kind thirteen or fourteen times.
            const int bpp = i % 3 == 1 ? 24 : i % 3 == 2 ? 8 : 1;
            imaging::Image img = imaging::Image::blank(120, 90, bpp, kSystemWindowColor);
            PIX* pix = img.edit();
            // The drawn block starts at x=10+i, so the pixels differ from page to page as well as
            // the resolution.
            for (int y = 10; y < 60; ++y)
                for (int x = 10 + i; x < 100; ++x)
                    pixSetPixel(pix, x, y, bpp == 1 ? (x + y) % 2 : bpp == 8 ? (x * 2 + i) % 256 : 0x20406000u + l_uint32(i) * 0x01020300u);
            // Only the horizontal resolution carries the page number; the vertical one is 150 on
            // every page.
            img.setResolution(kBaseDpi + i, 150);
            // Zero-padded to three digits, e.g. i=7 gives P007, so names sort in page order.
            const QString name = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
            imaging::SaveSettings s;
            s.fileName = folder + u'/' + name + QStringLiteral(".tif");
            s.format = bpp == 1 ? imaging::SaveCode::FormatTiffBitonal : imaging::SaveCode::FormatTiffColor;
            s.tiffCompression = bpp == 1 ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffJpeg;
            ASSERT_EQ(imaging::saveImageFile(img, s), 0);
            // Doc.dat lists each name followed by '$', e.g. "P001$P002$P003$", in page order.
            list += name + u'$';
        }
        ASSERT_TRUE(writeText(folder + QStringLiteral("/Doc.dat"), list));
    }
    void addBatch(const QString& id, const QString& created)
    {
        // Each batch starts scanned; the stop test gives A the earlier date and expects A to be
        // exported first.
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                       {id, kStateScanned, created});
    }
    QString state(const QString& id)
    {
        RecordSet rs;
        EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT BatchState FROM T_BatchInfo WHERE BatchID=?"), {id}));
        // An empty string means no row for that batch.
        return rs.isEmpty() ? QString() : rs[0].text(QStringLiteral("BatchState"));
    }

    ExportOptions options(int format, bool multi) const
    {
        ExportOptions o;
        o.SavePath = out + u'/';
        o.SaveFileType = format;
        o.IsMutiPage = multi;
        // With the "-" separators and three digits, rule 3 gives one file per document such as
        // B-D01.tif, and rule 4 gives one file per page such as B-D01-001.tif.
        o.renameRule = allNamingRules()[multi ? 3 : 4];
        o.ReNameSp1 = o.ReNameSp2 = QStringLiteral("-");
        o.digitsText = QStringLiteral("3");
        return o;
    }

    // Lines are collected in the order addLine is called; onLine sees each one as it arrives, so a
    // test can react in the middle of the run.
    QStringList run(const ExportOptions& o, std::function<void(const QString&)> onLine = {},
                    std::function<bool()> closing = {})
    {
        QStringList lines;
        imaging::ImageControl control;
        BatchExportRun r(o, control);
        // The run reads the fixture's stop flag by pointer, so setting stop from onLine takes
        // effect while the run is still going.
        r.stopRequested = &stop;
        r.closing = std::move(closing);
        // The bool argument is ignored; only the text and order of lines are checked.
        r.addLine = [&](const QString& line, bool) {
            lines << line;
            if (onLine) onLine(line);
        };
        r.run();
        return lines;
    }
    // Resets every batch in the table to scanned, not one by ID, and empties the output folder, so
    // each case and the one-thread rerun start from the same state.
    void again()
    {
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }

    // Every output file by name with its content.
    std::map<QString, QByteArray> outputs() const
    {
        // Keyed by file name, so two maps compare equal only when the same names hold identical
        // bytes.
        std::map<QString, QByteArray> files;
        for (const QFileInfo& fi : QDir(out).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            QFile f(fi.filePath());
            f.open(QIODevice::ReadOnly);
            files[fi.fileName()] = f.readAll();
        }
        return files;
    }
    QStringList names() const { return QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString outFile(const QString& name) const { return out + u'/' + name; }
    // For example, pageFile("B-D01-", 7, "tif") gives "B-D01-007.tif".
    static QString pageFile(const QString& base, int i, const char* ext)
    {
        return base + QStringLiteral("%1.").arg(i, 3, 10, QLatin1Char('0')) + QLatin1String(ext);
    }

    QString out;
    bool stop = false;
};

TEST_F(ParallelExport, PagesComeOutInOrderInEveryFormAsWithOneThread)
{
    // D02 has three pages so that, per page, the folder holds 40 + 3 files.
    addBatch(QStringLiteral("B"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("B"), QStringLiteral("D01"), kPages);
    addDocument(QStringLiteral("B"), QStringLiteral("D02"), 3);
    struct Case {
        int format;
        bool multi;
        int compressionType;
    } cases[] = {{kSaveTif, false, 0}, {kSaveJpg, false, 0}, {kSavePdf, false, 0}, {kSaveTif, true, 0},
                 {kSavePdf, true, 0},  {kSaveJpg, true, 0},  {kSaveTif, true, 1},  {kSaveJpg, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << (c.multi ? " multi" : " per page") << " compression "
                                        << c.compressionType);
        ExportOptions o = options(c.format, c.multi);
        o.CompressionType = c.compressionType;
        again();
        const QStringList lines = run(o);
        // Both documents succeed, the batch is marked, and a blank line separates it from the next
        // pass, which finds no scanned batch.
        EXPECT_EQ(lines, (QStringList{QStringLiteral("档案：B") + kStarted, QStringLiteral("D01 导出成功！"),
                                      QStringLiteral("D02 导出成功！"), kMarked, QStringLiteral(" "), kNone}));
        // Kept to compare with the one-thread output further down.
        const std::map<QString, QByteArray> four = outputs();

        // Page order, read back from each form.
        if (c.multi) {
            // One file per document in JPG format is a PDF, named so.
            const QString ext = c.format == kSaveTif ? QStringLiteral(".tif") : QStringLiteral(".pdf");
            // A multi-page JPG export is expected as a .pdf, so the extension follows the format
            // only for TIFF.
            ASSERT_EQ(names(), (QStringList{QStringLiteral("B-D01") + ext, QStringLiteral("B-D02") + ext}));
            const QString file = outFile(names()[0]);
            if (c.format == kSaveTif) {
                const QList<test::TiffPage> pages = test::readTiff(file);
                ASSERT_EQ(pages.size(), kPages);
                // Page i must carry resolution 100 + i, so any reordering by the workers fails
                // here.
                for (int i = 1; i <= kPages; ++i) EXPECT_EQ(pages[i - 1].xResolution, kBaseDpi + i) << i;
            } else {
                const test::PdfInfo pdf = test::readPdf(file);
                EXPECT_TRUE(pdf.valid);
                ASSERT_EQ(pdf.images.size(), kPages);
                for (int i = 1; i <= kPages; ++i) EXPECT_EQ(pdf.images[i - 1].xPpi, kBaseDpi + i) << i;
            }
        } else {
            // Forty files for D01 and three for D02.
            ASSERT_EQ(names().size(), kPages + 3);
            const char* ext = c.format == kSaveTif ? "tif" : c.format == kSaveJpg ? "jpg" : "pdf";
            for (int i = 1; i <= kPages; ++i) {
                const QString file = outFile(pageFile(QStringLiteral("B-D01-"), i, ext));
                if (c.format == kSaveTif) {
                    const QList<test::TiffPage> pages = test::readTiff(file);
                    ASSERT_EQ(pages.size(), 1) << i;
                    EXPECT_EQ(pages[0].xResolution, kBaseDpi + i) << i;
                } else if (c.format == kSaveJpg) {
                    const test::JpegInfo jpeg = test::readJpeg(file);
                    ASSERT_TRUE(jpeg.valid) << i;
                    EXPECT_EQ(jpeg.xDensity, kBaseDpi + i) << i;
                } else {
                    const test::PdfInfo pdf = test::readPdf(file);
                    ASSERT_EQ(pdf.images.size(), 1) << i;
                    EXPECT_EQ(pdf.images[0].xPpi, kBaseDpi + i) << i;
                }
            }
        }

        // The same files, byte for byte, with one thread.
        setPageWorkerCount(1);
        again();
        run(o);
        setPageWorkerCount(4);
        EXPECT_TRUE(outputs() == four);
    }
}

TEST_F(ParallelExport, UnreadablePageEndsItsDocumentWithNoLaterPageWritten)
{
    addBatch(QStringLiteral("B"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("B"), QStringLiteral("D01"), kPages);
    // Page 17 is replaced by a short file that cannot be read as an image.
    ASSERT_TRUE(writeText(path(QStringLiteral("Batchs/B/D01/P017.tif")), QStringLiteral("II*\0damaged")));
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "one file" : "per page");
        again();
        // The log is removed first, so the later contains() check only finds lines from this run.
        QFile::remove(dailyLogPath());
        const QStringList lines = run(options(kSavePdf, multi));
        // No kMarked line and the state stays scanned: a failed document keeps the batch from
        // being marked.
        EXPECT_EQ(lines, (QStringList{QStringLiteral("档案：B") + kStarted, QStringLiteral("D01 导出失败！"),
                                      QStringLiteral("D01 原因：第17页：文件【P017.tif】的第1页无法读取：图像文件已损坏或不完整"),
                                      QStringLiteral(" "), kNone}));
        EXPECT_EQ(state(QStringLiteral("B")), kStateScanned);
        QStringList expected;
        // Per page, pages 1 to 16 are written and nothing from 17 on, even though workers may have
        // read later pages; a single file per document leaves no file at all.
        if (!multi)
            for (int i = 1; i < 17; ++i) expected << pageFile(QStringLiteral("B-D01-"), i, "pdf");
        EXPECT_EQ(names(), expected);
        EXPECT_TRUE(readText(dailyLogPath())
                        .contains(multi ? QStringLiteral("DocumentHelper-SaveAsDocument-按多页文件保存时出错。页码：17")
                                        : QStringLiteral("DocumentHelper-SaveAsDocument-按页保存时出错。页码：17")));
    }
}

TEST_F(ParallelExport, StopButtonEndsTheRunAfterTheBatchInWork)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("B"), QStringLiteral("2026-01-02 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), kPages);
    addDocument(QStringLiteral("A"), QStringLiteral("D02"), kPages);
    addDocument(QStringLiteral("B"), QStringLiteral("D01"), 2);
    // Stop is set when the first document of A succeeds, yet A's second document still runs and A
    // is marked; B is never started.
    const QStringList lines = run(options(kSaveTif, false), [this](const QString& line) {
        if (line == QStringLiteral("D01 导出成功！")) stop = true;  // 停止 pressed during the first document
    });
    EXPECT_EQ(lines, (QStringList{QStringLiteral("档案：A") + kStarted, QStringLiteral("D01 导出成功！"),
                                  QStringLiteral("D02 导出成功！"), kMarked, QStringLiteral(" ")}));
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(state(QStringLiteral("B")), kStateScanned);
    // Forty per-page files for each of A's two documents, and none for B.
    EXPECT_EQ(names().size(), 2 * kPages);
}

// Closing the window ends the run after the page in work: here the tenth.
TEST_F(ParallelExport, CloseBoxEndsTheRunAfterThePageInWork)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), kPages);
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "one file" : "per page");
        again();
        // Call 1 comes before the document and calls 2 to 11 come after pages 1 to 10; call 11 is
        // the first to return true.
        int asked = 0;  // asked once before the document, then after every page
        const QStringList lines = run(options(kSaveTif, multi), {}, [&] { return ++asked > 10; });
        // Only the start line: no success or failure line for the document and no kMarked.
        EXPECT_EQ(lines, QStringList{QStringLiteral("档案：A") + kStarted});
        // Call 11 ends the document after page 10, and call 12 comes from the batch loop.
        EXPECT_EQ(asked, 12);  // after page 10, and once more by the batch loop
        EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
        QStringList expected;
        // Per page, pages 1 to 10 stay on disk; a single file per document leaves nothing.
        if (!multi)
            for (int i = 1; i <= 10; ++i) expected << pageFile(QStringLiteral("A-D01-"), i, "tif");
        EXPECT_EQ(names(), expected);
    }
}

// A check of every page read runs on the page threads; a page it refuses
// fails the document there, as an unreadable page does.
TEST_F(ParallelExport, PageCheckRunsOnThePageThreadsAndCanFailAPage)
{
    // No batch row is inserted because SaveAsDocument is called directly with only the document
    // name.
    addDocument(QStringLiteral("B"), QStringLiteral("D01"), kPages);
    // RootPath points at batch B's folder for this call and is cleared at the end.
    app().RootPath = GetBatchFolder(QStringLiteral("B"));
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int checked = 0;
    ExportRunState run;
    // The lock is needed because page threads call this check at the same time; the page with
    // resolution 123, page 23, is refused as corrupt.
    run.pageCheck = [&](const imaging::Image& page) {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++checked;
        return page.dpiX() == kBaseDpi + 23 ? int(imaging::ImagErr::Corrupt) : int(imaging::ImagErr::Ok);
    };
    imaging::ImageControl control;
    EXPECT_FALSE(SaveAsDocument(control, QStringLiteral("D01"), kSaveTif, true, 0, 0, out, QStringLiteral("000"),
                                QStringLiteral("D01-"), &run));
    QStringList expected;
    for (int i = 1; i < 23; ++i) expected << pageFile(QStringLiteral("D01-"), i, "tif");
    EXPECT_EQ(names(), expected);
    // The calling thread never runs the check.
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
    // Pages 1 to 23 are always checked; at most the six pages held ahead beyond 23 may be read
    // before the failure stops the document.
    EXPECT_GE(checked, 23);
    EXPECT_LE(checked, 23 + 6);  // never more than the pages held ahead
    // The page pool held by the run state is released before RootPath is cleared.
    run.pagePool.reset();
    app().RootPath.clear();
}

}  // namespace
}  // namespace kavo::orvend
