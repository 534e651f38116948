/*
 * Builds batch, document and page paths from RootPath and BatchsPath, checking the root and each
 * name first and returning an empty string with a log line instead of a path. Page and document
 * names come from two process-wide counters that nextName formats after a prefix and the time;
 * GeneratePageName keeps drawing until the name's .tif is free in the given folder. The
 * containment checks compare cleaned absolute paths as text, and liesOutside resolves links only
 * when one may lie below the folder.
 */
#include "foundation/core/paths.h"

#include "foundation/core/app_context.h"
#include "foundation/core/clock.h"
#include "foundation/core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>
#include <stdexcept>
#include <sys/stat.h>

namespace kavo {
namespace {

long long pageCounter = 0;
long long docCounter = 0;

QString nextName(QChar prefix, long long& counter)
{
    // Throws std::overflow_error once the counter reaches INT32_MAX instead of going on.
    if (counter >= INT32_MAX) throw std::overflow_error("页名计数器溢出");
    // The time part is always ten digits; counter 4 gives suffix 004 and 1000 gives 1000, so names
    // made in one second differ only in the counter.
    const QString name = prefix + now().toString(QStringLiteral("MMddHHmmss")) +
                         QString::number(counter).rightJustified(3, u'0');
    // Incremented after formatting, so the first name uses the starting value, 0 after
    // resetNameCounters().
    ++counter;
    return name;
}

bool rootUsable(const char* builder)
{
    if (!app().RootPath.isEmpty()) return true;
    WriteLog(QStringLiteral("%1: 没有打开的档案包（RootPath为空）").arg(QLatin1String(builder)), app().title);
    return false;
}

bool namesUsable(const char* builder, std::initializer_list<QString> names)
{
    for (const QString& n : names) {
        if (!isUsableName(n)) {
            WriteLog(QStringLiteral("%1: 名称不能作为文件夹名 [%2]").arg(QLatin1String(builder), n), app().title);
            return false;
        }
    }
    return true;
}

}  // namespace

bool isUsableFileName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    for (QChar c : name) {
        // Below 0x20 covers NUL and the other control characters; 0x7F is DEL.
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    }
    // Counts UTF-8 bytes, not characters: 100 three-byte characters make 300 bytes and are
    // refused.
    return name.toUtf8().size() <= kMaxNameBytes;
}

bool isUsableName(const QString& name) { return !name.startsWith(u'.') && isUsableFileName(name); }

bool isInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    QString f = QDir::cleanPath(QDir(folder).absolutePath());
    // The trailing "/" keeps "/a/bc" from counting as inside "/a/b"; the size test excludes the
    // folder itself.
    if (!f.endsWith(u'/')) f.append(u'/');
    return p.startsWith(f) && p.size() > f.size();
}

QString resolvedPath(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    // Walks up to the nearest existing ancestor, keeping the missing parts to append as written.
    while (existing != u'/' && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(u'/');
        rest.prepend(existing.mid(slash + 1));
        // A slash at index 0, as in "/x", leaves "/" as the ancestor.
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    // canonicalFilePath gives an empty string when it cannot resolve; the cleaned text is used
    // then.
    QString r = QFileInfo(existing).canonicalFilePath();
    if (r.isEmpty()) r = existing;
    for (const QString& part : rest) r += u'/' + part;
    return QDir::cleanPath(r);
}

bool hasLinkBelow(const QString& folder, const QString& root)
{
    const QString r = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Tests each part from the folder upward with lstat, so a link is seen rather than followed;
    // root itself is never tested.
    while (f.size() > r.size() && f.startsWith(r)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(f).constData(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
        f = f.left(f.lastIndexOf(u'/'));
    }
    return false;
}

bool liesOutside(const QString& path, const QString& within)
{
    // A path named inside with no link below is inside without resolving anything.
    if (isInside(path, within) && !hasLinkBelow(path, within)) return false;
    return !isInside(resolvedPath(path), resolvedPath(within));
}

QString GetDocumentFolder(const QString& docName)
{
    if (!rootUsable("GetDocumentFolder") || !namesUsable("GetDocumentFolder", {docName})) return {};
    return app().RootPath + u'/' + docName + u'/';
}

QString GetPageImagePath(const QString& docName, const QString& pageName)
{
    if (!rootUsable("GetPageImagePath") || !namesUsable("GetPageImagePath", {docName})) return {};
    const QString file = pageName + QStringLiteral(".tif");
    // Both are tested because adding ".tif" can push a name of up to 255 bytes over the limit.
    if (!isUsableFileName(pageName) || !isUsableFileName(file)) {
        WriteLog(QStringLiteral("GetPageImagePath: 页名不能作为文件名 [%1]").arg(pageName), app().title);
        return {};
    }
    return app().RootPath + u'/' + docName + u'/' + file;
}

QString GetDocDatPath(const QString& docName)
{
    if (!rootUsable("GetDocDatPath") || !namesUsable("GetDocDatPath", {docName})) return {};
    return app().RootPath + u'/' + docName + QStringLiteral("/Doc.dat");
}

QString GetCurrentBatchID()
{
    const QString& root = app().RootPath;
    const int slash = root.lastIndexOf(u'/');
    // A RootPath without "/" is returned whole.
    return slash < 0 ? root : root.mid(slash + 1);
}

QString GetBatchFolder(const QString& batchId)
{
    // An empty BatchsPath gives an empty result without a log line.
    if (app().BatchsPath.isEmpty() || !namesUsable("GetBatchFolder", {batchId})) return {};
    return app().BatchsPath + u'/' + batchId;
}

QString GetDocumentWorkFolder(const QString& docName, const QString& suffix)
{
    if (!rootUsable("GetDocumentWorkFolder") || !namesUsable("GetDocumentWorkFolder", {docName})) return {};
    // The leading "." is why this name is checked with isUsableFileName, which allows it.
    const QString name = u'.' + docName + suffix;
    if (!isUsableFileName(name)) {
        WriteLog(QStringLiteral("GetDocumentWorkFolder: 名称不能作为文件夹名 [%1]").arg(name), app().title);
        return {};
    }
    return app().RootPath + QStringLiteral("/") + name + u'/';
}

QString GeneratePageName(const QString& folder)
{
    for (;;) {
        const QString name = nextName(u'P', pageCounter);
        // Each try advances the counter; an empty folder skips the existence test, so the first
        // name drawn is taken.
        if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(name + QStringLiteral(".tif"))))
            return name;
    }
}

QString GenerateDocumentID() { return nextName(u'D', docCounter); }

void resetNameCounters(long long page, long long doc)
{
    pageCounter = page;
    docCounter = doc;
}

}  // namespace kavo
