#include "foundation/document/document_links.h"

#include "foundation/core/paths.h"
#include "foundation/document/document.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <dirent.h>
#include <sys/stat.h>

namespace kavo {
namespace {

// The names in a folder, and which of them are links: one read of the
// folder's list, no stat per file (a stack holds thousands of pages).
struct FolderNames {
    QSet<QString> all, links;
};

FolderNames namesIn(const QString& folder)
{
    FolderNames names;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        bool link = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            link = ::lstat((path + '/' + entry->d_name).constData(), &st) == 0 && S_ISLNK(st.st_mode);
        }
        const QString name = QFile::decodeName(entry->d_name);
        names.all.insert(name);
        if (link) names.links.insert(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

QString DocumentPathLeaving(const QString& docName, const QString& within)
{
    const QString folder = GetDocumentFolder(docName);
    if (folder.isEmpty() || within.isEmpty()) return {};
    const QString cleanFolder = folder.chopped(1);
    if (liesOutside(cleanFolder, within)) return cleanFolder;
    // The folder lies inside: a file in it leaves only when it is a link.
    const FolderNames names = namesIn(cleanFolder);
    const QString dat = GetDocDatPath(docName);
    const QString datName = QFileInfo(dat).fileName();
    if (names.links.contains(datName) && liesOutside(dat, within)) return dat;
    Document doc;
    if (!names.all.contains(datName) || !doc.LoadPageList(docName, false)) return {};  // no list: no pages
    if (names.links.isEmpty()) return {};
    for (int i = 1; i <= doc.PageCount(); ++i) {
        const QString page = GetPageImagePath(docName, doc.GetPage(i));
        if (!page.isEmpty() && names.links.contains(QFileInfo(page).fileName()) && liesOutside(page, within))
            return page;
    }
    return {};
}

}  // namespace kavo
