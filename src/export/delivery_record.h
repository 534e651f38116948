#pragma once
// The files a batch's export is writing, recorded in the output root
// (".kavo-export-<batch>") while the batch is in work, so that whatever a run
// leaves half done (a failed document, a changed batch, the process killed)
// can be put back as the last delivery left it.
//
// Before a document's first file is written, each of its files that already
// exists is kept aside: a hidden link to it beside it
// (".kavo-old-<name>.XXXXXX", a copy where the file system has no links). The
// new file then replaces the name only, and the last delivery's file can be
// put back. A file that the run wrote counts as its own while it is exactly
// what the run recorded of it, just before it took its name.
//
// The record's lines (fields separated by tabs, paths relative to the root):
// "n <file>" a file named before it is written, "a <aside> <file>" its
// kept-aside copy (recorded before it is made), "w <size> <mtime> <sha256>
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
};

class DeliveryRecord {
public:
    DeliveryRecord(const QString& savePath, const QString& batchId);

    // Takes back what a run of this batch that never came back left: each file
    // it replaced is put back from its aside, each file it created and wrote
    // whole is removed while it is still exactly that file; a file delivered in
    // this run by an earlier batch (deliveredNow) and anything changed since
    // are left alone. A run that had delivered the batch whole only leaves its
    // asides, which go. The record goes too.
    TakeBackCount takeBackLeftOver(const QSet<QString>& deliveredNow) const;

    // A document's files (absolute paths under the root), before the first of
    // them is written: named, and each existing one kept aside. False when a
    // file could not be kept aside: the document must not be written. A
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
    // Settles the records in the output root of runs killed after their
    // batch was delivered whole (their asides go, with the record): such a
    // batch may be marked, and no later run of it would come to take them.
    static void settleWholeDeliveries(const QString& savePath);
    // The record goes (the run's work is settled one way or the other).
    void close();

    // False once a line of the record could not be written (a run killed
    // after that cannot be taken back in full by the next one).
    bool recording() const { return recording_; }
    // The files written whole in this run, with their identities.
    QHash<QString, FileIdentity> writtenFiles() const;
    // Whether a file of this run had a file of the last delivery under its
    // name (kept aside, not yet settled).
    bool replacesFile(const QString& file) const { return asides_.contains(file); }

private:
    bool append(const QByteArray& lines) const;
    QString relative(const QString& file) const;

    QString root_, file_;
    QSet<QString> named_;
    QHash<QString, QString> asides_;        // file -> its aside
    mutable std::mutex mutex_;               // guards written_ (willName runs on any thread)
    QHash<QString, FileIdentity> written_;  // file -> identity when written
    QSet<QString> folders_;
    std::atomic<bool> recording_ = true;    // the record could be written so far
};

}  // namespace kavo::orvend
