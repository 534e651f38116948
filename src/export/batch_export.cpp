#include "export/batch_export.h"

#include "export/naming.h"
#include "export/delivered_files.h"
#include "export/delivery_record.h"
#include "export/output_guard.h"
#include "export/source_guard.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "foundation/images/image_process.h"
#include "platform/fs/atomic_file.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/tiff_io.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kavo::orvend {

namespace {

const QString kRemarkMissing = QStringLiteral("档案扫描件找不到！");
const QString kRemarkFailed = QStringLiteral("成果输出失败！");

// The sub-folders of a batch folder, sorted by name; throws when the folder
// cannot be listed.
QStringList subFolders(const QString& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    QStringList names;
    fs::directory_iterator it(fs::path(folder.toStdString()), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code step;
        if (it->is_directory(step)) names << QString::fromStdString(it->path().filename().string());
    }
    if (ec) throw std::runtime_error(ec.message());
    std::sort(names.begin(), names.end());
    return names;
}

enum class Mark { Done, StateChanged, Failed };

// Stores "完成成果输出" for the batch's row while it is still in "完成扫描":
// a state the main program stored meanwhile is kept. A failure is logged
// ("UpdateBatchInfo :"), with no box.
Mark markExported(qlonglong rowKey)
{
    try {
        if (!CheckConnection()) return Mark::Failed;
        return Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=? WHERE rowid=? AND BatchState=?"),
                              {kStateExported, rowKey, kStateScanned}) == 1
                   ? Mark::Done
                   : Mark::StateChanged;
    } catch (const DbError& e) {
        ReportBatchUpdateError(e.text(), DbReport::LogLine);
        return Mark::Failed;
    }
}

}  // namespace

BatchExportRun::BatchExportRun(const ExportOptions& options, imaging::ImageControl& control)
    : options_(options), control_(control)
{
}

void BatchExportRun::line(const QString& text, bool repaint)
{
    if (addLine) addLine(text, repaint);
}

bool BatchExportRun::run()
{
    if (options_.SavePath.isEmpty()) {
        msgBox(QStringLiteral("成果输出文件夹不能为空！"), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        return false;
    }
    if (!FolderExist(options_.SavePath)) {
        msgBox(QStringLiteral("成果输出文件夹不存在！"), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        return false;
    }
    // The batch tree and the program's own files are never an output: a
    // failed batch would otherwise delete scanned pages.
    if (!isSafeOutputRoot(options_.SavePath)) {
        msgBox(QStringLiteral("成果输出文件夹不能是程序文件夹，也不能是、包含或位于档案文件夹【") + app().BatchsPath +
                   QStringLiteral("】中！请选择其他文件夹。"),
               MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        return false;
    }
    const std::optional<QString> mask = pageNumberMask(options_.digitsText);
    if (!mask) {
        WriteLog(QStringLiteral("RunOutPutBatch Err:溢出"), DatabaseSource(), true);
        return false;
    }
    mask_ = *mask;
    // Separators the rule puts into file names that cannot be in one, and
    // page digits that leave no room in a file name, would fail every
    // document of every batch waiting: the run does not start. The shortest
    // name the options allow is checked (empty batch and document names).
    const QString separators =
        AutoMakeNewDocumentName(options_.renameRule, QString(), QString(), options_.ReNameSp1, options_.ReNameSp2);
    const QString extension = outputExtension(options_.SaveFileType, options_.IsMutiPage);
    if (!isUsableFileName(separators + extension)) {
        msgBox(QStringLiteral("分割符中有不能用于文件名的字符（/、\\ 或控制字符），或分割符过长！"), MsgButtons::Ok,
               MsgIcon::Critical, QStringLiteral("提醒"));
        return false;
    }
    if (!options_.IsMutiPage && !isUsableFileName(separators + formatPageNumber(1, mask_) + extension)) {
        msgBox(QStringLiteral("页码位数太大，按页保存的文件名将超过长度限制！"), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("提醒"));
        return false;
    }
    state_.abort = [this] { return closing && closing(); };
    // A page whose data does not decode cleanly (a bad code in a G4 strip,
    // damaged JPEG data) fails its document as an unreadable page does,
    // rather than be delivered as it is. Checked on the page threads.
    // JPEG data that goes out as JPEG is decoded only once, by the strict
    // transcoding of the page writers; it is checked here only when its
    // pixels go out otherwise (no compression).
    const bool jpegTranscoded =
        options_.CompressionType == 0 || (options_.SaveFileType == kSaveJpg && !options_.IsMutiPage);
    state_.pageCheck = [jpegTranscoded](const imaging::Image& page) {
        // Pixels already there came from a strict decode: the data is sound.
        if (!page.isDecodePending()) return int(imaging::ImagErr::Ok);
        if (jpegTranscoded && page.encoded().kind == imaging::EncodedData::Kind::Jpeg) return int(imaging::ImagErr::Ok);
        return imaging::checkEncodedData(page);
    };

    // Runs killed after delivering their batch whole left only asides to drop.
    DeliveryRecord::settleWholeDeliveries(options_.SavePath);
    if (!stopRequested) stopRequested = &ownStop_;
    if (started) started();
    *stopRequested = false;
    // The run is unattended: a file routine's failure goes to the list, the
    // log and the remark, never into a box that would hold the queue.
    const UnattendedFileReports unattended;
    try {
        do {
            if (onePass() == Pass::End) break;
        } while (!*stopRequested);
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("RunOutPutBatch Err:") + QString::fromLocal8Bit(e.what()), DatabaseSource(), true);
    }
    return true;
}

BatchExportRun::Pass BatchExportRun::onePass()
{
    // The oldest committed batch not yet taken in this run: a batch that
    // failed waits for the next run instead of blocking this one. Rows are
    // told apart by the database itself (its row key), so archive numbers
    // that differ in letter case, empty or NULL ones are each a batch.
    RecordSet rs;
    QString error;
    if (!QueryRecordset(rs,
                        QStringLiteral("SELECT rowid AS RowKey, BatchID FROM T_BatchInfo WHERE BatchState=? "
                                       "AND rowid NOT IN (SELECT value FROM json_each(?)) "
                                       "ORDER BY CreateDate, rowid LIMIT 1"),
                        {kStateScanned, QString(u'[' + triedRows_.join(u',') + u']')}, &error)) {
        // The database cannot be reached (locked by the other program, disk
        // full, ...): try again after a pause, pass after pass, until a stop.
        // The box comes once per run and does not wait for its answer, so
        // that an unattended queue goes on by itself once the database is free.
        const QString text = QStringLiteral("Error on opening database:") + error;
        WriteLog(text, DatabaseSource());
        if (!databaseReported_) {
            databaseReported_ = true;
            notifier().notice(Message{text, DatabaseSource(), MsgIcon::Critical, MsgButtons::Ok});
        }
        pauseBeforeRetry();
        return state_.abort() ? Pass::End : Pass::Continue;
    }
    if (rs.isEmpty()) {
        line(QStringLiteral(" 没有扫描完成的档案！"), false);
        *stopRequested = true;
        doEvents();
        return Pass::End;
    }
    const qlonglong rowKey = rs[0][QStringLiteral("RowKey")].toLongLong();
    triedRows_ << QString::number(rowKey);
    const QString batchId = rs[0].text(QStringLiteral("BatchID"));
    if (rs[0].isNull(QStringLiteral("BatchID"))) {
        // No archive number at all: the row can still take its remark.
        line(QStringLiteral("档案：开始导出..."), true);
        failUnusableBatch(batchId, [rowKey] {
            try {
                if (CheckConnection())
                    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET Remark=? WHERE rowid=?"),
                                   {kRemarkFailed, rowKey});
            } catch (const DbError& e) {
                WriteLog(QStringLiteral("AddBatchRemark :") + e.text(), DatabaseSource());
            }
        });
        line(QStringLiteral(" "), false);
        doEvents();
        return Pass::Continue;
    }

    const bool finished = exportBatch(batchId, rowKey);
    if (!finished) return Pass::End;  // the window is closing
    line(QStringLiteral(" "), false);
    doEvents();
    return Pass::Continue;
}

void BatchExportRun::pauseBeforeRetry()
{
    QElapsedTimer waited;
    waited.start();
    do {
        doEvents();
        if (*stopRequested || state_.abort()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, retryPauseMs)));
    } while (waited.elapsed() < retryPauseMs);
}

void BatchExportRun::reportReplaced(const QString& docName, int replaced)
{
    if (replaced > 0) line(docName + QStringLiteral(" 替换了输出文件夹中已有的同名文件 %1 个").arg(replaced), true);
}

void BatchExportRun::failUnusableBatch(const QString& batchId, const std::function<void()>& remark)
{
    WriteLog(QStringLiteral("RunOutPutBatch: 档案号不能用作文件夹名【") + batchId + QStringLiteral("】"), DatabaseSource());
    line(batchId + QStringLiteral(" 导出失败！"), true);
    remark();
}

// One batch; false when the run was cut short by the window closing.
bool BatchExportRun::exportBatch(const QString& batchId, qlonglong rowKey)
{
    line(QStringLiteral("档案：") + batchId + QStringLiteral("开始导出..."), true);

    // An archive number that cannot be a folder name must not lead any path.
    if (!isUsableName(batchId)) {
        failUnusableBatch(batchId, [&batchId] { AddBatchRemark(batchId, kRemarkFailed); });
        return true;
    }

    app().RootPath = GetBatchFolder(batchId);
    // A batch folder that is a link out of the batch tree is not read.
    const bool leaves = QFileInfo::exists(app().RootPath) && !insideBatchTree(app().RootPath);
    if (leaves)
        WriteLog(QStringLiteral("RunOutPutBatch: 档案文件夹指向档案文件夹以外【") + app().RootPath + QStringLiteral("】"),
                 DatabaseSource());
    if (leaves || !FolderExist(app().RootPath)) {
        line(QStringLiteral("档案：") + batchId + QStringLiteral("处理失败【档案找不到！】..."), true);
        AddBatchRemark(batchId, kRemarkMissing);
        return true;
    }
    const QString out = batchOutputFolder(options_.SavePath, options_.IsCreateBatchFolder, batchId);
    // What a run of this batch that never came back (the process killed) left
    // half done is put back first: the batch may have changed since, and its
    // files would stay beside what it now holds.
    DeliveryRecord record(options_.SavePath, batchId);
    const TakeBackCount left = record.takeBackLeftOver(state_.written);
    if (left.removed > 0)
        WriteLog(QStringLiteral("RunOutPutBatch: 已移除上次未完成的导出留下的文件【") + batchId + u'】', DatabaseSource());
    if (left.restored > 0)
        WriteLog(QStringLiteral("RunOutPutBatch: 已放回上次未完成的导出替换的文件 %1 个【").arg(left.restored) + batchId +
                     u'】',
                 DatabaseSource());
    for (const QString& f : left.kept)
        WriteLog(QStringLiteral("RunOutPutBatch: 上次未完成的导出留下的文件已被修改或替换，未删除：") + f, DatabaseSource());
    // The files of the document in work, as it names them before writing.
    QStringList docFiles;
    bool recorded = true;
    state_.willWrite = [&](const QStringList& files) {
        docFiles = files;
        const bool keptAside = record.prepare(files);
        if (!record.recording() && recorded) {
            recorded = false;
            WriteLog(QStringLiteral("RunOutPutBatch: 无法记录正在导出的文件【") + batchId + u'】', DatabaseSource());
        }
        return keptAside;
    };
    state_.beforeRename = [&record](const QString& temp, const QString& file) { record.willName(temp, file); };
    // However the batch ends here, its record goes with it; a way out that
    // settles nothing (an exception) keeps what was written whole.
    struct Closing {
        ExportRunState& state;
        DeliveryRecord& record;
        bool open = true;
        void now()
        {
            if (open) record.close();
            open = false;
        }
        ~Closing()
        {
            state.willWrite = nullptr;
            state.beforeRename = nullptr;
            if (open) record.keepWritten();
            now();
        }
    } closeRecord{state_, record};
    // What this batch delivered the last time, and into which folder it goes now.
    const DeliveredFiles lastDelivery(batchId);
    const QString extension = outputExtension(options_.SaveFileType, options_.IsMutiPage);
    const QString top = QDir::cleanPath(QFileInfo(options_.SavePath).absoluteFilePath());
    const auto reportKept = [&](const QStringList& kept, const QString& why) {
        for (const QString& f : kept) {
            WriteLog(QStringLiteral("RunOutPutBatch: ") + f + why, DatabaseSource());
            line(QStringLiteral("档案：") + batchId + QStringLiteral(" 文件【") + f + u'】' + why, true);
        }
    };
    // The whole batch taken back: every file of the last delivery that this
    // run replaced is put back, every file it created goes, and so do the
    // folders it made once empty. The record of the last delivery stays.
    const auto takeBackBatch = [&] {
        const TakeBackCount c = record.takeBackAll();
        if (c.restored > 0)
            line(QStringLiteral("档案：") + batchId + QStringLiteral(" 已放回上次导出的文件 %1 个").arg(c.restored), true);
        reportKept(c.kept, QStringLiteral("已被修改或替换，未撤回"));
    };
    // The batch ends part-delivered (a document failed with the batch sharing
    // its folder, or the window closed): what was written whole stays and is
    // recorded beside what the last delivery left.
    const auto keepPart = [&] {
        reportKept(record.keepWritten().kept, QStringLiteral("已被修改或替换，未撤回"));
        if (!lastDelivery.record(out, extension, record.writtenFiles(), true))
            WriteLog(QStringLiteral("RunOutPutBatch: 无法记录已导出的文件【") + batchId + u'】', DatabaseSource());
    };
    // A document that failed: the files of the last delivery under its names
    // stay as they were (put back where the document had replaced them).
    const auto failDocument = [&](const QString& name, const QStringList& files) {
        int old = 0;
        for (const QString& f : files) old += record.replacesFile(f) ? 1 : 0;
        const TakeBackCount c = record.putBackReplaced(files);
        line(name + QStringLiteral(" 导出失败！"), true);
        if (!state_.failure.isEmpty()) line(name + QStringLiteral(" 原因：") + state_.failure, true);
        if (old - c.kept.size() > 0)
            line(name + QStringLiteral(" 上次导出的同名文件 %1 个保持原样").arg(old - c.kept.size()), true);
        reportKept(c.kept, QStringLiteral("已被修改或替换，未撤回"));
    };

    bool ok = true;
    // A document's multi-page file is flushed to disk and named on another
    // thread while the next document is exported; the document counts as
    // exported (its line) only once that is done, before the next one's line.
    // Every way out of the batch waits for it (the future's destructor).
    struct Finishing {
        QString name;
        std::future<QString> error;
        int replaced = 0;
        QStringList files;
    };
    std::optional<Finishing> finishing;
    // The document finishing: false when it failed (its line and log said so).
    auto settle = [&]() {
        if (!finishing) return true;
        const QString error = finishing->error.get();
        const Finishing done{finishing->name, {}, finishing->replaced, finishing->files};
        finishing.reset();
        if (!error.isEmpty()) {
            logDocumentExportFailure(error);
            state_.failure = error;
            failDocument(done.name, done.files);
            return false;
        }
        line(done.name + QStringLiteral(" 导出成功！"), true);
        reportReplaced(done.name, done.replaced);
        doEvents();
        return true;
    };
    // The window closed: the documents written whole stay, the rest goes.
    const auto cutShort = [&] {
        keepPart();
        closeRecord.now();
        return false;
    };
    // What the batch holds as its documents are read: a batch changed while
    // it is exported (a page turned and the batch committed again in the
    // main program) is not marked, so that the next run delivers it as it is.
    const SourceSnapshot read = SourceSnapshot::of(app().RootPath);
    // Temporary files of killed runs are removed from a folder once, when the
    // run first writes there (later ones may hold a file still finishing).
    QSet<QString> cleaned;
    for (const QString& name : subFolders(app().RootPath)) {
        if (!QFileInfo(AddBackslash(app().RootPath) + name + QStringLiteral("/Doc.dat")).isFile()) continue;
        // A work folder that an import cut short left beside its document is
        // no document; any other folder whose name the name check refuses
        // fails the batch rather than go undelivered.
        if (IsImportWorkFolder(name) &&
            QFileInfo(AddBackslash(app().RootPath) + name.mid(1, name.size() - 5) + QStringLiteral("/Doc.dat")).isFile())
            continue;
        // The window was closed after the last document: start no other one.
        if (state_.abort()) {
            if (!settle()) {
                ok = false;
                break;
            }
            return cutShort();
        }
        const QString docFolder = documentOutputFolder(out, options_.IsCreateDocFolder, name);
        // Refused before anything is read or written: a name the name check
        // refuses, a source that leads out of the batch tree (links), an
        // output folder below the root that is a link.
        QString refusal;
        if (!isUsableName(name)) {
            refusal = QStringLiteral("文件夹名不能用作档案（件）名称【") + name + u'】';
        } else if (const QString away = documentLeavingBatchTree(name); !away.isEmpty()) {
            refusal = QStringLiteral("档案文件指向档案文件夹以外【") + away + u'】';
        } else if (hasLinkBelow(docFolder, options_.SavePath)) {
            refusal = QStringLiteral("输出文件夹是链接，不能写入【") + docFolder + u'】';
        }
        if (!refusal.isEmpty()) {
            WriteLog(QStringLiteral("RunOutPutBatch: ") + refusal, DatabaseSource());
            state_.failure = refusal;
        }
        const QString base =
            AutoMakeNewDocumentName(options_.renameRule, batchId, name, options_.ReNameSp1, options_.ReNameSp2);
        if (resetImageControls) resetImageControls();
        // Temporary files that a killed run left in the output folder go first.
        if (refusal.isEmpty() && QFileInfo(docFolder).isDir() && !cleaned.contains(QDir::cleanPath(docFolder)))
            removeAtomicTemporaries(docFolder);
        cleaned.insert(QDir::cleanPath(docFolder));
        if (refusal.isEmpty()) {
            // The folders this document's files go into that are not there yet.
            QStringList missing;
            for (QString f = QDir::cleanPath(docFolder); isInside(f, top) && !QFileInfo::exists(f);
                 f = QFileInfo(f).path())
                missing.prepend(f);
            record.madeFolders(missing);
        }
        docFiles.clear();
        UnfinishedFile unfinished;
        const bool saved = refusal.isEmpty() &&
                           SaveAsDocument(control_, name, options_.SaveFileType, !options_.IsMutiPage,
                                          options_.CompressionType, options_.CompressionRatios, docFolder, mask_, base,
                                          &state_, &unfinished);
        const QStringList files = docFiles;
        const int replaced = state_.replacedFiles;
        // The document before: its line comes first.
        const bool previous = settle();
        if (!previous || state_.abort()) {
            // This document's file is not delivered.
            if (!unfinished.isEmpty()) QFile::remove(unfinished.partial);
            if (!previous) {
                record.takeBack(files);
                ok = false;
                break;
            }
            // Closed: the pages written before the close stay.
            return cutShort();
        }
        if (!saved) {
            failDocument(name, files);
            ok = false;
            break;
        }
        if (!unfinished.isEmpty()) {
            finishing.emplace(
                Finishing{name, std::async(std::launch::async, finishDocumentFile, unfinished), replaced, files});
            continue;
        }
        line(name + QStringLiteral(" 导出成功！"), true);
        reportReplaced(name, replaced);
        doEvents();
    }
    if (ok && !settle()) ok = false;

    // Marked only when its pages are as they were read and its row is still
    // in the committed state (not committed again from its catalogue, say).
    // What it wrote is taken back, also from an output folder shared with
    // other batches: files of pages that changed, or of a page that left a
    // document, would otherwise stay beside what the next run delivers.
    const auto changed = [&] {
        WriteLog(QStringLiteral("RunOutPutBatch: 档案在导出期间被修改【") + batchId + u'】', DatabaseSource());
        takeBackBatch();
        line(QStringLiteral("档案：") + batchId + QStringLiteral("在导出期间被修改，留待下次重新导出！"), true);
        ok = false;
    };
    // A failed batch with a folder of its own is taken back whole; one that
    // shares the output folder keeps the documents delivered before.
    if (ok && SourceSnapshot::of(app().RootPath) != read)
        changed();
    else if (!ok && options_.IsCreateBatchFolder)
        takeBackBatch();
    else if (!ok)
        keepPart();
    // Delivered whole: the files of the last delivery into this folder in
    // this form that this one did not write again (an entry gone from the
    // catalogue, pages beyond an entry's new end) no longer belong to the
    // batch and go, each only while it is still exactly as delivered then.
    // This is settled before the batch is marked, so that a kill never leaves
    // a marked batch with its run's record behind; a row that changed state
    // meanwhile gets the last delivery's record back with its files.
    if (ok) {
        // Recorded first with the earlier files that are to go, so that a
        // kill before they are gone leaves them to the next delivery.
        const QByteArray recordBefore = lastDelivery.saved();
        if (!lastDelivery.record(out, extension, record.writtenFiles(), true))
            WriteLog(QStringLiteral("RunOutPutBatch: 无法记录已导出的文件【") + batchId + u'】', DatabaseSource());
        record.markWhole();
        const DeliveredFiles::Stale stale =
            lastDelivery.removeStale(out, extension, state_.written, recordBefore);
        for (const QString& f : stale.removed)
            WriteLog(QStringLiteral("RunOutPutBatch: 删除上次导出中已不属于该档案的文件：") + f, DatabaseSource());
        if (!stale.removed.isEmpty())
            line(QStringLiteral("档案：") + batchId +
                     QStringLiteral(" 删除了上次导出中已不属于该档案的文件 %1 个").arg(stale.removed.size()),
                 true);
        reportKept(stale.kept, QStringLiteral("已被修改或替换，未删除"));
        // What is settled leaves the record (nothing to do when all was written again).
        if (stale.notWrittenAgain > 0 && !lastDelivery.record(out, extension, record.writtenFiles(), false))
            WriteLog(QStringLiteral("RunOutPutBatch: 无法记录已导出的文件【") + batchId + u'】', DatabaseSource());
        switch (markExported(rowKey)) {
        case Mark::Done:
            record.delivered();
            line(QStringLiteral("档案导出成果成功！"), true);
            break;
        case Mark::StateChanged:
            changed();
            lastDelivery.restore(recordBefore);
            break;
        case Mark::Failed:
            record.delivered();
            line(QStringLiteral("档案导出数字化成果失败！"), true);
            ok = false;
            break;
        }
    }
    // What the batch wrote is delivered, taken back, or stays as a failed
    // batch leaves it: no later run needs to know of it.
    closeRecord.now();
    if (!ok) AddBatchRemark(batchId, kRemarkFailed);
    return true;
}

}  // namespace kavo::orvend
