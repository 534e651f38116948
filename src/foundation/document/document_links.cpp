#include "foundation/document/document_links.h"

#include "foundation/core/paths.h"
#include "foundation/document/document.h"

#include <QFile>
#include <sys/stat.h>

namespace kavo {
namespace {

bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

QString DocumentPathLeaving(const QString& docName, const QString& within)
{
    const QString folder = GetDocumentFolder(docName);
    if (folder.isEmpty() || within.isEmpty()) return {};
    const QString root = resolvedPath(within);
    auto leaves = [&](const QString& p) { return !isInside(resolvedPath(p), root); };
    const QString cleanFolder = folder.chopped(1);
    if (leaves(cleanFolder)) return cleanFolder;
    // The folder lies inside: a file in it leaves only when it is a link.
    const QString dat = GetDocDatPath(docName);
    if (isLink(dat) && leaves(dat)) return dat;
    Document doc;
    if (!doc.LoadDocument(docName, false)) return {};
    for (int i = 1; i <= doc.PageCount(); ++i) {
        const QString page = GetPageImagePath(docName, doc.GetPage(i));
        if (!page.isEmpty() && isLink(page) && leaves(page)) return page;
    }
    return {};
}

}  // namespace kavo
