#include "export/output_guard.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/paths.h"
#include "platform/fs/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Removes a delivered file under top (a regular file reached through no link)
// and then the folders below top that this leaves empty.
bool removeDeliveredFile(const QFileInfo& fi, const QString& top)
{
    if (hasLinkBelow(fi.path(), top) || fi.isSymLink() || !fi.isFile() || !QFile::remove(fi.filePath())) return false;
    for (QString folder = fi.path(); folder != top && isInside(folder, top) && QDir().rmdir(folder);)
        folder = QFileInfo(folder).path();
    return true;
}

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

DeliveryRecord::DeliveryRecord(const QString& savePath, const QString& batchId)
    : root_(QDir::cleanPath(QFileInfo(savePath).absoluteFilePath())),
      file_(root_ + QStringLiteral("/.kavo-export-") + batchId)
{
}

int DeliveryRecord::takeBackLeftOver(const QSet<QString>& deliveredNow) const
{
    QFile record(file_);
    if (!record.open(QIODevice::ReadOnly)) return 0;
    QList<QByteArray> lines = record.readAll().split('\n');
    record.close();
    lines.removeLast();  // empty, or a line a kill cut short
    int removed = 0;
    for (const QByteArray& line : lines) {
        const QString relative = QString::fromUtf8(line);
        if (relative.isEmpty() || relative.startsWith(u'/') || relative.split(u'/').contains(QStringLiteral("..")))
            continue;
        const QFileInfo fi(root_ + u'/' + relative);
        if (!deliveredNow.contains(QDir::cleanPath(fi.absoluteFilePath())) && removeDeliveredFile(fi, root_)) ++removed;
    }
    QFile::remove(file_);
    return removed;
}

bool DeliveryRecord::add(const QStringList& files) const
{
    QByteArray lines;
    const QDir root(root_);
    for (const QString& f : files) lines += root.relativeFilePath(f).toUtf8() + '\n';
    const int fd = ::open(QFile::encodeName(file_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < lines.size();) {
        const ssize_t n = ::write(fd, lines.constData() + done, size_t(lines.size() - done));
        ok = n > 0;
        done += n;
    }
    return ::close(fd) == 0 && ok;
}

void DeliveryRecord::close() const { QFile::remove(file_); }

DeliveredFiles::DeliveredFiles(const QString& batchId)
    : file_(AddBackslash(app().programFolder) + QStringLiteral("Delivered/") + batchId)
{
}

QList<DeliveredFiles::Entry> DeliveredFiles::read() const
{
    QList<Entry> entries;
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // "<device> <inode> <path>"
        const int a = line.indexOf(' '), b = a < 0 ? -1 : line.indexOf(' ', a + 1);
        if (b < 0) continue;
        bool okDev = false, okIno = false;
        Entry e{QString::fromUtf8(line.mid(b + 1)), line.left(a).toULongLong(&okDev),
                line.mid(a + 1, b - a - 1).toULongLong(&okIno)};
        if (okDev && okIno && QDir::isAbsolutePath(e.path)) entries << e;
    }
    return entries;
}

QStringList DeliveredFiles::removeStale(const QString& root, const QString& extension, const QSet<QString>& keep) const
{
    const QString top = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QStringList removed;
    for (const Entry& e : read()) {
        const QString path = QDir::cleanPath(e.path);
        if (!path.endsWith(extension) || keep.contains(path) || !isInside(path, top)) continue;
        // Only the very file delivered then: not one replaced since under its name.
        unsigned long long dev = 0, ino = 0;
        if (identity(path, &dev, &ino) && dev == e.dev && ino == e.ino && removeDeliveredFile(QFileInfo(path), top))
            removed << path;
    }
    return removed;
}

bool DeliveredFiles::record(const QSet<QString>& files, const QString& extension, bool alsoEarlier) const
{
    QByteArray text;
    QSet<QString> done;
    const auto add = [&](const QString& path, unsigned long long dev, unsigned long long ino) {
        if (done.contains(path)) return;
        done.insert(path);
        text += QByteArray::number(dev) + ' ' + QByteArray::number(ino) + ' ' + path.toUtf8() + '\n';
    };
    QStringList sorted(files.begin(), files.end());
    sorted.sort();
    for (const QString& f : sorted) {
        unsigned long long dev = 0, ino = 0;
        if (QFileInfo(f).isFile() && identity(f, &dev, &ino)) add(QDir::cleanPath(f), dev, ino);
    }
    for (const Entry& e : read()) {
        if (!alsoEarlier && e.path.endsWith(extension)) continue;
        unsigned long long dev = 0, ino = 0;
        if (identity(e.path, &dev, &ino) && dev == e.dev && ino == e.ino) add(QDir::cleanPath(e.path), dev, ino);
    }
    if (text.isEmpty()) return !QFileInfo::exists(file_) || QFile::remove(file_);
    if (!QDir().mkpath(QFileInfo(file_).path())) return false;
    return writeFileAtomically(file_, text);
}

}  // namespace kavo::orvend
