#include "export/source_guard.h"

#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/document/document_links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace kavo::orvend {

bool insideBatchTree(const QString& path)
{
    return isInside(resolvedPath(path), resolvedPath(app().BatchsPath));
}

QString documentLeavingBatchTree(const QString& docName) { return DocumentPathLeaving(docName, app().BatchsPath); }

bool hasLinkBelow(const QString& folder, const QString& root)
{
    const QString r = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (f.size() > r.size() && f.startsWith(r)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(f).constData(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
        f = f.left(f.lastIndexOf(u'/'));
    }
    return false;
}

}  // namespace kavo::orvend
