#include "export/batch_delivery.h"

#include "export/naming.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "foundation/images/image_process.h"
#include "platform/fs/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace kavo::orvend {

namespace {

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

// A sub-folder of the batch that is a document: it holds a Doc.dat, and is
// no work folder that an import cut short left beside its document. Any
// other folder whose name the name check refuses fails the batch rather than
// go undelivered.
bool isDocumentFolder(const QString& name)
{
    if (!QFileInfo(AddBackslash(app().RootPath) + name + QStringLiteral("/Doc.dat")).isFile()) return false;
    return !(IsImportWorkFolder(name) &&
             QFileInfo(AddBackslash(app().RootPath) + name.mid(1, name.size() - 5) + QStringLiteral("/Doc.dat")).isFile());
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

void logLine(const QString& text) { WriteLog(QStringLiteral("RunOutPutBatch: ") + text, DatabaseSource()); }

}  // namespace

// A document's multi-page file, flushed to disk and named on another thread
// while the next document is exported; the document counts as exported (its
// line) only once that is done, before the next one's line. Every way out of
// the batch waits for it (the future's destructor).
struct BatchDelivery::Finishing {
    QString name;
    std::future<QString> error;
    int replaced = 0;
    QStringList files;
};

struct BatchDelivery::Document {
    bool saved = false;
    QStringList files;  // its files, as it named them before writing
    int replaced = 0;   // files of its names that were there before
    UnfinishedFile unfinished;
};

BatchDelivery::BatchDelivery(const DeliveryContext& context, const QString& batchId, qlonglong rowKey)
    : context_(context),
      batchId_(batchId),
      rowKey_(rowKey),
      out_(batchOutputFolder(context.options.SavePath, context.options.IsCreateBatchFolder, batchId)),
      extension_(outputExtension(context.options.SaveFileType, context.options.IsMutiPage)),
      record_(context.options.SavePath, batchId),
      lastDelivery_(batchId)
{
    context_.state.willWrite = [this](const QStringList& files) {
        docFiles_ = files;
        const bool keptAside = record_.prepare(files);
        if (!record_.recording() && recorded_) {
            recorded_ = false;
            logLine(QStringLiteral("无法记录正在导出的文件【") + batchId_ + u'】');
        }
        return keptAside;
    };
    context_.state.beforeRename = [this](const QString& temp, const QString& file) { record_.willName(temp, file); };
}

// However the batch ends, its record goes with it; a way out that settles
// nothing (an exception) keeps what was written whole.
BatchDelivery::~BatchDelivery()
{
    finishing_.reset();
    context_.state.willWrite = nullptr;
    context_.state.beforeRename = nullptr;
    if (recordOpen_) record_.keepWritten();
    closeRecord();
}

void BatchDelivery::closeRecord()
{
    if (recordOpen_) record_.close();
    recordOpen_ = false;
}

void BatchDelivery::reportKept(const QStringList& kept, const QString& why) const
{
    for (const QString& f : kept) {
        logLine(f + why);
        line(QStringLiteral("档案：") + batchId_ + QStringLiteral(" 文件【") + f + u'】' + why);
    }
}

void BatchDelivery::takeBackLeftOver()
{
    const TakeBackCount left = record_.takeBackLeftOver(context_.state.written);
    if (left.removed > 0) logLine(QStringLiteral("已移除上次未完成的导出留下的文件【") + batchId_ + u'】');
    if (left.restored > 0)
        logLine(QStringLiteral("已放回上次未完成的导出替换的文件 %1 个【").arg(left.restored) + batchId_ + u'】');
    for (const QString& f : left.kept) logLine(QStringLiteral("上次未完成的导出留下的文件已被修改或替换，未删除：") + f);
    for (const QString& f : left.asidesKept) logLine(QStringLiteral("上次导出的文件保留在：") + f);
}

BatchDelivery::Written BatchDelivery::writeDocuments()
{
    // What the batch holds as its documents is read: a batch changed while
    // it is exported (a page turned and the batch committed again in the
    // main program) is not marked, so that the next run delivers it as it is.
    read_ = SourceSnapshot::of(app().RootPath);
    const ExportRunState& state = context_.state;
    // The window closed: the documents written whole stay, the rest goes.
    const auto cutShort = [this] {
        keepPart();
        closeRecord();
        return Written::CutShort;
    };
    for (const QString& name : subFolders(app().RootPath)) {
        if (!isDocumentFolder(name)) continue;
        // The window was closed after the last document: start no other one.
        if (state.abort()) return finishPrevious() ? cutShort() : Written::Failed;
        const Document doc = writeDocument(name);
        // The document before: its line comes first.
        const bool previous = finishPrevious();
        if (!previous || state.abort()) {
            // This document's file is not delivered.
            if (!doc.unfinished.isEmpty()) QFile::remove(doc.unfinished.partial);
            if (!previous) {
                record_.takeBack(doc.files);
                return Written::Failed;
            }
            // Closed: the pages written before the close stay.
            return cutShort();
        }
        if (!doc.saved) {
            failDocument(name, doc.files);
            return Written::Failed;
        }
        if (!doc.unfinished.isEmpty()) {
            finishing_.reset(new Finishing{name, std::async(std::launch::async, finishDocumentFile, doc.unfinished),
                                           doc.replaced, doc.files});
            continue;
        }
        line(name + QStringLiteral(" 导出成功！"));
        if (doc.replaced > 0) line(name + QStringLiteral(" 替换了输出文件夹中已有的同名文件 %1 个").arg(doc.replaced));
        doEvents();
    }
    return finishPrevious() ? Written::Whole : Written::Failed;
}

BatchDelivery::Document BatchDelivery::writeDocument(const QString& name)
{
    const ExportOptions& o = context_.options;
    const QString docFolder = documentOutputFolder(out_, o.IsCreateDocFolder, name);
    // Refused before anything is read or written: a name the name check
    // refuses, a source that leads out of the batch tree (links), an output
    // folder below the root that is a link.
    QString refusal;
    if (!isUsableName(name)) {
        refusal = QStringLiteral("文件夹名不能用作档案（件）名称【") + name + u'】';
    } else if (const QString away = documentLeavingBatchTree(name); !away.isEmpty()) {
        refusal = QStringLiteral("档案文件指向档案文件夹以外【") + away + u'】';
    } else if (hasLinkBelow(docFolder, o.SavePath)) {
        refusal = QStringLiteral("输出文件夹是链接，不能写入【") + docFolder + u'】';
    }
    if (!refusal.isEmpty()) {
        logLine(refusal);
        context_.state.failure = refusal;
    }
    const QString base = AutoMakeNewDocumentName(o.renameRule, batchId_, name, o.ReNameSp1, o.ReNameSp2);
    if (context_.resetImageControls) context_.resetImageControls();
    // Temporary files that a killed run left in the output folder go first,
    // once, when the run first writes there (later ones may hold a file
    // still finishing).
    const QString clean = QDir::cleanPath(docFolder);
    if (refusal.isEmpty() && QFileInfo(docFolder).isDir() && !cleaned_.contains(clean)) removeAtomicTemporaries(docFolder);
    cleaned_.insert(clean);
    if (refusal.isEmpty()) {
        // The folders this document's files go into that are not there yet.
        const QString top = QDir::cleanPath(QFileInfo(o.SavePath).absoluteFilePath());
        QStringList missing;
        for (QString f = clean; isInside(f, top) && !QFileInfo::exists(f); f = QFileInfo(f).path()) missing.prepend(f);
        record_.madeFolders(missing);
    }
    docFiles_.clear();
    Document doc;
    doc.saved = refusal.isEmpty() && SaveAsDocument(context_.control, name, o.SaveFileType, !o.IsMutiPage,
                                                    o.CompressionType, o.CompressionRatios, docFolder, context_.mask,
                                                    base, &context_.state, &doc.unfinished);
    doc.files = docFiles_;
    doc.replaced = context_.state.replacedFiles;
    return doc;
}

bool BatchDelivery::finishPrevious()
{
    if (!finishing_) return true;
    const QString error = finishing_->error.get();
    const Finishing done{finishing_->name, {}, finishing_->replaced, finishing_->files};
    finishing_.reset();
    if (!error.isEmpty()) {
        logDocumentExportFailure(error);
        context_.state.failure = error;
        failDocument(done.name, done.files);
        return false;
    }
    line(done.name + QStringLiteral(" 导出成功！"));
    if (done.replaced > 0) line(done.name + QStringLiteral(" 替换了输出文件夹中已有的同名文件 %1 个").arg(done.replaced));
    doEvents();
    return true;
}

void BatchDelivery::keepPart()
{
    // The batch ends part-delivered (a document failed with the batch sharing
    // its folder, or the window closed): what was written whole stays and is
    // recorded beside what the last delivery left.
    reportKept(record_.keepWritten().kept, QStringLiteral("已被修改或替换，未撤回"));
    if (!lastDelivery_.record(out_, extension_, record_.writtenFiles(), true))
        logLine(QStringLiteral("无法记录已导出的文件【") + batchId_ + u'】');
}

void BatchDelivery::takeBackBatch()
{
    // Every file of the last delivery that this run replaced is put back,
    // every file it created goes, and so do the folders it made once empty.
    // The record of the last delivery stays.
    const TakeBackCount c = record_.takeBackAll();
    if (c.restored > 0) line(QStringLiteral("档案：") + batchId_ + QStringLiteral(" 已放回上次导出的文件 %1 个").arg(c.restored));
    reportKept(c.kept, QStringLiteral("已被修改或替换，未撤回"));
}

void BatchDelivery::failDocument(const QString& name, const QStringList& files)
{
    // The files of the last delivery under its names stay as they were (put
    // back where the document had replaced them).
    int old = 0;
    for (const QString& f : files) old += record_.hadOldFile(f) ? 1 : 0;
    const TakeBackCount c = record_.putBackReplaced(files);
    line(name + QStringLiteral(" 导出失败！"));
    if (!context_.state.failure.isEmpty()) line(name + QStringLiteral(" 原因：") + context_.state.failure);
    if (old - c.kept.size() > 0) line(name + QStringLiteral(" 上次导出的同名文件 %1 个保持原样").arg(old - c.kept.size()));
    reportKept(c.kept, QStringLiteral("已被修改或替换，未撤回"));
}

void BatchDelivery::changed()
{
    // What it wrote is taken back, also from an output folder shared with
    // other batches: files of pages that changed, or of a page that left a
    // document, would otherwise stay beside what the next run delivers.
    logLine(QStringLiteral("档案在导出期间被修改【") + batchId_ + u'】');
    takeBackBatch();
    line(QStringLiteral("档案：") + batchId_ + QStringLiteral("在导出期间被修改，留待下次重新导出！"));
}

void BatchDelivery::settle(bool whole)
{
    // Marked only when its pages are as they were read and its row is still
    // in the committed state (not committed again from its catalogue, say).
    // A failed batch with a folder of its own is taken back whole; one that
    // shares the output folder keeps the documents delivered before.
    bool ok = whole;
    if (ok && SourceSnapshot::of(app().RootPath) != read_) {
        changed();
        ok = false;
    } else if (!ok && context_.options.IsCreateBatchFolder) {
        takeBackBatch();
    } else if (!ok) {
        keepPart();
    }
    if (ok) ok = deliverWhole();
    // What the batch wrote is delivered, taken back, or stays as a failed
    // batch leaves it: no later run needs to know of it.
    closeRecord();
    if (!ok) AddBatchRemark(batchId_, kRemarkFailed);
}

bool BatchDelivery::deliverWhole()
{
    // Recorded first with the files of the last delivery that this one did
    // not write again still in it, so that a kill before they are gone leaves
    // them to the next delivery; then marked whole in the run's record, so
    // that a kill from here on leaves the delivery to keep.
    const QByteArray recordBefore = lastDelivery_.saved();
    if (!lastDelivery_.record(out_, extension_, record_.writtenFiles(), true))
        logLine(QStringLiteral("无法记录已导出的文件【") + batchId_ + u'】');
    record_.markWhole();
    switch (markExported(rowKey_)) {
    case Mark::Done:
        record_.delivered();
        removeWhatNoLongerBelongs(recordBefore);
        line(QStringLiteral("档案导出成果成功！"));
        return true;
    case Mark::StateChanged:
        // Reopened in the main program: nothing of the last delivery has
        // gone, and it is all put back, its record too.
        record_.reopened();
        lastDelivery_.restore(recordBefore);
        changed();
        return false;
    case Mark::Failed:
        // Not known to be marked: the files of the last delivery stay, and
        // the record keeps them for the next delivery to remove.
        record_.delivered();
        line(QStringLiteral("档案导出数字化成果失败！"));
        return false;
    }
    return false;
}

void BatchDelivery::removeWhatNoLongerBelongs(const QByteArray& recordBefore)
{
    // The files of the last delivery into this folder in this form that this
    // one did not write again (an entry gone from the catalogue, pages beyond
    // an entry's new end) no longer belong to the batch and go, each only
    // while it is still exactly as delivered then. Only now that the batch is
    // marked, still committed: a batch reopened meanwhile loses nothing.
    const DeliveredFiles::Stale stale = lastDelivery_.removeStale(out_, extension_, context_.state.written, recordBefore);
    for (const QString& f : stale.removed) logLine(QStringLiteral("删除上次导出中已不属于该档案的文件：") + f);
    if (!stale.removed.isEmpty())
        line(QStringLiteral("档案：") + batchId_ +
             QStringLiteral(" 删除了上次导出中已不属于该档案的文件 %1 个").arg(stale.removed.size()));
    reportKept(stale.kept, QStringLiteral("已被修改或替换，未删除"));
    // What is settled leaves the record (nothing to do when all was written again).
    if (stale.notWrittenAgain > 0 && !lastDelivery_.record(out_, extension_, record_.writtenFiles(), false))
        logLine(QStringLiteral("无法记录已导出的文件【") + batchId_ + u'】');
}

}  // namespace kavo::orvend
