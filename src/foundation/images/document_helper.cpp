#include "foundation/images/document_helper.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"

#include <QFileInfo>

#include <exception>
#include <vector>

namespace kavo {

namespace {

const QString kSource = QStringLiteral("DocumentHelper");

QString errorText(const std::exception& e) { return QString::fromStdString(e.what()); }

}  // namespace

bool InsertPageToDocument(imaging::ImageControl& img, const QString& source, Document& doc, int position,
                          int sourcePage)
{
    try {
        const QString folder = GetDocumentFolder(doc.DocName());
        if (folder.isEmpty()) {
            msgBox(QStringLiteral("插入页失败-保存失败!"), MsgButtons::Ok, MsgIcon::Critical, app().title);
            return false;
        }
        const QString name = GeneratePageName(folder);
        const QString file = folder + name + QStringLiteral(".tif");
        if (!SaveImage(img, source, sourcePage, file, true, 0, false)) {
            msgBox(QStringLiteral("插入页失败-保存失败!"), MsgButtons::Ok, MsgIcon::Critical, app().title);
            return false;
        }
        if (!doc.AddPage(name, position)) {
            FileDelete(file, true);
            msgBox(QStringLiteral("插入页失败！"), MsgButtons::Ok, MsgIcon::Critical, app().title);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("InsertPageToDocument-") + errorText(e), kSource);
        return false;
    }
}

bool InsertAllPageToDocument(imaging::ImageControl& img2, imaging::ImageControl& img, const QString& source,
                             Document& doc, int position)
{
    try {
        const int count = TifPagesCount(img, img2, source);
        for (int i = 1; i <= count; ++i) {
            const int at = position >= 1 ? position + i - 1 : position;
            if (!InsertPageToDocument(img, source, doc, at, i)) return false;
        }
        return true;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("InsertAllPageToDocument-") + errorText(e), kSource);
        return false;
    }
}

bool DeleteDocumentEx(const QString& docName)
{
    try {
        const QString folder = GetDocumentFolder(docName);
        if (folder.isEmpty()) return false;
        return FolderDelete(folder, app().RootPath);
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("DocumentHelper-DeleteDocumentEx-Err:") + errorText(e), app().title);
        return false;
    }
}

bool SplitDocument(const Document& src, const QString& newName, int first, int last)
{
    try {
        const QString folder = GetDocumentFolder(newName);
        if (folder.isEmpty()) return false;
        const bool sameDocument = QFileInfo(folder) == QFileInfo(GetDocumentFolder(src.DocName()));
        const bool madeFolder = !FolderExist(folder);
        if (!CreateFolderPath(folder)) return false;

        Document made;
        bool ok = made.CreateDocument(newName);
        std::vector<QString> copied;  // page files this call wrote
        std::vector<QString> sources;  // their originals, deleted at the end
        for (int i = first; ok && i <= last; ++i) {
            const QString page = src.GetPage(i);
            if (page.isEmpty()) {
                ok = false;
                break;
            }
            if (!sameDocument) {
                const QString from = GetPageImagePath(src.DocName(), page);
                const QString to = GetPageImagePath(newName, page);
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
        if (ok) ok = made.SaveDocument();
        if (!ok) {
            // Only what this call made goes: its folder, or the files it copied.
            if (madeFolder && !sameDocument)
                FolderDelete(folder, app().RootPath);
            else
                for (const QString& f : copied) FileDelete(f, false);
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
