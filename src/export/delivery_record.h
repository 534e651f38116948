#pragma once
// The files a batch's export is writing, recorded in the output root
// (".kavo-export-<batch>") while the batch is in work, so that whatever a run
// leaves half done (a failed document, a changed batch, the process killed)
// can be put back as the last delivery left it. The program folder points to
// each such record ("Delivering/<batch>/<SHA-1 of the root>", holding the
// root's path) from before its first line until it is gone: the next run of
// the batch takes back what a killed run left, whatever folder it now
// delivers into.
//
// Before a document's first file is written, each of its files that already
// exists is kept aside: a hidden link to it beside it
// (".kavo-old-<name>.XXXXXX", a copy where the file system has no links). The
// new file then replaces the name only, and the last delivery's file can be
// put back. A copy is made whole under a temporary name first, so that a
// kill during the copy never leaves a part of a file taken for the old one.
// A file that the run wrote counts as its own while it is exactly what the
// run recorded of it, just before it took its name.
//
// The record's lines (fields separated by tabs, paths relative to the root):
// "n <file>" a file named before it is written, "d <folder>" a folder about
// to be made, "a <aside> <file>" its kept-aside copy (recorded before it is
// made), "w <size> <mtime> <sha256>
// <file>" the file whole, just before it takes its name, "e" the batch
// delivered whole and "r" the batch reopened after that (the run is taken back
// after all). A line cut short by a kill names nothing.
#include "export/file_identity.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace kavo::orvend {

// What a take-back did: files put back as the last delivery left them, files
// of this run removed, and files kept because they are no longer provably
// the run's own (changed since by someone else).
struct TakeBackCount {
    int restored = 0;
    int removed = 0;
    QStringList kept;
    QStringList asidesKept;  // the last delivery's files left aside beside a file kept
};

class DeliveryRecord {
public:
    DeliveryRecord(const QString& savePath, const QString& batchId);

    // Takes back what the runs of this batch that never came back left, in
    // this output root and wherever the program folder points to: each file
    // a run replaced is put back from its aside, each file it created and
    // wrote whole is removed while it is still exactly that file, and so are
    // the temporary files it was writing and the folders it made, once empty;
    // anything changed since is left alone. A run that had delivered the
    // batch whole only leaves its asides, which go; so does an aside whose
    // name was delivered again since (by another batch of this run,
    // deliveredNow, or as a record of the last deliveries says). Each record
    // goes, with its pointer.
    TakeBackCount takeBackLeftOver(const QSet<QString>& deliveredNow) const;

    // A document's files (absolute paths under the root), before the first of
    // them is written: named, and each existing one kept aside. False when a
    // file could not be kept aside: the document must not be written, and
    // its files are no longer the run's (its old files stay untouched). A
    // record that cannot be written does not stop the document (recording()).
    bool prepare(const QStringList& files);
    // A file of the run, whole under its temporary name temp, is about to take
    // its name: its identity is recorded first, so that a kill right after
    // the rename still finds the file proven the run's own. Any thread.
    void willName(const QString& temp, const QString& file);
    // Folders this run made, removed by takeBackAll when left empty.
    void madeFolders(const QStringList& folders);

    // Puts these files back as they were before the run: the replaced ones
    // from their asides; those the run created are removed.
    TakeBackCount takeBack(const QStringList& files);
    // The same for every file of the run, and the folders it made.
    TakeBackCount takeBackAll();
    // Puts back only those of these files that replaced a file of the last
    // delivery; the files the run created where none was stay.
    TakeBackCount putBackReplaced(const QStringList& files);
    // The run ends part-delivered: the files written whole stay and their
    // asides go; any other file of the run is taken back.
    TakeBackCount keepWritten();
    // The batch is delivered whole, about to be marked: a run killed from here
    // on left a delivery to keep, whose asides any later run drops.
    void markWhole();
    // The batch delivered whole was reopened before it was marked: the run is
    // taken back after all, and a run killed from here on is taken back by
    // the next one.
    void reopened();
    // Delivered whole: every aside goes.
    void delivered();
    // Settles the records of runs killed after their batch was delivered
    // whole (their asides go, with the record), in the output root and
    // wherever the program folder points to: such a batch may be marked, and
    // no later run of it would come to take them.
    static void settleWholeDeliveries(const QString& savePath);
    // The record goes, with its pointer (the run's work is settled one way or the other).
    void close();

    // False once a line of the record could not be written (a run killed
    // after that cannot be taken back in full by the next one).
    bool recording() const { return recording_; }
    // The files written whole in this run, with their identities.
    QHash<QString, FileIdentity> writtenFiles() const;
    // Whether a file of this run had a file of the last delivery under its
    // name (kept aside, not yet settled, or left untouched by a refused document).
    bool hadOldFile(const QString& file) const;

private:
    // Takes back the record in this root only; counts into c.
    void takeBackHere(const QSet<QString>& deliveredNow, TakeBackCount& c) const;
    // The program folder's pointer to this record, written once.
    bool point();
    void dropPointer() const;
    bool append(const QByteArray& lines);
    QString relative(const QString& file) const;

    QString batch_, root_, file_, pointer_;
    mutable bool pointed_ = false;
    QSet<QString> named_;
    QHash<QString, QString> asides_;        // file -> its aside
    QSet<QString> untouched_;               // old files a refused document left where they are
    mutable std::mutex mutex_;               // guards written_ and unproven_ (willName runs on any thread)
    QHash<QString, FileIdentity> written_;  // file -> identity when written
    QSet<QString> unproven_;                // files named with no identity recorded (unreadable then)
    QSet<QString> folders_;
    std::atomic<bool> recording_ = true;    // the record could be written so far
};

}  // namespace kavo::orvend
