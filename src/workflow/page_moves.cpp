#include "workflow/page_moves.h"

#include "foundation/core/app_context.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "foundation/document/document_links.h"
#include "foundation/images/document_helper.h"

#include <QFileInfo>

namespace kavo {
namespace {

void critical(const QString& text) { msgBox(text, MsgButtons::Ok, MsgIcon::Critical); }

// The first file or folder of the document that a link leads out of the
// batch folder; empty when none does.
QString leavingBatch(const QString& docName) { return DocumentPathLeaving(docName, app().RootPath); }

// True when both names lead to one document folder.
bool sameFolder(const QString& a, const QString& b)
{
    if (a == b) return true;
    const QString ca = QFileInfo(GetDocumentFolder(a)).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(GetDocumentFolder(b)).canonicalFilePath();
}

}  // namespace

bool CopyPageToEntry(imaging::ImageControl& img, const QString& source, int pageIndex, const QString& target,
                     bool atFirst)
{
    const QString loadError = QStringLiteral("加载目标目录dat时出错!");
    Document src;
    if (!src.LoadDocument(source, false) || src.GetPage(pageIndex).isEmpty()) {
        critical(loadError);
        return false;
    }
    if (!isUsableName(target)) {
        critical(loadError);
        return false;
    }
    if (sameFolder(source, target)) {
        critical(QStringLiteral("不能把页面移动到它所在的目录！"));
        return false;
    }
    // Nothing the move reads or writes may lie outside the batch folder.
    for (const QString& doc : {source, target}) {
        if (const QString away = leavingBatch(doc); !away.isEmpty()) {
            critical(QStringLiteral("目录【") + doc + QStringLiteral("】的文件指向档案包文件夹以外【") + away +
                     QStringLiteral("】，不能移动页面！"));
            return false;
        }
    }
    const QString sourceFile = GetPageImagePath(source, src.GetPage(pageIndex));
    Document dst;
    // A target the split left without pages has an empty list: it takes the page.
    const bool ready = QFileInfo::exists(GetDocDatPath(target)) ? dst.LoadPageList(target) : dst.CreateDocument(target);
    if (!ready) {
        critical(loadError);
        return false;
    }
    const int position = atFirst && dst.PageCount() > 0 ? 1 : -1;
    if (!InsertPageToDocument(img, sourceFile, dst, position, 1)) return false;  // it has shown why
    bool saved = false;
    try {
        saved = dst.SaveDocument();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("CopyPageToEntry-") + QString::fromUtf8(e.what()), app().title);
    }
    if (!saved) {
        const QString added = dst.GetPage(position == 1 ? 1 : dst.PageCount());
        FileDelete(GetPageImagePath(target, added), false);
        critical(QStringLiteral("保存目录【") + target + QStringLiteral("】的页面列表失败，页面没有移动！"));
        return false;
    }
    return true;
}

bool RemoveMovedPage(const QString& docName, int pageIndex)
{
    const QString failed = QStringLiteral("页面已复制到目标目录，但从目录【") + docName +
                           QStringLiteral("】删除原页失败，该页现在同时存在于两个目录中，请检查！");
    if (const QString away = leavingBatch(docName); !away.isEmpty()) {
        WriteLog(QStringLiteral("RemoveMovedPage-文件在档案包文件夹以外：") + away, app().title);
        critical(failed);
        return false;
    }
    Document doc;
    if (!doc.LoadDocument(docName) || doc.GetPage(pageIndex).isEmpty()) {
        critical(failed);
        return false;
    }
    if (doc.PageCount() == 1) {
        if (!DeleteDocumentEx(docName)) {
            critical(failed);
            return false;
        }
        return true;
    }
    const QString page = doc.GetPage(pageIndex);
    const QString file = GetPageImagePath(docName, page);
    if (!doc.RemovePage(pageIndex) || !doc.SaveDocument()) {
        critical(failed);
        return false;
    }
    // The file goes once the list no longer names the page (a damaged list may
    // name it twice). One that stays is only an unlisted file.
    for (int p = 1; p <= doc.PageCount(); ++p)
        if (doc.GetPage(p) == page) return true;
    if (!FileDelete(file, false)) WriteLog(QStringLiteral("RemoveMovedPage-页文件没有删除：") + file, app().title);
    return true;
}

bool ClearEntryDocument(const QString& docName)
{
    if (!isUsableName(docName) || app().RootPath.isEmpty()) {
        noteFailureCause(QStringLiteral("目录名【%1】不能作为档案包中的文件夹名称").arg(docName));
        return false;
    }
    return DeleteDocumentEx(docName);
}

}  // namespace kavo
