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
#include "platform/fs/system_error_text.h"
#include "platform/imaging/image_control.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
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
    const int why = errno;
    if (told.valid()) told.get();
    const QString name = QFileInfo(file.target).fileName();
    if (!synced) return fail(QStringLiteral("输出文件【%1】不能写入磁盘：%2").arg(name, SystemErrorText(why)));
    std::error_code ec;
    std::filesystem::rename(file.partial.toStdString(), file.target.toStdString(), ec);
    if (ec) return fail(QStringLiteral("输出文件【%1】不能命名：%2").arg(name, SystemErrorText(ec)));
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
    // A failure: its log line, and its cause for the progress list.
    if (run) run->failure.clear();
    const auto fail = [run](const QString& log, const QString& cause) {
        if (!log.isEmpty()) logLine(log);
        if (run) run->failure = cause;
        return false;
    };

    Document doc;
    if (!doc.LoadDocument(DocumentID, false))  // the batch tree is only read; the load logs why
        return fail(QString(), QStringLiteral("页列表（Doc.dat）不存在、为空或已损坏，不能读取"));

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
        const QString name = f.mid(folder.size());
        if (!isUsableFileName(name))
            return fail(QStringLiteral("输出文件名不可用：") + f, QStringLiteral("输出文件名【%1】不可用").arg(name));
        if (run && run->written.contains(key(f)))
            return fail(QStringLiteral("输出文件已被本次导出的其他档案使用：") + f,
                        QStringLiteral("输出文件【%1】已被本次导出的其他档案（件）使用").arg(name));
    }

    const QString folderError = MakeOutputFolder(folder);
    if (!folderError.isEmpty()) return fail(folderError, folderError);
    if (run) {
        QStringList keys;
        for (const QString& f : files) {
            if (QFileInfo(f).isFile()) ++run->replacedFiles;
            keys << key(f);
        }
        for (const QString& k : keys) run->written.insert(k);
        if (run->willWrite && !keys.isEmpty() && !run->willWrite(keys))
            return fail(QStringLiteral("无法保留上次导出的同名文件，档案（件）未导出：") + folder,
                        QStringLiteral("无法保留上次导出的同名文件"));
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
        QString why;
        if (IsPageFile) {
            // A page that fails leaves its name as it was (old file or none).
            if (!SavePreparedPage(ImgControl, std::move(page), false, true, &why))
                return fail(QStringLiteral("按页保存时出错。页码：") + QString::number(i),
                            QStringLiteral("第%1页：").arg(i) + why);
        } else {
            // The temporary file is flushed to disk once, before its rename.
            if (!SavePreparedPage(ImgControl, std::move(page), i > 1, false, &why)) {
                failMulti();
                return fail(QStringLiteral("按多页文件保存时出错。页码：") + QString::number(i),
                            QStringLiteral("第%1页：").arg(i) + why);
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
                if (failed.contains(files[i - 1]))
                    return fail(QStringLiteral("按页保存时出错。页码：") + QString::number(i),
                                QStringLiteral("第%1页：输出文件【%2】不能写入磁盘")
                                    .arg(i)
                                    .arg(files[i - 1].mid(folder.size())));
            return fail(QString(), QStringLiteral("输出文件不能写入磁盘"));
        }
    }

    if (multi && doc.PageCount() > 0) {
        const UnfinishedFile file{partial, target, run ? run->beforeRename : nullptr};
        if (unfinished) {
            *unfinished = file;
            return true;
        }
        const QString error = finishDocumentFile(file);
        if (!error.isEmpty()) return fail(error, error);
    }
    return true;
}

}  // namespace kavo::orvend
