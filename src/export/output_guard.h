#pragma once
// Keeps the export away from what it must never touch: an output folder that
// is, holds or lies inside the batch tree, or is the program folder itself, is
// refused; and after a failed batch only the files and folders that the run
// wrote into the batch's output folder are removed.
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace kavo::orvend {

// True when the output root may be used: it is not the program folder and
// neither holds nor lies inside the batch tree (links resolved).
bool isSafeOutputRoot(const QString& savePath);

// What a folder held before a batch was exported into it. removeWritten()
// then deletes every file under it that was made or replaced since (every
// output file is written as a new file and renamed into place, so one that
// keeps its identity was not written) and every folder made since that is
// empty afterwards. Links are never followed.
class OutputSnapshot {
public:
    explicit OutputSnapshot(const QString& folder);
    void removeWritten() const;

private:
    QString folder_;
    QSet<QString> folders_;                                         // folders that existed
    QHash<QString, std::pair<unsigned long long, unsigned long long>> files_;  // path -> (device, inode)
};

// The files a batch's export is about to write, recorded in the output root
// (".kavo-export-<batch>") while the batch is in work. A run that never came
// back (the process killed) leaves it behind, and the next
// export of that batch first removes the files it names: none of them then
// stays beside what that export delivers (the file of a page that has left
// its document meanwhile, say). Each document's names are added before the
// first of its files is written; a line cut short by a kill names nothing.
class DeliveryRecord {
public:
    DeliveryRecord(const QString& savePath, const QString& batchId);
    // Removes the files named by a record an earlier run left (regular files
    // under the root, reached through no link; not those this run has
    // delivered for another batch under the same names), the folders that
    // this leaves empty, and the record; how many files were removed.
    int takeBackLeftOver(const QSet<QString>& deliveredNow) const;
    // Adds files (absolute paths under the root) before they are written.
    bool add(const QStringList& files) const;
    // The batch's export ended: marked, failed, changed, or the window closed.
    void close() const;

private:
    QString root_, file_;
};

// The files a batch's last export delivered, kept in the program folder
// (Delivered/<batch>), each with the identity it had then. When the batch is
// delivered again into the same output folder in the same form (file name
// extension), a file of the earlier delivery that this one did not write
// again (the file of an entry that left the catalogue, a page beyond an
// entry's new end) is removed: it would stay beside the batch as it now is.
// A file that is no longer the one delivered (replaced since, by another
// batch's delivery under the same name, say), a file of another form (an
// archive may take TIFF and PDF) and anything outside the output folder are
// left alone.
class DeliveredFiles {
public:
    explicit DeliveredFiles(const QString& batchId);
    // Removes the files of the earlier delivery that lie under root, end with
    // extension, are still the files delivered then and are not in keep; the
    // folders this leaves empty below root go too. The paths removed.
    QStringList removeStale(const QString& root, const QString& extension, const QSet<QString>& keep) const;
    // Records the files (absolute paths) that exist, as this delivery in the
    // form of extension; the earlier delivery's files of other forms that are
    // still there stay recorded, and with alsoEarlier (a delivery that failed
    // half-way) those of this form too.
    bool record(const QSet<QString>& files, const QString& extension, bool alsoEarlier) const;

private:
    struct Entry {
        QString path;
        unsigned long long dev = 0, ino = 0;
    };
    QList<Entry> read() const;
    QString file_;
};

}  // namespace kavo::orvend
