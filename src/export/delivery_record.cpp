#include "export/delivery_record.h"

#include "export/delivered_files.h"
#include "export/output_guard.h"
#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/paths.h"
#include "platform/fs/atomic_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo::orvend {

namespace {

const QByteArray kAsidePrefix = ".kavo-old-";
const QByteArray kTemporaryPrefix = ".kavo-tmp-";  // as the atomic writes name theirs
const QString kRecordPrefix = QStringLiteral(".kavo-export-");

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

// The name a copy aside is made under until it is whole: beside the aside,
// with the prefix of a temporary file (".kavo-tmp-<name>.XXXXXX", the name
// cut as the aside's is). A kill during the copy leaves no aside, only a
// temporary of the file, which the take-back removes.
QString copyTemporary(const QString& aside)
{
    const QFileInfo fi(aside);
    return fi.path() + u'/' + QString::fromLatin1(kTemporaryPrefix) + fi.fileName().mid(kAsidePrefix.size());
}

// Makes aside a hidden copy of file: a link where the file system has them,
// else a copy, whole under its temporary name before it takes the aside's.
// errno tells why not (EEXIST: the name is taken, try another).
bool keepAside(const QString& file, const QString& aside)
{
    if (::link(native(file).constData(), native(aside).constData()) == 0) return true;
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK &&
        errno != ENOSYS)
        return false;
    const QString temp = copyTemporary(aside);
    if (!copyAside(file, temp)) return false;
    int named = ::renameat2(AT_FDCWD, native(temp).constData(), AT_FDCWD, native(aside).constData(), RENAME_NOREPLACE);
    // A file system that cannot refuse to replace: the fresh name is checked first.
    if (named != 0 && errno == EINVAL && !entryOf(aside).exists)
        named = ::rename(native(temp).constData(), native(aside).constData());
    if (named == 0) return true;
    const int cause = errno;
    ::unlink(native(temp).constData());
    errno = cause;
    return false;
}

// Removes the temporary files in the folders of these files (absolute, under
// root, reached through no link) that were being written for one of them:
// a file's own (".kavo-tmp-<its name>.XXXXXX") or a copy aside of it.
void removeTemporariesOf(const QStringList& files, const QString& root)
{
    QHash<QString, QSet<QString>> starts;  // folder -> "<prefix><cut name>." of its files
    for (const QString& f : files) {
        const QFileInfo fi(f);
        if (!isInside(f, root) || hasLinkBelow(fi.path(), root)) continue;
        const QString pattern = QFileInfo(freshTemporaryPath(f)).fileName();
        starts[fi.path()].insert(pattern.left(pattern.size() - 6));
    }
    for (auto it = starts.cbegin(); it != starts.cend(); ++it) {
        const QDir folder(it.key());
        for (const QString& name : folder.entryList({QString::fromLatin1(kTemporaryPrefix) + u'*'}, QDir::Files | QDir::Hidden)) {
            if (!isAtomicTemporary(name) || !it.value().contains(name.left(name.size() - 6))) continue;
            if (entryOf(folder.filePath(name)).regular) ::unlink(native(folder.filePath(name)).constData());
        }
    }
}

enum class Put { Nothing, Restored, Removed, Kept };

// Puts file back as it was before a run: from its aside when the run replaced
// it, else by removing what the run created. was is the identity the run
// recorded just before the file took its name (invalid when it did not get so
// far): only a file that is still exactly that is the run's to remove or to
// overwrite. Anything else at the name is left, with its aside; it counts as
// changed since (Kept) only where the run put a file there or kept an old one
// aside, else it is none of the run's (unnamed: the run may have given the
// name a file it could not prove its own).
Put putBack(const QString& file, const QString& aside, const FileIdentity& was, bool unproven = false)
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
    if (!ours) return was.isValid() || unproven ? Put::Kept : Put::Nothing;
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

// Where the program folder points to the unfinished runs of a batch
// ("Delivering/<batch>/<SHA-1 of the output root>", holding the root's path):
// the next run of the batch finds them wherever they wrote.
QString pointerFolder(const QString& batchId)
{
    return isUsableName(batchId) ? AddBackslash(app().programFolder) + QStringLiteral("Delivering/") + batchId
                                 : QString();
}

QString pointerName(const QString& root)
{
    return QString::fromLatin1(QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The output roots that unfinished runs of the batch wrote into, as their
// pointers name them; a pointer that names no usable output root is passed over.
QStringList pointedRoots(const QString& batchId)
{
    QStringList roots;
    const QString folder = pointerFolder(batchId);
    if (folder.isEmpty()) return roots;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(fi.filePath());
        if (fi.isSymLink() || !f.open(QIODevice::ReadOnly)) continue;
        const QString root = QString::fromUtf8(f.readAll());
        if (QDir::isAbsolutePath(root) && QDir::cleanPath(root) == root && pointerName(root) == fi.fileName() &&
            isSafeOutputRoot(root))
            roots << root;
    }
    return roots;
}

// The batches with unfinished runs, as their pointers' folders name them.
QStringList pointedBatches()
{
    return QDir(AddBackslash(app().programFolder) + QStringLiteral("Delivering"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

DeliveryRecord::DeliveryRecord(const QString& savePath, const QString& batchId)
    : batch_(batchId),
      root_(QDir::cleanPath(QFileInfo(savePath).absoluteFilePath())),
      file_(root_ + u'/' + kRecordPrefix + batchId)
{
    if (const QString folder = pointerFolder(batchId); !folder.isEmpty()) pointer_ = folder + u'/' + pointerName(root_);
}

QString DeliveryRecord::relative(const QString& file) const { return QDir(root_).relativeFilePath(file); }

bool DeliveryRecord::point()
{
    if (pointed_) return true;
    const QString folder = QFileInfo(pointer_).path();
    if (pointer_.isEmpty() || !QDir().mkpath(folder)) return false;
    // Only the export tool writes here, one at a time: a temporary there is
    // what a killed write left.
    removeAtomicTemporaries(folder);
    pointed_ = writeFileAtomically(pointer_, root_.toUtf8());
    return pointed_;
}

void DeliveryRecord::dropPointer() const
{
    if (pointer_.isEmpty() || !QFile::remove(pointer_)) return;
    pointed_ = false;
    QDir().rmdir(QFileInfo(pointer_).path());
}

bool DeliveryRecord::append(const QByteArray& lines)
{
    // The program folder points to the record before it holds anything.
    if (!point()) recording_ = false;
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
    QStringList roots{root_};
    for (const QString& root : pointedRoots(batch_))
        if (!roots.contains(root)) roots << root;
    for (const QString& root : roots) DeliveryRecord(root, batch_).takeBackHere(deliveredNow, c);
    return c;
}

void DeliveryRecord::takeBackHere(const QSet<QString>& deliveredNow, TakeBackCount& c) const
{
    // An output folder that cannot be reached now (a disk not mounted) keeps
    // its pointer for a later run.
    if (!QFileInfo(root_).isDir()) return;
    const Entry recordEntry = entryOf(file_);
    QFile record(file_);
    if (!recordEntry.regular || !record.open(QIODevice::ReadOnly)) {
        if (!recordEntry.exists) dropPointer();
        return;
    }
    QList<QByteArray> lines = record.readAll().split('\n');
    record.close();
    lines.removeLast();  // empty, or a line a kill cut short
    QStringList named, made;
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
        } else if (f.size() == 2 && f[0] == u'd' && usableRelative(f[1])) {
            made << root_ + u'/' + f[1];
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
    QStringList files;
    for (const QString& rel : named) files << root_ + u'/' + rel;
    // What was being written for them when the run ended: unfinished files and copies aside.
    removeTemporariesOf(files, root_);
    QSet<QString> folders;
    for (const QString& rel : named) {
        const QString file = root_ + u'/' + rel;
        const QString aside = asides.contains(rel) ? root_ + u'/' + asides.value(rel) : QString();
        if (hasLinkBelow(QFileInfo(file).path(), root_)) {
            if (!aside.isEmpty()) c.asidesKept << aside;
            continue;
        }
        if (whole || deliveredNow.contains(QDir::cleanPath(file))) {
            // Delivered: the aside is all that is left of the run's work; a
            // name another batch has just delivered again is that batch's now.
            if (!aside.isEmpty() && entryOf(aside).regular) ::unlink(native(aside).constData());
            continue;
        }
        Put put = putBack(file, aside, written.value(rel));
        if (put == Put::Kept && !aside.isEmpty() && entryOf(aside).regular) {
            // The name delivered again since (by any batch): what the aside
            // kept was replaced by that delivery, and the aside is an orphan.
            if (DeliveredFiles::holdsDelivery(file)) {
                ::unlink(native(aside).constData());
                put = Put::Nothing;
            } else {
                c.asidesKept << aside;
            }
        }
        count(c, put, file);
        if (put == Put::Removed) {
            // The folders this leaves empty below the root go too.
            for (QString folder = QFileInfo(file).path(); folder != root_ && isInside(folder, root_) &&
                                                          QDir().rmdir(folder);)
                folder = QFileInfo(folder).path();
        }
        folders.insert(QFileInfo(file).path());
    }
    if (!whole) {
        // The folders the run made, deepest first, once empty.
        std::sort(made.begin(), made.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& folder : made)
            if (isInside(folder, root_) && !hasLinkBelow(folder, root_)) QDir().rmdir(folder);
    }
    for (const QString& folder : folders) syncFolder(folder);
    if (QFile::remove(file_)) dropPointer();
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
    QStringList keptAside;
    for (const QString& f : existing) {
        bool made = false;
        for (int attempt = 0; !made && attempt < 64; ++attempt) {
            const QString aside = freshHiddenPath(f, kAsidePrefix);
            if (!append("a\t" + relative(aside).toUtf8() + '\t' + relative(f).toUtf8() + '\n')) recording_ = false;
            made = keepAside(f, aside);
            if (made) asides_.insert(f, aside);
            else if (errno != EEXIST) break;
        }
        if (made) {
            keptAside << f;
            continue;
        }
        // The document is refused before anything of it is written: its old
        // files stay where they are, untouched, and need no aside.
        for (const QString& k : keptAside) ::unlink(native(asides_.take(k)).constData());
        for (const QString& g : files) named_.remove(g);
        for (const QString& g : existing) untouched_.insert(g);
        return false;
    }
    return true;
}

void DeliveryRecord::willName(const QString& temp, const QString& file)
{
    const FileIdentity id = identityOf(temp);
    {
        std::lock_guard lock(mutex_);
        if (!id.isValid()) {
            unproven_.insert(file);
            return;
        }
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
    QByteArray lines;
    for (const QString& f : folders) {
        if (folders_.contains(f)) continue;
        folders_.insert(f);
        lines += "d\t" + relative(f).toUtf8() + '\n';
    }
    // Recorded before they are made, so that a run killed after leaves them to the next.
    if (!lines.isEmpty() && !append(lines)) recording_ = false;
}

TakeBackCount DeliveryRecord::takeBack(const QStringList& files)
{
    TakeBackCount c;
    QSet<QString> folders;
    for (const QString& f : files) {
        if (!named_.contains(f)) continue;
        FileIdentity was;
        bool unproven = false;
        {
            std::lock_guard lock(mutex_);
            was = written_.take(f);
            unproven = unproven_.remove(f);
        }
        count(c, putBack(f, asides_.value(f), was, unproven), f);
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
    // The records in this output root (also those of an earlier version,
    // which kept no pointer), and those the program folder points to.
    QList<std::pair<QString, QString>> records;  // (root, batch)
    const QString root = QDir::cleanPath(QFileInfo(savePath).absoluteFilePath());
    for (const QString& name : QDir(root).entryList({kRecordPrefix + u'*'}, QDir::Files | QDir::Hidden))
        records.append({root, name.mid(kRecordPrefix.size())});
    for (const QString& batch : pointedBatches())
        for (const QString& pointed : pointedRoots(batch))
            if (!records.contains({pointed, batch})) records.append({pointed, batch});
    for (const auto& [where, batch] : records) {
        const DeliveryRecord record(where, batch);
        QFile f(record.file_);
        if (!entryOf(record.file_).regular || !f.open(QIODevice::ReadOnly) || !deliveredWhole(f.readAll().split('\n')))
            continue;
        f.close();
        TakeBackCount ignored;
        record.takeBackHere({}, ignored);
    }
}

void DeliveryRecord::delivered()
{
    for (const QString& aside : std::as_const(asides_)) ::unlink(native(aside).constData());
    asides_.clear();
}

void DeliveryRecord::close()
{
    if (QFile::remove(file_) || !QFileInfo::exists(file_)) dropPointer();
}

bool DeliveryRecord::hadOldFile(const QString& file) const { return asides_.contains(file) || untouched_.contains(file); }

}  // namespace kavo::orvend
