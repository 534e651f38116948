#include "export/output_guard.h"

#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace kavo::orvend {

namespace {

namespace fs = std::filesystem;

fs::path native(const QString& p) { return fs::path(QFile::encodeName(p).toStdString()); }
QString fromNative(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

bool identity(const QString& path, unsigned long long* dev, unsigned long long* ino)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

// Every folder (root first) and every other entry below root, links not followed.
void walk(const QString& root, QStringList* folders, QStringList* files)
{
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(native(root), ec))) return;
    folders->append(root);
    for (auto it = fs::recursive_directory_iterator(native(root), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code step;
        const QString p = fromNative(it->path());
        if (!it->is_symlink(step) && it->is_directory(step))
            folders->append(p);
        else
            files->append(p);
    }
}

bool sameOrInside(const QString& path, const QString& folder) { return path == folder || isInside(path, folder); }

}  // namespace

bool isSafeOutputRoot(const QString& savePath)
{
    const QString out = resolvedPath(savePath);
    const QString program = resolvedPath(app().programFolder);
    const QString batches = resolvedPath(app().BatchsPath);
    return out != program && !sameOrInside(out, batches) && !isInside(batches, out);
}

OutputSnapshot::OutputSnapshot(const QString& folder) : folder_(QDir::cleanPath(folder))
{
    QStringList folders, files;
    walk(folder_, &folders, &files);
    for (const QString& f : folders) folders_.insert(f);
    for (const QString& f : files) {
        unsigned long long dev = 0, ino = 0;
        if (identity(f, &dev, &ino)) files_.insert(f, {dev, ino});
    }
}

void OutputSnapshot::removeWritten() const
{
    QStringList folders, files;
    walk(folder_, &folders, &files);
    for (const QString& f : files) {
        unsigned long long dev = 0, ino = 0;
        if (!identity(f, &dev, &ino)) continue;
        const auto before = files_.constFind(f);
        if (before == files_.cend() || before.value() != std::pair{dev, ino}) QFile::remove(f);
    }
    // Deepest first, so that a folder made inside another made one goes first.
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& f : folders)
        if (!folders_.contains(f)) QDir().rmdir(f);  // only when empty
}

}  // namespace kavo::orvend
