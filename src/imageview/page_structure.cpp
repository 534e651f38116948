#include "imageview/page_structure.h"

#include "foundation/core/files.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"

#include <QFile>

#include <utility>

namespace kavo::pageops {

namespace {

std::function<bool(const QString&)>& faultHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

bool faultAt(const char* step) { return faultHook() && faultHook()(QString::fromLatin1(step)); }

void removeFiles(const QStringList& files)
{
    for (const QString& f : files) QFile::remove(f);
}

}  // namespace

namespace detail {
void setPageStructureFault(std::function<bool(const QString& step)> fault) { faultHook() = std::move(fault); }
}  // namespace detail

QString splitPage(Document& doc, int c, const imaging::Image& image, int n, int splitType,
                  imaging::ImageControl& crop)
{
    if (n < 1) return {};
    const QString oldName = doc.GetPage(c);
    if (oldName.isEmpty()) return QStringLiteral("第%1页不在文档中").arg(c);
    if ((long long)doc.PageCount() - 1 + n > Document::kMaxPages)
        return QStringLiteral("文档的页数将超过%1").arg(Document::kMaxPages);
    const QString folder = GetDocumentFolder(doc.DocName());
    const QString oldFile = GetPageImagePath(doc.DocName(), oldName);
    if (folder.isEmpty() || oldFile.isEmpty()) return QStringLiteral("文档没有文件夹");

    // 1. Every part file, each cut from its own copy of the unchanged image.
    QStringList names, files;
    for (int i = 1; i <= n; ++i) {
        const QString name = GeneratePageName(folder);
        const QString path = GetPageImagePath(doc.DocName(), name);
        imaging::Image copy = image;
        const bool ok = !faultAt("part") && (splitType == 0 ? SplitImageH(crop, copy, i, n, path, true)
                                                             : SplitImageV(crop, copy, i, n, path, true));
        if (!ok) {
            QFile::remove(path);
            removeFiles(files);
            return QStringLiteral("第%1部分（共%2部分）无法写入").arg(i).arg(n);
        }
        names << name;
        files << path;
    }
    // 2. The list: the parts in place of the split page.
    const Document before = doc;
    bool listed = doc.RemovePage(c);
    for (int i = 0; listed && i < n; ++i)
        listed = c + i > doc.PageCount() ? doc.AddPage(names[i]) : doc.AddPage(names[i], c + i);
    if (!listed || faultAt("list") || !doc.SaveDocument()) {
        doc = before;
        removeFiles(files);
        return QStringLiteral("页面列表（Doc.dat）不能保存");
    }
    // 3. The split page's file, once no entry of the list names it.
    if (!doc.ListsPage(oldName)) FileDelete(oldFile, true);
    return {};
}

QString mergeFailureText(MergeFailure failure)
{
    switch (failure) {
    case MergeFailure::Merge: return QStringLiteral("合并页失败，请退出重试！");
    case MergeFailure::Save: return QStringLiteral("保存合并页时失败，请重试！");
    case MergeFailure::Remove: return QStringLiteral("合并页后，删除临时文件时出错");
    case MergeFailure::None: break;
    }
    return {};
}

MergeFailure mergePage(Document& doc, int c, const imaging::Image& current, bool withPrevious, bool upDown,
                       imaging::ImageControl& insert, imaging::ImageControl& work, int& newCurrent)
{
    const int earlier = withPrevious ? c - 1 : c;
    const int later = earlier + 1;
    const QString earlierName = doc.GetPage(earlier);
    const QString laterName = doc.GetPage(later);
    if (earlierName.isEmpty() || laterName.isEmpty()) return MergeFailure::Merge;
    const QString earlierFile = GetPageImagePath(doc.DocName(), earlierName);
    const QString laterFile = GetPageImagePath(doc.DocName(), laterName);
    const QString folder = GetDocumentFolder(doc.DocName());

    // The earlier page goes first; the neighbour comes from its file.
    imaging::ImageControl first;
    insert.setImageFile(QString());
    insert.setPicture(imaging::Image());
    if (withPrevious) {
        first.setImageFile(earlierFile);
        insert.sethDIB(current);
    } else {
        first.sethDIB(current);
        insert.setImageFile(laterFile);
    }
    if (!first.hasImage() || !insert.hasImage()) return MergeFailure::Merge;
    const bool merged = upDown ? MergeImageForTowPage_UpDown(first, insert, work)
                               : MergeImageForTowPage_LeftRigth(first, insert, work);
    if (!merged) return MergeFailure::Merge;

    // 1. The merged page, as a new page file: the files the list names stay
    // as they are until the list no longer names them, so a crash at any
    // moment leaves a list whose pages are all whole, the old one or the merged.
    const QString mergedName = GeneratePageName(folder);
    const QString mergedFile = GetPageImagePath(doc.DocName(), mergedName);
    if (mergedFile.isEmpty()) return MergeFailure::Save;
    if (faultAt("part") || !SaveImageEx2(first, mergedFile, true, false)) {
        QFile::remove(mergedFile);
        return MergeFailure::Save;
    }
    // 2. The list: the merged page in place of the two.
    const Document before = doc;
    if (!doc.RemovePage(later) || !doc.RemovePage(earlier) ||
        !doc.AddPage(mergedName, earlier > doc.PageCount() ? -1 : earlier)) {
        doc = before;
        QFile::remove(mergedFile);
        return MergeFailure::Remove;
    }
    if (faultAt("list") || !doc.SaveDocument()) {
        doc = before;
        QFile::remove(mergedFile);
        return MergeFailure::Save;
    }
    // 3. The merged page takes the earlier page's name back: written over the
    // earlier page's file, which no entry names now, then listed under it.
    // A list that still names that file elsewhere keeps the new name.
    if (!doc.ListsPage(earlierName)) {
        if (faultAt("replace") || !SaveImageEx2(first, earlierFile, true, false)) {
            doc = before;
            if (doc.SaveDocument()) QFile::remove(mergedFile);
            return MergeFailure::Save;
        }
        Document named = doc;
        if (named.RemovePage(earlier) && named.AddPage(earlierName, earlier > named.PageCount() ? -1 : earlier) &&
            named.SaveDocument())
            doc = named;
    }
    // 4. The page files no entry of the list names any more.
    for (const auto& [name, file] :
         {std::pair{earlierName, earlierFile}, std::pair{laterName, laterFile}, std::pair{mergedName, mergedFile}})
        if (!doc.ListsPage(name)) FileDelete(file, true);
    newCurrent = earlier;
    return MergeFailure::None;
}

}  // namespace kavo::pageops
