#include "export/batch_export.h"

#include "export/batch_delivery.h"
#include "export/naming.h"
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
#include "platform/imaging/imag_error.h"
#include "platform/imaging/tiff_io.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kavo::orvend {

namespace {

const QString kRemarkMissing = QStringLiteral("档案扫描件找不到！");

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

    BatchDelivery delivery({options_, mask_, control_, state_, [this](const QString& text, bool repaint) { line(text, repaint); },
                            resetImageControls},
                           batchId, rowKey);
    delivery.takeBackLeftOver();
    const BatchDelivery::Written written = delivery.writeDocuments();
    if (written == BatchDelivery::Written::CutShort) return false;
    delivery.settle(written == BatchDelivery::Written::Whole);
    return true;
}

}  // namespace kavo::orvend
