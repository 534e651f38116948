#include "export/document_export.h"

#include "export/naming.h"
#include "export/page_writers.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/core/settings.h"
#include "foundation/core/numbers.h"
#include "foundation/document/document.h"
#include "platform/fs/atomic_file.h"
#include "platform/imaging/image_control.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <vector>

namespace kavo::orvend {

namespace {

void logLine(const QString& message) { logDocumentExportFailure(message); }

// Deletes a file, quietly: a missing file or a failure is ignored.
void dropFile(const QString& file)
{
    if (!file.isEmpty()) QFile::remove(file);
}

QString key(const QString& file) { return QDir::cleanPath(QFileInfo(file).absoluteFilePath()); }

}  // namespace

void logDocumentExportFailure(const QString& message)
{
    WriteLog(QStringLiteral("DocumentHelper-SaveAsDocument-") + message, app().title);
}

QString finishDocumentFile(const UnfinishedFile& file)
{
    auto fail = [&file](const QString& text) {
        dropFile(file.partial);
        return text;
    };
    // The file is whole: what it holds is told (read back and hashed) while
    // the disk takes it, and both are done before it takes its name.
    std::future<void> told;
    if (file.beforeRename)
        told = std::async(std::launch::async, [&file] { file.beforeRename(file.partial, file.target); });
    const bool synced = syncFile(file.partial);
    if (told.valid()) told.get();
    if (!synced) return fail(QStringLiteral("无法写入磁盘：") + file.partial);
    std::error_code ec;
    std::filesystem::rename(file.partial.toStdString(), file.target.toStdString(), ec);
    if (ec) return fail(QString::fromLocal8Bit(ec.message().c_str()));
    syncFolderOf(file.target);
    return QString();
}

int pagesInMemorySetting()
{
    if (app().IniPath.isEmpty()) return kDefaultPagesInMemory;
    const QString text = ReadINI(app().IniPath, QStringLiteral("Setting"), QStringLiteral("PagesInMemory"),
                                 QString::number(kDefaultPagesInMemory));
    const double n = leadingNumber(text);
    return n >= 1 && n <= 4096 ? int(n) : kDefaultPagesInMemory;
}

bool SaveAsDocument(imaging::ImageControl& ImgControl, const QString& DocumentID, int SaveFileType, bool IsPageFile,
                    int CompressionType, int CompressionRatios, const QString& SavePath, const QString& SubFolderType,
                    const QString& NewDocumentID, ExportRunState* run, UnfinishedFile* unfinished)
{
    const QString extension = outputExtension(SaveFileType, !IsPageFile);
    const bool compress = CompressionType == 0;

    Document doc;
    if (!doc.LoadDocument(DocumentID, false)) return false;  // the batch tree is only read

    const QString folder = AddBackslash(SavePath);
    const QString target = folder + NewDocumentID + extension;
    // Named as a temporary file, so that one left by a killed run is removed
    // before the next export into this folder.
    const QString partial = freshTemporaryPath(target);
    const bool multi = !IsPageFile;

    // The output file names: separators typed by the operator must not lead
    // the files out of their folder.
    if (run) run->replacedFiles = 0;
    QStringList files;
    if (multi) {
        if (doc.PageCount() > 0) files << target;
    } else {
        for (int i = 1; i <= doc.PageCount(); ++i)
            files << outputFilePath(folder, NewDocumentID, i, SubFolderType, extension);
    }
    for (const QString& f : files) {
        if (!isUsableFileName(f.mid(folder.size()))) {
            logLine(QStringLiteral("输出文件名不可用：") + f);
            return false;
        }
        if (run && run->written.contains(key(f))) {
            logLine(QStringLiteral("输出文件已被本次导出的其他档案使用：") + f);
            return false;
        }
    }

    const QString folderError = MakeOutputFolder(folder);
    if (!folderError.isEmpty()) {
        logLine(folderError);
        return false;
    }
    if (run) {
        QStringList keys;
        for (const QString& f : files) {
            if (QFileInfo(f).isFile()) ++run->replacedFiles;
            keys << key(f);
        }
        for (const QString& k : keys) run->written.insert(k);
        if (run->willWrite && !keys.isEmpty() && !run->willWrite(keys)) {
            logLine(QStringLiteral("无法保留上次导出的同名文件，档案（件）未导出：") + folder);
            return false;
        }
    }

    // A multi-page file grows in a temporary file beside the target and
    // replaces it only when every page is in.
    auto failMulti = [&] { dropFile(partial); };
    if (multi) dropFile(partial);

    // Page files are flushed to disk on a worker thread while the next page
    // is prepared; each gets its name only once it is on disk, and all are
    // there before the document counts as exported.
    std::optional<DeferredCommits> pageFlushes;
    if (IsPageFile) {
        pageFlushes.emplace(folder);
        if (run && run->beforeRename) pageFlushes->setBeforeRename(run->beforeRename);
    }

    // The pages are read, checked and encoded ahead on the page threads; the
    // writer takes them in page order, so files, page order and the reports
    // are those of a page-by-page export.
    const PageWriter writer = (IsPageFile ? SaveFileType == kSaveTif || SaveFileType == kSaveJpg
                                          : SaveFileType == kSaveTif)
                                  ? PageWriter::Image
                                  : PageWriter::Pdf;
    std::vector<PageRequest> requests;
    requests.reserve(size_t(doc.PageCount()));
    for (int i = 1; i <= doc.PageCount(); ++i) {
        PageRequest r;
        r.writer = writer;
        r.imagePath = GetPageImagePath(doc.DocName(), doc.GetPage(i));
        r.pageNum = 1;
        r.target = IsPageFile ? files[i - 1] : partial;
        r.compress = compress;
        r.compressionRatios = CompressionRatios;
        r.factor1 = ImgControl.SaveJpegFactor1;
        r.factor2 = ImgControl.SaveJpegFactor2;
        if (run) r.check = run->pageCheck;
        requests.push_back(std::move(r));
    }
    std::shared_ptr<OrderedPool<PreparedPage>> pool = run ? run->pagePool : nullptr;
    if (!pool) {
        pool = std::make_shared<OrderedPool<PreparedPage>>(pageWorkerCount(), pagesInMemorySetting());
        if (run) run->pagePool = pool;
    }
    auto shared = std::make_shared<std::vector<PageRequest>>(std::move(requests));
    pool->start(int(shared->size()), [shared](int index) { return PreparePage((*shared)[size_t(index)]); });
    // However the document ends, no page of it is still in work afterwards.
    struct Cancel {
        OrderedPool<PreparedPage>& pool;
        ~Cancel() { pool.cancel(); }
    } cancelOnExit{*pool};

    for (int i = 1; i <= doc.PageCount(); ++i) {
        PreparedPage page = pool->take(doEvents);
        if (IsPageFile) {
            // A page that fails leaves its name as it was (old file or none).
            if (!SavePreparedPage(ImgControl, std::move(page), false)) {
                logLine(QStringLiteral("按页保存时出错。页码：") + QString::number(i));
                return false;
            }
        } else {
            // The temporary file is flushed to disk once, before its rename.
            if (!SavePreparedPage(ImgControl, std::move(page), i > 1, false)) {
                failMulti();
                logLine(QStringLiteral("按多页文件保存时出错。页码：") + QString::number(i));
                return false;
            }
        }
        doEvents();
        if (run && run->abort && run->abort()) {
            if (multi) dropFile(partial);
            return false;
        }
    }

    if (pageFlushes) {
        const QStringList failed = pageFlushes->finish();
        if (!failed.isEmpty()) {
            for (int i = 1; i <= files.size(); ++i)
                if (failed.contains(files[i - 1])) {
                    logLine(QStringLiteral("按页保存时出错。页码：") + QString::number(i));
                    break;
                }
            return false;
        }
    }

    if (multi && doc.PageCount() > 0) {
        const UnfinishedFile file{partial, target, run ? run->beforeRename : nullptr};
        if (unfinished) {
            *unfinished = file;
            return true;
        }
        const QString error = finishDocumentFile(file);
        if (!error.isEmpty()) {
            logLine(error);
            return false;
        }
    }
    return true;
}

}  // namespace kavo::orvend
