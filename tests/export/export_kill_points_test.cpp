// The export run ended by a kill at every file-system change in turn (a child
// process ends itself there, as kill -9 or a power cut would, half of a write
// on disk), in each output form: no file under a deliverable's name is partial
// or differs from what a whole run writes, a batch is marked exported only with
// all its files delivered, the batch folders are only read, and a second run
// then delivers exactly what a whole run delivers and marks every batch.
#include "../../bench/sample_pages.h"
#include "support/crash_points.h"
#include "support/page_content.h"
#include "support/temp_program_folder.h"

#include "export/batch_export.h"
#include "export/naming.h"
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "foundation/document/document.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <map>

namespace kavo::orvend {
namespace {

namespace crash = kavo::test::crash;

// path relative to the folder -> content hash (and modification time), "folder" for a folder
using Listing = std::map<std::string, std::string>;

Listing listing(const QString& folder, bool withTimes)
{
    Listing files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo fi = it.fileInfo();
        QByteArray entry = fi.isDir() ? QByteArray("folder") : QByteArray();
        if (!fi.isDir()) {
            QFile f(file);
            entry = f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()
                                                : QByteArray("unreadable");
        }
        if (withTimes) entry += ' ' + QByteArray::number(fi.lastModified().toMSecsSinceEpoch());
        files[file.mid(folder.size() + 1).toStdString()] = entry.toStdString();
    }
    return files;
}

struct Form {
    const char* name;
    int format;
    bool multi;
    bool batchFolder, docFolder;
};

const Form kForms[] = {
    {"PageTiffInBatchAndDocumentFolders", kSaveTif, false, true, true},
    {"PageJpegInOneFolder", kSaveJpg, false, false, false},
    {"DocumentPdfInBatchFolders", kSavePdf, true, true, false},
    {"DocumentTiffInOneFolder", kSaveTif, true, false, false},
};

const QStringList kBatches{QStringLiteral("B1"), QStringLiteral("B2")};

class ExportKillPoints : public kavo::test::TempProgramFolder, public ::testing::WithParamInterface<Form> {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().title = kOrvendTitle;
        ASSERT_TRUE(CheckConnection());
        // A4 at 75 dpi: small, to keep the many runs short.
        const QString scratch = path(QStringLiteral("scratch.tif"));
        const auto page = [&](imaging::PixPtr full) { return test::scaledPageFile(std::move(full), 0.25f, scratch); };
        const QByteArray text1 = page(bench::textPage(1)), text2 = page(bench::textPage(2)),
                         text3 = page(bench::textPage(3)), colour = page(bench::colourPage(1));
        QFile::remove(scratch);
        addBatch(QStringLiteral("B1"), QStringLiteral("2026-01-01 08:00:00"),
                 {{QStringLiteral("D01"), {text1, colour}}, {QStringLiteral("D02"), {text2}}});
        addBatch(QStringLiteral("B2"), QStringLiteral("2026-01-02 08:00:00"),
                 {{QStringLiteral("D01"), {text3}}});
        CloseConnection();
    }
    void TearDown() override
    {
        CloseConnection();
        TempProgramFolder::TearDown();
    }

    void addBatch(const QString& id, const QString& created, const QList<std::pair<QString, QList<QByteArray>>>& docs)
    {
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                       {id, kStateScanned, created});
        app().RootPath = GetBatchFolder(id);
        for (const auto& [doc, pages] : docs) {
            ASSERT_TRUE(QDir().mkpath(GetDocumentFolder(doc)));
            Document d;
            ASSERT_TRUE(d.CreateDocument(doc));
            for (const QByteArray& bytes : pages) {
                const QString name = GeneratePageName(GetDocumentFolder(doc));
                QFile f(GetPageImagePath(doc, name));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
                f.close();
                ASSERT_TRUE(d.AddPage(name));
            }
            ASSERT_TRUE(d.SaveDocument());
        }
        app().RootPath.clear();
    }

    ExportOptions options(const QString& folder) const
    {
        const Form& form = GetParam();
        ExportOptions o;
        o.SavePath = folder + u'/';
        o.SaveFileType = form.format;
        o.IsMutiPage = form.multi;
        o.IsCreateBatchFolder = form.batchFolder;
        o.IsCreateDocFolder = form.docFolder;
        o.renameRule = form.multi ? allNamingRules()[3] : allNamingRules()[4];
        o.ReNameSp1 = QStringLiteral("-");
        o.ReNameSp2 = QStringLiteral("-");
        o.digitsText = QStringLiteral("3");
        return o;
    }

    // The whole run as the window starts it, in the child.
    static std::function<bool()> exportRun(const ExportOptions& o)
    {
        return [o] {
            imaging::ImageControl control;
            BatchExportRun run(o, control);
            bool stop = false;
            run.stopRequested = &stop;
            run.retryPauseMs = 50;
            return run.run();
        };
    }

    // The batches marked exported, as the database tells it now.
    QStringList exported()
    {
        QStringList ids;
        EXPECT_TRUE(CheckConnection());
        RecordSet rs;
        EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT BatchID FROM T_BatchInfo WHERE BatchState=? ORDER BY BatchID"),
                                  {kStateExported}));
        for (const Row& row : rs) ids << row.text(QStringLiteral("BatchID"));
        CloseConnection();
        return ids;
    }
    void markAllScanned()
    {
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?, Remark=NULL"), {kStateScanned});
        CloseConnection();
    }
};

// The batch a delivered file belongs to (every rule used here leads with the archive number).
QString batchOf(const std::string& relative)
{
    const QString name = QString::fromStdString(relative).section(u'/', -1);
    for (const QString& b : kBatches)
        if (name.startsWith(b + u'-')) return b;
    return QString();
}

TEST_P(ExportKillPoints, AKillAtAnyChangeLeavesNoDamagedFileNorFalseMarkAndTheNextRunDeliversAll)
{
    const QString out = path(QStringLiteral("out")), reference = path(QStringLiteral("reference"));
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(reference));
    const Listing sources = listing(path(QStringLiteral("Batchs")), true);

    // What a whole run delivers.
    const crash::ChildEnd whole = crash::runKilledAt(-1, exportRun(options(reference)));
    ASSERT_TRUE(whole.succeeded);
    const Listing delivered = listing(reference, false);
    ASSERT_EQ(exported(), kBatches);
    ASSERT_GE(delivered.size(), 3u);
    for (const auto& [file, content] : delivered) {
        if (content == "folder") continue;
        ASSERT_FALSE(batchOf(file).isEmpty()) << file;
        if (file.ends_with(".pdf")) continue;
        int error = 0;
        imaging::loadImageFile(reference + u'/' + QString::fromStdString(file), 1, error, imaging::DataCheck::ByDecode);
        ASSERT_EQ(error, 0) << file;
    }

    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        ASSERT_LE(killAt, whole.changes + 10);
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        markAllScanned();

        const crash::ChildEnd end = crash::runKilledAt(killAt, exportRun(options(out)), true);
        ASSERT_FALSE(end.crashed);
        ASSERT_TRUE(end.killed || end.succeeded);

        const Listing now = listing(out, false);
        for (const auto& [file, content] : now) {
            // A temporary (its name starts with a dot): the next run removes it.
            if (QString::fromStdString(file).section(u'/', -1).startsWith(u'.')) continue;
            const auto whole = delivered.find(file);
            EXPECT_TRUE(whole != delivered.end() && whole->second == content) << file << " is not as a whole run writes it";
        }
        for (const QString& batch : exported())
            for (const auto& [file, content] : delivered)
                if (batchOf(file) == batch) {
                    const auto there = now.find(file);
                    EXPECT_TRUE(there != now.end() && there->second == content)
                        << batch.toStdString() << " is marked exported without " << file;
                }
        EXPECT_EQ(listing(path(QStringLiteral("Batchs")), true), sources) << "a batch folder was changed";

        // Run again to its end: everything delivered, nothing else left.
        if (end.killed) {
            ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(out))).succeeded);
            EXPECT_EQ(listing(out, false), delivered);
            EXPECT_EQ(exported(), kBatches);
        }
        if (HasFailure() || !end.killed) break;
    }
}

// A copy of a folder with every file's times, as the record of a delivery
// knows them.
void copyTree(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    if (!QFileInfo::exists(from)) return;
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}), 0);
}

// Only the files of one batch.
Listing ofBatch(const Listing& all, const QString& batch)
{
    Listing files;
    for (const auto& [file, content] : all)
        if (content != "folder" && batchOf(file) == batch) files[file] = content;
    return files;
}

// B1 was delivered whole; then its D01 loses a page and its D02 gains one, and
// the re-delivery is ended by a kill at every change in turn. The next run,
// in which B1 fails at its first document (a damaged page), first takes back
// what the killed run left: B1's files are then exactly the last good
// delivery, or (the kill came after B1 was delivered whole) the new one with
// at most the earlier files still to go; no hidden file is left. A run after
// that delivers exactly what a whole run delivers.
TEST_P(ExportKillPoints, AKilledRedeliveryLeavesTheLastGoodDeliveryOrTheNewOneWhole)
{
    const QString out = path(QStringLiteral("out")), reference = path(QStringLiteral("reference"));
    const QString delivered = path(QStringLiteral("Delivered"));
    const QString saved = path(QStringLiteral("saved"));
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(reference) && QDir().mkpath(saved));
    ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(out))).succeeded);
    const Listing old = listing(out, false);
    copyTree(out, saved + QStringLiteral("/out"));
    copyTree(delivered, saved + QStringLiteral("/Delivered"));

    // The batch as the operator changed it.
    const QString b1 = path(QStringLiteral("Batchs/B1/"));
    const QStringList d01 = readText(b1 + QStringLiteral("D01/Doc.dat")).split(u'$', Qt::SkipEmptyParts);
    ASSERT_EQ(d01.size(), 2);
    ASSERT_TRUE(QFile::copy(b1 + QStringLiteral("D01/") + d01[1] + QStringLiteral(".tif"),
                            b1 + QStringLiteral("D02/Moved.tif")));
    ASSERT_TRUE(writeText(b1 + QStringLiteral("D01/Doc.dat"), d01[0] + u'$'));
    ASSERT_TRUE(writeText(b1 + QStringLiteral("D02/Doc.dat"),
                          readText(b1 + QStringLiteral("D02/Doc.dat")) + QStringLiteral("Moved$")));
    markAllScanned();
    ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(reference))).succeeded);
    const Listing now = listing(reference, false);
    ASSERT_NE(ofBatch(now, QStringLiteral("B1")), ofBatch(old, QStringLiteral("B1")));
    const QString firstPage = b1 + QStringLiteral("D01/") + d01[0] + QStringLiteral(".tif");
    QFile page(firstPage);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray pageBytes = page.readAll();
    page.close();

    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        ASSERT_LE(killAt, 2000);
        copyTree(saved + QStringLiteral("/out"), out);
        copyTree(saved + QStringLiteral("/Delivered"), delivered);
        markAllScanned();
        const crash::ChildEnd end = crash::runKilledAt(killAt, exportRun(options(out)), true);
        ASSERT_FALSE(end.crashed);
        ASSERT_TRUE(end.killed || end.succeeded);
        if (!end.killed) break;

        ASSERT_TRUE(writeText(firstPage, QStringLiteral("II*")));
        ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(out))).succeeded);
        QFile restore(firstPage);
        ASSERT_TRUE(restore.open(QIODevice::WriteOnly) && restore.write(pageBytes) == pageBytes.size());
        restore.close();
        const Listing after = listing(out, false);
        // A temporary (".kavo-tmp-") goes when a run next writes into its folder.
        for (const auto& [file, content] : after) {
            const QString name = QString::fromStdString(file).section(u'/', -1);
            EXPECT_TRUE(!name.startsWith(u'.') || name.startsWith(QStringLiteral(".kavo-tmp-"))) << file << " is left";
        }
        const Listing left = ofBatch(after, QStringLiteral("B1")), was = ofBatch(old, QStringLiteral("B1")),
                      whole = ofBatch(now, QStringLiteral("B1"));
        bool isNew = true;
        for (const auto& [file, content] : whole) isNew = isNew && left.count(file) && left.at(file) == content;
        for (const auto& [file, content] : left)
            isNew = isNew && ((whole.count(file) && whole.at(file) == content) || (was.count(file) && was.at(file) == content));
        EXPECT_TRUE(left == was || isNew) << "B1's delivery is neither the last good one nor the new one whole";

        markAllScanned();
        ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(out))).succeeded);
        EXPECT_EQ(listing(out, false), now);
        EXPECT_EQ(exported(), kBatches);
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ExportKillPoints, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// The same re-delivery on a file system without hard links, where the old
// files are copied aside, ended by a kill at every change of a hidden file of
// the export in turn (a copy aside, a temporary file, the run's record); the
// operator then removes B1's delivered files. The next run, in which B1 fails
// at its first document, puts back only whole files of the last good
// delivery, and no hidden file is left; the run after that delivers exactly
// what a whole run delivers.
class CopyAsideKillPoints : public ExportKillPoints {};

TEST_P(CopyAsideKillPoints, AKillDuringACopyAsideNeverPutsBackPartOfAFile)
{
    const QString out = path(QStringLiteral("out")), reference = path(QStringLiteral("reference"));
    const QString delivered = path(QStringLiteral("Delivered"));
    const QString saved = path(QStringLiteral("saved"));
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(reference) && QDir().mkpath(saved));
    ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(out))).succeeded);
    const Listing old = listing(out, false);
    copyTree(out, saved + QStringLiteral("/out"));
    copyTree(delivered, saved + QStringLiteral("/Delivered"));

    // Every entry of B1 delivered anew: its first page turned into another.
    const QString b1 = path(QStringLiteral("Batchs/B1/"));
    const QStringList d01 = readText(b1 + QStringLiteral("D01/Doc.dat")).split(u'$', Qt::SkipEmptyParts);
    const QString firstPage = b1 + QStringLiteral("D01/") + d01[0] + QStringLiteral(".tif");
    const QString secondPage = b1 + QStringLiteral("D01/") + d01[1] + QStringLiteral(".tif");
    ASSERT_TRUE(QFile::remove(firstPage) && QFile::copy(secondPage, firstPage));
    ASSERT_TRUE(writeText(b1 + QStringLiteral("D02/Doc.dat"), d01[1] + QStringLiteral("$")));
    ASSERT_TRUE(QFile::copy(secondPage, b1 + QStringLiteral("D02/") + d01[1] + QStringLiteral(".tif")));
    markAllScanned();
    ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(reference))).succeeded);
    const Listing now = listing(reference, false);
    QFile page(firstPage);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray pageBytes = page.readAll();
    page.close();

    const std::string hiddenAtRoot = (out + QStringLiteral("/.kavo-")).toStdString();
    const std::string hiddenInB1 = (out + QStringLiteral("/B1/.kavo-")).toStdString();
    crash::refuseLinks(true);
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        ASSERT_LE(killAt, 2000);
        copyTree(saved + QStringLiteral("/out"), out);
        copyTree(saved + QStringLiteral("/Delivered"), delivered);
        markAllScanned();
        crash::countOnlyUnder({hiddenAtRoot.c_str(), hiddenInB1.c_str()});
        const crash::ChildEnd end = crash::runKilledAt(killAt, exportRun(options(out)), true);
        crash::countOnlyUnder({});
        ASSERT_FALSE(end.crashed);
        ASSERT_TRUE(end.killed || end.succeeded);
        if (!end.killed) break;

        for (const auto& [file, content] : listing(out, false)) {
            if (content != "folder" && batchOf(file) == QStringLiteral("B1")) {
                ASSERT_TRUE(QFile::remove(out + u'/' + QString::fromStdString(file)));
            }
        }
        ASSERT_TRUE(writeText(firstPage, QStringLiteral("II*")));
        ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(out))).succeeded);
        QFile restore(firstPage);
        ASSERT_TRUE(restore.open(QIODevice::WriteOnly) && restore.write(pageBytes) == pageBytes.size());
        restore.close();
        for (const auto& [file, content] : listing(out, false)) {
            EXPECT_FALSE(QString::fromStdString(file).section(u'/', -1).startsWith(u'.')) << file << " is left";
            if (batchOf(file) == QStringLiteral("B1")) {
                EXPECT_TRUE(old.count(file) && old.at(file) == content) << file << " is not the last good delivery's";
            }
        }

        markAllScanned();
        ASSERT_TRUE(crash::runKilledAt(-1, exportRun(options(out))).succeeded);
        EXPECT_EQ(listing(out, false), now);
        EXPECT_EQ(exported(), kBatches);
        if (HasFailure()) break;
    }
    crash::refuseLinks(false);
}

const Form kCopyAsideForms[] = {
    {"PageJpegInOneFolder", kSaveJpg, false, false, false},
    {"DocumentPdfInBatchFolders", kSavePdf, true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Forms, CopyAsideKillPoints, ::testing::ValuesIn(kCopyAsideForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavo::orvend
