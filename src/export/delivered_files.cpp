/*
 * Keeps, for each batch, a text record of the files each of its deliveries wrote, and uses it to
 * remove what an earlier delivery left that a later one did not write again. Each batch's record
 * sits under the program folder's Delivered directory and holds one entry per output folder and
 * extension. record replaces or merges that entry, while removeStale reads an earlier copy of the
 * record together with every other batch's record. Paths are stored with links resolved, so Folder
 * turns written paths into those terms before any comparison, and saved and restore let a caller
 * snapshot the record and put it back.
 */
#include "export/delivered_files.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/paths.h"
#include "platform/fs/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <sys/stat.h>

namespace kavo::orvend {

namespace {

// A file identity is kept per path, so that a file is removed or claimed only while it still
// matches what was delivered.
struct Delivery {
    qint64 timeNs = 0;
    QString extension, folder;
    QHash<QString, FileIdentity> files;  // path (under folder, links resolved) -> identity
};

// "D <time> <extension> <folder>" and, after it, "F <size> <mtime> <sha256>
// <path>" for each of its files; fields separated by tabs, the path last.
// Lines of any other form (an older record) are passed over.
QList<Delivery> parseDeliveries(const QByteArray& text)
{
    QList<Delivery> deliveries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> x = line.split('\t');
        if (x.size() >= 4 && x[0] == "D") {
            bool ok = false;
            Delivery d;
            d.timeNs = x[1].toLongLong(&ok);
            d.extension = QString::fromUtf8(x[2]);
            // The folder is the rest of the line after three fields and their tabs, so it may
            // itself hold tabs: "D\t5\t.pdf\t/out/a\tb" gives the folder "/out/a\tb".
            d.folder = QString::fromUtf8(line.mid(x[0].size() + x[1].size() + x[2].size() + 3));
            if (ok && QDir::isAbsolutePath(d.folder)) deliveries << d;
        } else if (x.size() >= 5 && x[0] == "F" && !deliveries.isEmpty()) {
            FileIdentity id;
            bool okSize = false, okTime = false;
            id.size = x[1].toLongLong(&okSize);
            id.mtimeNs = x[2].toLongLong(&okTime);
            id.sha256 = x[3];
            const QString path =
                QString::fromUtf8(line.mid(x[0].size() + x[1].size() + x[2].size() + x[3].size() + 4));
            if (okSize && okTime && id.isValid() && QDir::isAbsolutePath(path)) deliveries.last().files.insert(path, id);
        }
    }
    return deliveries;
}

QList<Delivery> readDeliveries(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? parseDeliveries(f.readAll()) : QList<Delivery>();
}

QByteArray text(const QList<Delivery>& deliveries)
{
    QByteArray t;
    for (const Delivery& d : deliveries) {
        t += "D\t" + QByteArray::number(d.timeNs) + '\t' + d.extension.toUtf8() + '\t' + d.folder.toUtf8() + '\n';
        QStringList paths = d.files.keys();
        // Sorted so that the same deliveries always give the same bytes.
        paths.sort();
        for (const QString& p : paths) {
            const FileIdentity& id = d.files[p];
            t += "F\t" + QByteArray::number(id.size) + '\t' + QByteArray::number(id.mtimeNs) + '\t' + id.sha256 + '\t' +
                 p.toUtf8() + '\n';
        }
    }
    return t;
}

// Wall-clock nanoseconds, on the same scale as the file modification times that removeStale
// compares them with.
qint64 nowNs()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The output folder as recorded (links resolved) and a path under it as it
// is written, in the same terms.
struct Folder {
    QString written, resolved;
    explicit Folder(const QString& folder)
        : written(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())), resolved(resolvedPath(folder))
    {
    }
    // A file inside the written folder is rebased onto the resolved one: with "/out" resolving to
    // "/data/out", "/out/b/1.pdf" becomes "/data/out/b/1.pdf". A file outside it keeps its cleaned
    // absolute path.
    QString recorded(const QString& file) const
    {
        const QString clean = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
        return isInside(clean, written) ? resolved + u'/' + QDir(written).relativeFilePath(clean) : clean;
    }
};

}  // namespace

DeliveredFiles::DeliveredFiles(const QString& batchId)
    : file_(AddBackslash(app().programFolder) + QStringLiteral("Delivered/") + batchId)
{
}

// Removes files of the last earlier delivery into this folder and extension that keep does not
// hold. It counts them in notWrittenAgain and lists which were removed and which were kept.
DeliveredFiles::Stale DeliveredFiles::removeStale(const QString& folder, const QString& extension,
                                                  const QSet<QString>& keep, const QByteArray& earlier) const
{
    Stale stale;
    const Folder top(folder);
    const Delivery* last = nullptr;
    // When earlier holds several entries for this folder and extension, the last one wins; if
    // there is none, nothing is counted or removed.
    const QList<Delivery> mine = parseDeliveries(earlier);
    for (const Delivery& d : mine)
        if (d.folder == top.resolved && d.extension == extension) last = &d;
    if (!last) return stale;
    QSet<QString> written;
    for (const QString& k : keep) written.insert(top.recorded(k));

    // The earlier files this delivery did not write again that are still there.
    QList<std::pair<QString, FileIdentity>> candidates;
    for (auto it = last->files.cbegin(); it != last->files.cend(); ++it) {
        if (written.contains(it.key())) continue;
        ++stale.notWrittenAgain;
        const QFileInfo fi(it.key());
        // A dangling link still counts as present here, so it can be removed.
        if (isInside(it.key(), top.resolved) && it.key().endsWith(extension) && (fi.exists() || fi.isSymLink()))
            candidates.append({it.key(), it.value()});
    }
    if (candidates.isEmpty()) return stale;

    // Paths that another batch delivered after this batch's earlier delivery:
    // the file there is that batch's now, whatever it holds. Only a record
    // written since can hold such a delivery.
    QSet<QString> takenOver;
    // Another batch's record is read only when its modification time is not older than the earlier
    // delivery, since an older record cannot hold a later delivery.
    const QFileInfo self(file_);
    for (const QFileInfo& other : QDir(self.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
        // A record's own name, or what a killed write of a record left.
        if (other.fileName() == self.fileName() || isAtomicTemporary(other.fileName())) continue;
        struct stat st {};
        if (::stat(QFile::encodeName(other.filePath()).constData(), &st) != 0 ||
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec < last->timeNs)
            continue;
        for (const Delivery& d : readDeliveries(other.filePath()))
            if (d.timeNs > last->timeNs)
                for (auto it = d.files.cbegin(); it != d.files.cend(); ++it) takenOver.insert(it.key());
    }

    for (const auto& [path, identity] : candidates) {
        const QFileInfo fi(path);
        // A file stays when another batch took it over, when a link lies between it and the output
        // folder, when its identity changed since it was delivered, or when removing it fails.
        if (takenOver.contains(path) || hasLinkBelow(fi.path(), top.resolved) || !isStill(path, identity) ||
            !QFile::remove(path)) {
            stale.kept << path;
            continue;
        }
        stale.removed << path;
        // Climbs toward the output folder, removing each emptied parent. rmdir fails on the first
        // folder that is not empty, which ends the loop, and the output folder itself is never
        // removed.
        for (QString f = fi.path(); f != top.resolved && isInside(f, top.resolved) && QDir().rmdir(f);)
            f = QFileInfo(f).path();
    }
    stale.removed.sort();
    stale.kept.sort();
    return stale;
}

bool DeliveredFiles::record(const QString& folder, const QString& extension,
                            const QHash<QString, FileIdentity>& files, bool partial) const
{
    const Folder top(folder);
    Delivery now;
    now.timeNs = nowNs();
    now.extension = extension;
    now.folder = top.resolved;
    for (auto it = files.cbegin(); it != files.cend(); ++it) now.files.insert(top.recorded(it.key()), it.value());
    QList<Delivery> deliveries;
    for (const Delivery& d : readDeliveries(file_)) {
        if (d.folder != now.folder || d.extension != extension) {
            deliveries << d;
            continue;
        }
        // A whole delivery replaces the earlier entry for this folder and extension. A partial one
        // keeps the earlier files it did not write again, and for paths in both, this delivery's
        // identities win.
        if (!partial) continue;
        for (auto it = d.files.cbegin(); it != d.files.cend(); ++it)
            if (!now.files.contains(it.key())) now.files.insert(it.key(), it.value());
    }
    if (!now.files.isEmpty()) deliveries << now;
    // With no delivery left, the record file is removed; a file that is already gone counts as
    // success.
    if (deliveries.isEmpty()) return !QFileInfo::exists(file_) || QFile::remove(file_);
    if (!QDir().mkpath(QFileInfo(file_).path())) return false;
    // Only the export tool writes here, one at a time: a temporary there is
    // what a killed write left.
    removeAtomicTemporaries(QFileInfo(file_).path());
    return writeFileAtomically(file_, text(deliveries));
}

// True when the file at path still has the identity that some batch's record lists under its
// resolved path. A path without a valid identity is never held.
bool DeliveredFiles::holdsDelivery(const QString& path)
{
    const FileIdentity now = identityOf(path);
    if (!now.isValid()) return false;
    const QString recorded = resolvedPath(path);
    const QDir records(AddBackslash(app().programFolder) + QStringLiteral("Delivered"));
    for (const QFileInfo& fi : records.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (isAtomicTemporary(fi.fileName())) continue;
        for (const Delivery& d : readDeliveries(fi.filePath()))
            if (d.files.value(recorded) == now) return true;
    }
    return false;
}

QByteArray DeliveredFiles::saved() const
{
    QFile f(file_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool DeliveredFiles::restore(const QByteArray& saved) const
{
    // An empty snapshot stands for no record, so restoring it removes the file.
    if (saved.isEmpty()) return !QFileInfo::exists(file_) || QFile::remove(file_);
    return writeFileAtomically(file_, saved);
}

}  // namespace kavo::orvend
