#include "export/delivery_record.h"

#include "foundation/core/paths.h"
#include "platform/fs/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo::orvend {

namespace {

const QByteArray kAsidePrefix = ".kavo-old-";

QByteArray native(const QString& path) { return QFile::encodeName(path); }

struct Entry {
    bool exists = false;
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

Entry entryOf(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) return {};
    return {true, S_ISREG(st.st_mode), st.st_dev, st.st_ino};
}

// A copy of file at aside (made new) with the file's times, flushed to disk:
// for a file system without links.
bool copyAside(const QString& file, const QString& aside)
{
    const int in = ::open(native(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    const int out = ::fstat(in, &st) == 0
                        ? ::open(native(aside).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777)
                        : -1;
    bool ok = out >= 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.constData() + done, size_t(n - done));
            ok = w > 0;
            done += w;
        }
    }
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::futimens(out, times) == 0 && ::fdatasync(out) == 0;
    }
    if (out >= 0 && ::close(out) != 0) ok = false;
    ::close(in);
    if (!ok && out >= 0) ::unlink(native(aside).constData());
    return ok;
}

// Makes aside a hidden copy of file: a link where the file system has them.
// errno tells why not (EEXIST: the name is taken, try another).
bool keepAside(const QString& file, const QString& aside)
{
    if (::link(native(file).constData(), native(aside).constData()) == 0) return true;
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK &&
        errno != ENOSYS)
        return false;
    return copyAside(file, aside);
}

enum class Put { Nothing, Restored, Removed, Kept };

// Puts file back as it was before a run: from its aside when the run replaced
// it, else by removing what the run created. was is the identity the run
// recorded just before the file took its name (invalid when it did not get so
// far): only a file that is still exactly that is the run's to remove or to
// overwrite. Anything else at the name is left, with its aside.
Put putBack(const QString& file, const QString& aside, const FileIdentity& was)
{
    const Entry now = entryOf(file);
    const bool ours = now.regular && isStill(file, was);
    if (!aside.isEmpty()) {
        const Entry kept = entryOf(aside);
        // Never made (the document was not written then), or already back.
        if (!kept.regular) return Put::Nothing;
        // Still the old file: the aside is a link to it, or a copy of it
        // (a file system without links) with the same size, time and content.
        const bool untouched = now.exists && ((now.dev == kept.dev && now.ino == kept.ino) ||
                                              (now.regular && isStill(file, identityOf(aside))));
        if (untouched) return ::unlink(native(aside).constData()) == 0 ? Put::Nothing : Put::Kept;
        if (now.exists && !ours) return Put::Kept;
        return ::rename(native(aside).constData(), native(file).constData()) == 0 ? Put::Restored : Put::Kept;
    }
    // A folder or link at the name is nothing the run wrote.
    if (!now.regular) return Put::Nothing;
    if (!ours) return Put::Kept;
    return ::unlink(native(file).constData()) == 0 ? Put::Removed : Put::Kept;
}

void count(TakeBackCount& c, Put put, const QString& file)
{
    switch (put) {
    case Put::Restored: ++c.restored; break;
    case Put::Removed: ++c.removed; break;
    case Put::Kept: c.kept << file; break;
    case Put::Nothing: break;
    }
}

// Whether a run's record says the batch was delivered whole: its last "e"
// line (delivered whole) is not followed by an "r" line (reopened: the run is
// being taken back).
bool deliveredWhole(const QList<QByteArray>& lines)
{
    bool whole = false;
    for (const QByteArray& line : lines) {
        if (line == "e") whole = true;
        else if (line == "r") whole = false;
    }
    return whole;
}

bool usableRelative(const QString& relative)
{
    return !relative.isEmpty() && !relative.startsWith(u'/') && !relative.split(u'/').contains(QStringLiteral(".."));
}

}  // namespace

DeliveryRecord::DeliveryRecord(const QString& savePath, const QString& batchId)
    : root_(QDir::cleanPath(QFileInfo(savePath).absoluteFilePath())),
      file_(root_ + QStringLiteral("/.kavo-export-") + batchId)
{
}

QString DeliveryRecord::relative(const QString& file) const { return QDir(root_).relativeFilePath(file); }

bool DeliveryRecord::append(const QByteArray& lines) const
{
    const int fd = ::open(native(file_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < lines.size();) {
        const ssize_t n = ::write(fd, lines.constData() + done, size_t(lines.size() - done));
        ok = n > 0;
        done += n;
    }
    return ::close(fd) == 0 && ok;
}

TakeBackCount DeliveryRecord::takeBackLeftOver(const QSet<QString>& deliveredNow) const
{
    TakeBackCount c;
    QFile record(file_);
    if (!record.open(QIODevice::ReadOnly)) return c;
    QList<QByteArray> lines = record.readAll().split('\n');
    record.close();
    lines.removeLast();  // empty, or a line a kill cut short
    QStringList named;
    QSet<QString> seen;
    QHash<QString, QString> asides;
    QHash<QString, FileIdentity> written;
    const bool whole = deliveredWhole(lines);
    for (const QByteArray& line : lines) {
        const QStringList f = QString::fromUtf8(line).split(u'\t');
        if (f.size() == 2 && f[0] == u'n' && usableRelative(f[1])) {
            if (!seen.contains(f[1])) {
                seen.insert(f[1]);
                named << f[1];
            }
        } else if (f.size() == 3 && f[0] == u'a' && usableRelative(f[1]) && usableRelative(f[2]) &&
                   QFileInfo(f[1]).path() == QFileInfo(f[2]).path() &&
                   QFileInfo(f[1]).fileName().startsWith(QString::fromLatin1(kAsidePrefix))) {
            asides.insert(f[2], f[1]);
        } else if (f.size() == 5 && f[0] == u'w' && usableRelative(f[4])) {
            FileIdentity id;
            bool okSize = false, okTime = false;
            id.size = f[1].toLongLong(&okSize);
            id.mtimeNs = f[2].toLongLong(&okTime);
            id.sha256 = f[3].toLatin1();
            if (okSize && okTime) written.insert(f[4], id);
        }
        // Anything else (a record of an older form) names no file of its own.
    }
    QSet<QString> folders;
    for (const QString& rel : named) {
        const QString file = root_ + u'/' + rel;
        const QString aside = asides.contains(rel) ? root_ + u'/' + asides.value(rel) : QString();
        if (hasLinkBelow(QFileInfo(file).path(), root_)) {
            if (!aside.isEmpty()) c.kept << aside;
            continue;
        }
        if (whole || deliveredNow.contains(QDir::cleanPath(file))) {
            // Delivered: the aside is all that is left of the run's work (a
            // file another batch of this run delivered keeps it, as its own).
            if (whole && !aside.isEmpty() && entryOf(aside).regular) ::unlink(native(aside).constData());
            else if (!aside.isEmpty() && entryOf(aside).exists) c.kept << aside;
            continue;
        }
        const Put put = putBack(file, aside, written.value(rel));
        count(c, put, file);
        if (put == Put::Kept && !aside.isEmpty() && entryOf(aside).exists) c.kept << aside;
        if (put == Put::Removed) {
            // The folders this leaves empty below the root go too.
            for (QString folder = QFileInfo(file).path(); folder != root_ && isInside(folder, root_) &&
                                                          QDir().rmdir(folder);)
                folder = QFileInfo(folder).path();
        }
        folders.insert(QFileInfo(file).path());
    }
    for (const QString& folder : folders) syncFolder(folder);
    QFile::remove(file_);
    return c;
}

bool DeliveryRecord::prepare(const QStringList& files)
{
    QByteArray lines;
    QStringList existing;
    for (const QString& f : files) {
        named_.insert(f);
        lines += "n\t" + relative(f).toUtf8() + '\n';
        if (entryOf(f).regular && !asides_.contains(f)) existing << f;
    }
    if (!append(lines)) recording_ = false;
    // Each aside is recorded before it is made: a kill never leaves one that
    // the next run does not know of.
    for (const QString& f : existing) {
        bool made = false;
        for (int attempt = 0; !made && attempt < 64; ++attempt) {
            const QString aside = freshHiddenPath(f, kAsidePrefix);
            if (!append("a\t" + relative(aside).toUtf8() + '\t' + relative(f).toUtf8() + '\n')) recording_ = false;
            made = keepAside(f, aside);
            if (made) asides_.insert(f, aside);
            else if (errno != EEXIST) break;
        }
        if (!made) return false;
    }
    return true;
}

void DeliveryRecord::willName(const QString& temp, const QString& file)
{
    const FileIdentity id = identityOf(temp);
    if (!id.isValid()) return;
    {
        std::lock_guard lock(mutex_);
        written_.insert(file, id);
    }
    // One line in one write: lines of several threads do not mix.
    if (!append("w\t" + QByteArray::number(id.size) + '\t' + QByteArray::number(id.mtimeNs) + '\t' + id.sha256 + '\t' +
                relative(file).toUtf8() + '\n'))
        recording_ = false;
}

QHash<QString, FileIdentity> DeliveryRecord::writtenFiles() const
{
    std::lock_guard lock(mutex_);
    return written_;
}

void DeliveryRecord::madeFolders(const QStringList& folders)
{
    for (const QString& f : folders) folders_.insert(f);
}

TakeBackCount DeliveryRecord::takeBack(const QStringList& files)
{
    TakeBackCount c;
    QSet<QString> folders;
    for (const QString& f : files) {
        if (!named_.contains(f)) continue;
        FileIdentity was;
        {
            std::lock_guard lock(mutex_);
            was = written_.take(f);
        }
        count(c, putBack(f, asides_.value(f), was), f);
        asides_.remove(f);
        named_.remove(f);
        folders.insert(QFileInfo(f).path());
    }
    for (const QString& folder : folders) syncFolder(folder);
    return c;
}

TakeBackCount DeliveryRecord::putBackReplaced(const QStringList& files)
{
    QStringList replaced;
    for (const QString& f : files)
        if (asides_.contains(f)) replaced << f;
    return takeBack(replaced);
}

TakeBackCount DeliveryRecord::takeBackAll()
{
    const TakeBackCount c = takeBack(QStringList(named_.begin(), named_.end()));
    // Deepest first; a folder that still holds anything stays.
    QStringList folders(folders_.begin(), folders_.end());
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& f : folders) QDir().rmdir(f);
    folders_.clear();
    return c;
}

TakeBackCount DeliveryRecord::keepWritten()
{
    QStringList unfinished;
    const QHash<QString, FileIdentity> written = writtenFiles();
    for (const QString& f : named_) {
        if (!written.contains(f)) {
            unfinished << f;
            continue;
        }
        const QString aside = asides_.take(f);
        if (!aside.isEmpty()) ::unlink(native(aside).constData());
    }
    return takeBack(unfinished);
}

void DeliveryRecord::markWhole()
{
    if (!append("e\n")) recording_ = false;
}

void DeliveryRecord::reopened()
{
    if (!append("r\n")) recording_ = false;
}

void DeliveryRecord::settleWholeDeliveries(const QString& savePath)
{
    const QString prefix = QStringLiteral(".kavo-export-");
    const QDir root(QDir::cleanPath(QFileInfo(savePath).absoluteFilePath()));
    for (const QFileInfo& fi : root.entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden)) {
        QFile f(fi.filePath());
        if (fi.isSymLink() || !f.open(QIODevice::ReadOnly) || !deliveredWhole(f.readAll().split('\n'))) continue;
        f.close();
        DeliveryRecord(savePath, fi.fileName().mid(prefix.size())).takeBackLeftOver({});
    }
}

void DeliveryRecord::delivered()
{
    for (const QString& aside : std::as_const(asides_)) ::unlink(native(aside).constData());
    asides_.clear();
}

void DeliveryRecord::close() { QFile::remove(file_); }

}  // namespace kavo::orvend
