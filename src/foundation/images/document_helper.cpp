/*
 * Works on documents of the open batch through image controls: it inserts pages of image files as
 * new page files listed in a Document, and it deletes, splits, exports and merges documents. Each
 * routine catches exceptions, logs them and returns false or an empty text rather than throwing. A
 * page file is written before a list names it, and a list is removed or replaced before the files
 * it names are deleted. Outputs made of many pages grow in a .part file that is renamed over the
 * target once it is whole.
 */
#include "foundation/images/document_helper.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "platform/fs/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <cerrno>
#include <unistd.h>

namespace kavo {

namespace {

// Log source of the first group of routines; the later ones log under the application title.
const QString kSource = QStringLiteral("DocumentHelper");

QString errorText(const std::exception& e) { return QString::fromStdString(e.what()); }

// Whether page `page` of `file` loads; the control is left empty.
bool pageReadable(imaging::ImageControl& img, const QString& file, int page)
{
    // The page number goes in before the file is set; the error and the image are read right after
    // setting it.
    img.LoadPageNumber = page;
    img.setImageFile(file);
    const bool ok = img.ImagError() == imaging::ImagErr::Ok && img.hasImage();
    // Clearing both the file and the picture leaves nothing of the probe in the control.
    img.setImageFile(QString());
    img.setPicture(imaging::Image());
    return ok;
}

// Why a folder that FolderDelete could not remove is still there: the first
// item left in it that cannot be removed, with the system's reason.
QString whyNotRemoved(const QString& folder)
{
    // Errors go into ec, so a tree that cannot be read ends the walk instead of throwing.
    std::error_code ec;
    std::filesystem::path root(QFile::encodeName(QDir::cleanPath(folder)).toStdString());
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code step;
        // Folders are skipped: a file is blamed when the folder holding it is not writable, since
        // removing a file needs write access to its folder.
        if (it->is_directory(step)) continue;
        if (::access(it->path().parent_path().c_str(), W_OK) != 0)
            return QStringLiteral("【%1】").arg(QString::fromStdString(it->path().string())) + SystemErrorText(errno);
    }
    // A walk that failed reports its own error.
    if (ec) return SystemErrorText(ec);
    const QString parent = QFileInfo(QDir::cleanPath(folder)).absolutePath();
    // Removing the folder itself needs write access to its parent.
    if (::access(QFile::encodeName(parent).constData(), W_OK) != 0) return SystemErrorText(errno);
    // Nothing found to blame: the folder is reported as not empty.
    return SystemErrorText(ENOTEMPTY);
}

}  // namespace

// Copies page sourcePage of source into a new .tif page file in the document's folder and lists it
// at position, as AddPage takes it; the list changes in memory only, so the caller saves it.
bool InsertPageToDocument(imaging::ImageControl& img, const QString& source, Document& doc, int position,
                          int sourcePage)
{
    // Under the caller's failure report when one is open: the box below is
    // then the caller's, with the cause noted here.
    FailureReport report;
    const auto fail = [&](const QString& head) {
        report.tell(Message{head, app().title, MsgIcon::Critical, MsgButtons::Ok});
        return false;
    };
    try {
        const QString folder = GetDocumentFolder(doc.DocName());
        if (folder.isEmpty()) {
            noteFailureCause(QStringLiteral("文档【%1】不能作为档案包中的文件夹").arg(doc.DocName()));
            return fail(QStringLiteral("插入页失败-保存失败!"));
        }
        const QString name = GeneratePageName(folder);
        const QString file = folder + name + QStringLiteral(".tif");
        // Written compressed at level 0 and not appended, so the page file is new.
        if (!SaveImage(img, source, sourcePage, file, true, 0, false)) {
            // A page that cannot be read is no failed save: say which it was.
            if (!pageReadable(img, source, sourcePage)) return fail(QStringLiteral("插入页失败！"));
            return fail(QStringLiteral("插入页失败-保存失败!"));
        }
        if (!doc.AddPage(name, position)) {
            // The page file goes again when the list refuses the page, so no unlisted page file
            // stays behind.
            FileDelete(file, true);
            return fail(QStringLiteral("插入页失败！"));
        }
        return true;
    } catch (const std::exception& e) {
        // An exception is logged, its text noted as the cause, and the report handed on through
        // passOn instead of through fail.
        WriteLog(QStringLiteral("InsertPageToDocument-") + errorText(e), kSource);
        noteFailureCause(errorText(e));
        report.passOn();
        return false;
    }
}

// Inserts every page of source in order: all pages are probed first, then each goes through
// InsertPageToDocument.
bool InsertAllPageToDocument(imaging::ImageControl& img2, imaging::ImageControl& img, const QString& source,
                             Document& doc, int position)
{
    try {
        const int count = TifPagesCount(img, img2, source);
        // A file with damaged data on any page (or a broken chain of pages),
        // or with a page of a kind that is not read, is refused whole, before
        // any of its pages goes in.
        for (int i = 1; i <= count; ++i) {
            img.LoadPageNumber = i;
            img.setImageFile(source);
            const int code = img.ImagError();
            img.setImageFile(QString());
            // Only corrupt or unsupported pages refuse the file at this stage.
            if (code == imaging::ImagErr::Corrupt || code == imaging::ImagErr::Unsupported) {
                WriteLog(QStringLiteral("InsertAllPageToDocument-") + imaging::imagErrorText(code) +
                             QStringLiteral(" 第") + QString::number(i) + QStringLiteral("页：") + source,
                         kSource);
                noteFailureCause(PageReadFailure(source, i, code));
                return false;
            }
        }
        for (int i = 1; i <= count; ++i) {
            // A position of 1 or more moves on by one per page so the pages keep their order:
            // position 3 puts page 1 at 3 and page 2 at 4. A negative position appends each page;
            // 0 fails in AddPage unless the list is empty.
            const int at = position >= 1 ? position + i - 1 : position;
            // A failing page stops the run; pages already inserted stay in the list.
            if (!InsertPageToDocument(img, source, doc, at, i)) return false;
        }
        return true;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("InsertAllPageToDocument-") + errorText(e), kSource);
        noteFailureCause(errorText(e));
        return false;
    }
}

// Removes a document's folder: Doc.dat first, then the folder through FolderDelete, noting the
// cause of any failure for the caller's report.
bool DeleteDocumentEx(const QString& docName)
{
    try {
        const QString folder = GetDocumentFolder(docName);
        // A name without a folder, or a folder not on disk, fails with a noted cause but no log
        // line.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            noteFailureCause(QStringLiteral("目录【%1】没有文件夹，没有可删除的页").arg(docName));
            return false;
        }
        // The page list goes first, and for good: a deletion cut short leaves
        // an entry without a list, never a list naming page files now gone.
        // (A folder that is a link is removed as a link, nothing behind it.)
        const QString list = GetDocDatPath(docName);
        if (!QFileInfo(QDir::cleanPath(folder)).isSymLink() && QFileInfo::exists(list)) {
            // A list that cannot be removed stops the deletion before any page file is touched.
            if (::unlink(QFile::encodeName(list).constData()) != 0) {
                const QString cause = QStringLiteral("无法删除【%1】：%2").arg(list, SystemErrorText(errno));
                WriteLog(QStringLiteral("DocumentHelper-DeleteDocumentEx-Err:") + cause, app().title);
                noteFailureCause(cause);
                return false;
            }
            // syncFolderOf runs on the list's folder before any page goes, keeping the order the
            // comment above asks for.
            syncFolderOf(list);
        }
        if (FolderDelete(folder, app().RootPath)) return true;
        // The folder routine is silent: what is left, and why, is told here.
        const QString cause = QStringLiteral("无法删除文件夹【%1】：%2").arg(QDir::cleanPath(folder), whyNotRemoved(folder));
        WriteLog(QStringLiteral("DocumentHelper-DeleteDocumentEx-Err:") + cause, app().title);
        noteFailureCause(cause);
        return false;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("DocumentHelper-DeleteDocumentEx-Err:") + errorText(e), app().title);
        noteFailureCause(errorText(e));
        return false;
    }
}

// Makes document newName from pages first..last (1-based, inclusive) of src: copies their files
// unless both names share a folder, lists them, saves the new Doc.dat, then deletes the originals.
// src itself is neither changed nor saved.
bool SplitDocument(const Document& src, const QString& newName, int first, int last)
{
    try {
        const QString folder = GetDocumentFolder(newName);
        if (folder.isEmpty()) return false;
        // The same folder means the pages stay where they are and only a new list is written.
        const bool sameDocument = QFileInfo(folder) == QFileInfo(GetDocumentFolder(src.DocName()));
        // Taken before CreateFolderPath, so a failure removes only a folder this call made.
        const bool madeFolder = !FolderExist(folder);
        if (!CreateFolderPath(folder)) return false;

        Document made;
        bool ok = made.CreateDocument(newName);
        std::vector<QString> copied;  // page files this call wrote
        std::vector<QString> sources;  // their originals, deleted at the end
        for (int i = first; ok && i <= last; ++i) {
            const QString page = src.GetPage(i);
            // A number outside 1..src's page count gives an empty name and fails the split; first
            // > last makes an empty list.
            if (page.isEmpty()) {
                ok = false;
                break;
            }
            if (!sameDocument) {
                const QString from = GetPageImagePath(src.DocName(), page);
                const QString to = GetPageImagePath(newName, page);
                // A file that was already at the target is not this call's and is not deleted on
                // failure.
                const bool existed = QFileInfo::exists(to);
                if (!DialogFileCopy(from, to)) {
                    ok = false;
                    break;
                }
                if (!existed) copied.push_back(to);
                sources.push_back(from);
            }
            ok = made.AddPage(page);
        }
        // The list is saved only when every page went in; after that the split counts as done.
        if (ok) ok = made.SaveDocument();
        if (!ok) {
            // Only what this call made goes: the files it copied, then the
            // folder it made when nothing else has come into it meanwhile.
            for (const QString& f : copied) FileDelete(f, false);
            // rmdir removes only an empty folder, so anything else put in it keeps it.
            if (madeFolder && !sameDocument) QDir().rmdir(folder);
            return false;
        }
        // The new Doc.dat is written: now the originals may go.
        for (const QString& f : sources) FileDelete(f, true);
        return true;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("SplitDocument-") + errorText(e), kSource);
        return false;
    }
}

}  // namespace kavo

namespace kavo {

namespace {

// Log lines of these routines carry the application title as source and the prefix
// DocumentHelper-.
void logIdle(const QString& text) { WriteLog(QStringLiteral("DocumentHelper-") + text, app().title); }

// Moves from onto to, replacing a target that exists; false on any error. Names pass through
// toStdString, so as UTF-8.
bool replaceFile(const QString& from, const QString& to)
{
    std::error_code ec;
    std::filesystem::rename(from.toStdString(), to.toStdString(), ec);
    return !ec;
}

}  // namespace

// Exports a document to savePath: with isPageFile one file per page, otherwise one file of all
// pages. saveFileType 0 writes TIFF, 1 JPEG per page, other values PDF; compressionType 0 turns
// compression on; subFolderType 1 puts the output in a folder named newName.
bool SaveAsDocument(imaging::ImageControl& img, const QString& docName, int saveFileType, bool isPageFile,
                    int compressionType, int compressionLevel, const QString& savePath, int subFolderType,
                    const QString& newName)
{
    // Declared outside the try so the handler can delete the file being written.
    QString inWork;
    try {
        Document doc;
        if (!doc.LoadDocument(docName)) return false;
        if (!isUsableName(newName)) {
            logIdle(QStringLiteral("SaveAsDocument-名称不能作为文件名 [") + newName + QStringLiteral("]"));
            return false;
        }
        const bool compress = compressionType == 0;
        QString folder = AddBackslash(savePath);
        if (subFolderType == 1) {
            folder += newName + QStringLiteral("/");
            if (!CreateFolderPath(folder)) return false;
        }
        // saveFileType 1 gives .jpg only per page; as one file it falls to .pdf, written by
        // SavePDF.
        const QString ext = saveFileType == 0                 ? QStringLiteral(".tif")
                            : saveFileType == 1 && isPageFile ? QStringLiteral(".jpg")
                                                              : QStringLiteral(".pdf");
        if (isPageFile) {
            for (int i = 1; i <= doc.PageCount(); ++i) {
                const QString source = GetPageImagePath(doc.DocName(), doc.GetPage(i));
                // With subFolderType 0 the number follows the name: newName A, page 2, TIFF gives
                // folder + A2.tif; with 1 it is the file 2.tif inside the folder newName.
                inWork = (subFolderType == 0 ? folder + newName : folder) + QString::number(i) + ext;
                const bool ok = saveFileType == 0   ? SaveImage(img, source, 1, inWork, compress, compressionLevel, false)
                                : saveFileType == 1 ? SaveJPG(img, source, 1, inWork, compressionLevel)
                                                    : SavePDF(img, source, 1, inWork, compress, compressionLevel, false);
                // A failed page removes its own file and stops; files of earlier pages stay.
                if (!ok) {
                    FileDelete(inWork, false);
                    logIdle(subFolderType == 0
                                ? QStringLiteral("SaveAsDocument-按页保存时出错。按页保存，但不以文档名创建目录时，只导出文档第一页，并以文档名作为文件名")
                                : QStringLiteral("SaveAsDocument-按页保存时出错。页码：") + QString::number(i));
                    return false;
                }
                // Between pages, doEvents lets pending events run during a long export.
                doEvents();
            }
            return true;
        }
        // One file: it grows beside the target and takes its name when whole.
        const QString target = folder + newName + ext;
        inWork = target + QStringLiteral(".part");
        // Any earlier .part is removed before page 1 is written to it without append.
        FileDelete(inWork, false);
        for (int i = 1; i <= doc.PageCount(); ++i) {
            const QString source = GetPageImagePath(doc.DocName(), doc.GetPage(i));
            // Page 1 creates the file; each later page is appended.
            const bool append = i > 1;
            const bool ok = saveFileType == 0 ? SaveImage(img, source, 1, inWork, compress, compressionLevel, append)
                                              : SavePDF(img, source, 1, inWork, compress, compressionLevel, append);
            if (!ok) {
                FileDelete(inWork, false);
                logIdle(QStringLiteral("SaveAsDocument-按文档保存时出错。页码：") + QString::number(i));
                return false;
            }
            doEvents();
        }
        // With no pages nothing was written: there is no rename, no target, and the result is
        // true.
        if (doc.PageCount() > 0 && !replaceFile(inWork, target)) {
            FileDelete(inWork, false);
            logIdle(QStringLiteral("SaveAsDocument-按文档保存时出错。页码：") + QString::number(doc.PageCount()));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (!inWork.isEmpty()) FileDelete(inWork, false);
        logIdle(QStringLiteral("SaveAsDocument-") + errorText(e));
        return false;
    }
}

// Deletes page pageNumber from a file through the control; on an engine error it empties the
// control and logs the code.
bool DeletePage(imaging::ImageControl& img, const QString& file, int pageNumber)
{
    try {
        img.DeletePageOfFile(file, pageNumber);
        if (img.ImagError() == imaging::ImagErr::Ok) return true;
        const int code = img.ImagError();
        img.setImageFile(QString());
        img.setPicture(imaging::Image());
        logIdle(QStringLiteral("DeletePage-Err:") + QStringLiteral("页没有删除") +
                QStringLiteral(" ImgDelete.ImagError=") + QString::number(code));
        return false;
    } catch (const std::exception& e) {
        logIdle(QStringLiteral("DeletePage-Err:") + errorText(e) + QStringLiteral(" ImgDelete.ImagError=") +
                QString::number(img.ImagError()));
        return false;
    }
}

// Returns a document name whose folder does not exist yet: docName itself, or docName_n for n from
// startIndex up to 1000. Example: with A and A_1 taken and startIndex 1, the result is A_2.
QString MakeOnlyOneFileName(const QString& docName, int startIndex)
{
    try {
        const auto taken = [](const QString& name) {
            const QString folder = GetDocumentFolder(name);
            // A name without a folder stops the search; the catch logs it and returns an empty
            // text.
            if (folder.isEmpty()) throw std::invalid_argument("名称不能作为文件夹名，或没有打开的档案包");
            return QFileInfo::exists(folder);
        };
        if (!taken(docName)) return docName;
        for (int n = startIndex; n <= 1000; ++n) {
            const QString name = docName + QStringLiteral("_") + QString::number(n);
            if (!taken(name)) return name;
        }
        // All names taken: empty text, without a log line.
        return QString();
    } catch (const std::exception& e) {
        logIdle(QStringLiteral("MakeOnlyOneFileName-") + errorText(e));
        return QString();
    }
}

// Writes every page of the first id's .tif in RootPath, then every page of the second's, into
// newName.tif there, through a .part file renamed over the target. Ids past the second are not
// used.
bool MergeDocument(imaging::ImageControl& img, const QString& newName, const QStringList& mergedDocIds)
{
    QString partial;
    try {
        // Fewer than two ids, or a missing source file, fail without a log line.
        if (mergedDocIds.size() < 2) return false;
        const QString root = app().RootPath;
        for (const QString& name : {newName, mergedDocIds[0], mergedDocIds[1]})
            if (root.isEmpty() || !isUsableName(name))
                throw std::invalid_argument("名称不能作为文件名，或没有打开的档案包");
        const QString first = root + QStringLiteral("/") + mergedDocIds[0] + QStringLiteral(".tif");
        const QString second = root + QStringLiteral("/") + mergedDocIds[1] + QStringLiteral(".tif");
        if (!FileExist(first) || !FileExist(second)) return false;

        const QString target = root + QStringLiteral("/") + newName + QStringLiteral(".tif");
        partial = target + QStringLiteral(".part");
        FileDelete(partial, false);
        // A second control that TifPagesCount uses beside img.
        imaging::ImageControl counter;
        bool append = false;
        for (const QString& source : {first, second}) {
            const int pages = TifPagesCount(img, counter, source);
            for (int i = 1; i <= pages; ++i) {
                if (!SaveImage(img, source, i, partial, true, 0, append))
                    throw std::runtime_error("页没有写入");
                // Every page after the first one written is appended, also across the two sources.
                append = true;
            }
        }
        if (!replaceFile(partial, target)) throw std::runtime_error("文件不能改名");
        return true;
    } catch (const std::exception& e) {
        if (!partial.isEmpty()) FileDelete(partial, false);
        logIdle(QStringLiteral("MergeDocument-") + errorText(e));
        return false;
    }
}

bool MergeDocumentFor奇偶排序(const QString&, const QStringList&, bool) { return false; }

}  // namespace kavo
