#pragma once
// Writes a file so that, after a crash or a failed write at any moment, the
// target holds either its old content or the whole new one: the data goes to a
// temporary file in the same folder, is flushed to disk, and is renamed over
// the target. Every write is checked (a short write, as on a full disk, fails
// the whole file; buffered writers can lose that error).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kavo {

class AtomicFile {
public:
    explicit AtomicFile(QString target);
    ~AtomicFile();  // drops the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Without durability the file still appears whole or not at all under its
    // name, but it is not flushed to disk (the caller flushes what it needs
    // later, e.g. a file that is renamed once more when it is complete).
    void setDurable(bool durable) { durable_ = durable; }

    bool open();
    bool write(const char* data, size_t size);
    bool write(const QByteArray& data) { return write(data.constData(), size_t(data.size())); }
    // Flushes, closes and renames over the target; false leaves the target untouched.
    bool commit();
    void cancel();
    // Path of the temporary file while open (for writers that need a file name).
    QString temporaryPath() const { return temp_; }
    int descriptor() const { return fd_; }
    QString errorString() const { return error_; }
    // The system's error number of the failure (errno of the call that failed).
    int systemError() const { return errno_; }

private:
    bool fail(const QString& what);
    QString target_, temp_, error_;
    int errno_ = 0;
    int fd_ = -1;
    bool failed_ = false;
    bool durable_ = true;
};

// The whole file in one call. On failure errno names the cause.
bool writeFileAtomically(const QString& target, const QByteArray& data, QString* error = nullptr,
                         bool durable = true);

// While one of these exists on a thread, commit() of an AtomicFile on that
// thread whose target lies inside `folder` (any depth) hands the finished
// temporary file to a worker thread, which
// flushes it to disk and only then renames it over its target (and flushes
// the folder): a reader still finds the old or the whole new file, while
// the next file is prepared during the flush. commit() then returns true
// at once; finish() waits for every handed-over file and names those that
// failed (their temporary file is removed, their target left as it was).
// Whoever reports the files as written calls finish() first.
class DeferredCommits {
public:
    explicit DeferredCommits(const QString& folder);
    ~DeferredCommits();  // finishes what is pending
    DeferredCommits(const DeferredCommits&) = delete;
    DeferredCommits& operator=(const DeferredCommits&) = delete;

    QStringList finish();
    // Called on the worker with each whole, flushed temporary file just
    // before it is renamed over its target (a record of what the target
    // will hold, say). Set before the first commit.
    void setBeforeRename(std::function<void(const QString& temp, const QString& target)> seen);

    struct Shared;

private:
    friend class AtomicFile;
    bool covers(const QString& target) const;
    QString folder_;
    Shared* shared_;
    DeferredCommits* outer_;
};

// While one of these exists, a durable commit of an AtomicFile whose target
// lies directly in `folder`, on any thread, flushes the file before renaming
// it as always, but leaves the flush of the folder's entries to this object,
// which makes it once for all of them in flush() (called by the destructor).
// Each file is still old or whole new after a crash at any moment; the
// renames are on disk once flush() has returned, so whoever reports the files
// as written calls it first. For loops that replace many files of one folder.
class FolderFlushOnce {
public:
    explicit FolderFlushOnce(const QString& folder);
    ~FolderFlushOnce();
    FolderFlushOnce(const FolderFlushOnce&) = delete;
    FolderFlushOnce& operator=(const FolderFlushOnce&) = delete;

    // Notes a change of the folder's entries made without AtomicFile (a
    // link, a removal, a folder made in it) for flush() to put on disk.
    void changed();
    // Flushes the folder if a commit or a noted change left that to this
    // object; false when that flush failed.
    bool flush();

    // Whether a scope takes the folder flush of target over (and notes it).
    static bool takesOver(const QString& target);

private:
    QString folder_;
    bool pending_ = false;
};

namespace detail {
// Folder flushes and file-data flushes made so far by this process (for the
// tests: a file that is renamed into place unflushed can come back empty or
// old after a power cut, which no kill of the process shows).
int folderFlushCount();
int fileFlushCount();
// Called with every file (its data) and folder (its entries) this process
// flushes to disk, as it is flushed, on the thread that flushes it (for the
// tests; an empty function ends it).
void setFlushObserver(std::function<void(const QString& path, bool folder)> observer);
}  // namespace detail

// The temporary files of AtomicFile are named ".kavo-tmp-<target name>.XXXXXX"
// (the name cut to keep within 255 bytes) in the target's folder. One left by
// a process that was killed can be told by this name and removed.
bool isAtomicTemporary(const QString& fileName);
// A fresh name of that form for a file beside target that a writer fills
// over several steps and renames when whole (the file is not made here).
QString freshTemporaryPath(const QString& target);
// The same with another prefix ("<prefix><target name>.XXXXXX", cut the same
// way), for other hidden files kept beside a target.
QString freshHiddenPath(const QString& target, const QByteArray& prefix);
// Removes the temporary files in folder (not below it); how many were removed.
// Only for a folder that no other writer is using at the time.
int removeAtomicTemporaries(const QString& folder);

// Flushes a file's data to disk; false when it cannot be opened or flushed.
bool syncFile(const QString& path);
// Runs flushes (calls of syncFile, syncFolder, FolderFlushOnce::flush) on
// several threads at once and waits for all of them: the disk serves the
// flushes that wait together as one, so that a few hundred take about as
// long as a few. False when one of them failed (the others still run).
bool flushTogether(const std::vector<std::function<bool()>>& flushes);
// Flushes a folder's entries (a rename, link or removal in it) to disk; false
// when it cannot be opened or flushed.
bool syncFolder(const QString& folder);
// Flushes the entries of the folder that holds path.
void syncFolderOf(const QString& path);

}  // namespace kavo
