/*
 * Writes files through a temporary file beside the target that is flushed, closed and renamed over
 * it, after which the folder's entries are flushed. AtomicFile makes the temporary with mkostemp
 * and writes it in checked loops; commit either finishes it on the calling thread through
 * completeCommit or, when a DeferredCommits on that thread covers the target, queues it for that
 * object's worker thread, which runs the same completeCommit. FolderFlushOnce objects, kept in a
 * global list under a mutex, take over the folder flush of a durable rename into their folder and
 * do it once in flush(). Counters and an optional observer record each flush for the tests; helper
 * functions name, recognise and remove leftover temporaries and flush files and folders, several
 * at a time through flushTogether.
 */
#include "platform/fs/atomic_file.h"

#include "platform/fs/system_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace kavo {

namespace {
// The innermost DeferredCommits of this thread; each constructor installs itself and its
// destructor restores outer_, so nested objects act as a stack.
thread_local DeferredCommits* tCurrentDeferred = nullptr;

// The FolderFlushOnce objects alive, on any thread.
std::mutex gFlushScopesMutex;
std::vector<FolderFlushOnce*> gFlushScopes;
// Lets takesOver skip the mutex and the scan while no scope exists.
std::atomic<int> gFlushScopeCount{0};
std::atomic<int> gFolderFlushes{0};
std::atomic<int> gFileFlushes{0};

std::mutex gObserverMutex;
std::function<void(const QString&, bool)> gFlushObserver;
// Lets observeFlush skip the mutex while no observer is set.
std::atomic<bool> gObserved{false};

void observeFlush(const QString& path, bool folder)
{
    if (!gObserved.load()) return;
    std::lock_guard lock(gObserverMutex);
    if (gFlushObserver) gFlushObserver(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), folder);
}

QString folderOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).absolutePath()); }

bool flushFolder(const QString& folder)
{
    ++gFolderFlushes;
    observeFlush(folder, true);
    // O_DIRECTORY makes the open fail for anything but a folder; fsync on the folder's descriptor
    // puts its entries on disk. The flush is counted and observed even when the open fails.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

bool flushFile(int fd)
{
    ++gFileFlushes;
    return ::fsync(fd) == 0;
}

// The process's file-creation mask, read once at start-up: reading it means
// setting it, which would briefly change it for every other thread.
const mode_t kUmask = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

const QByteArray kTemporaryPrefix = ".kavo-tmp-";
constexpr int kRandomPart = 7;  // "." and the six characters mkostemp fills in

// "<folder><prefix><name>.XXXXXX", the name cut on a character boundary so
// that the whole stays a usable file name.
QByteArray hiddenPattern(const QString& target, const QByteArray& prefix)
{
    const int slash = int(target.lastIndexOf(u'/'));
    const QByteArray folder = QFile::encodeName(target.left(slash + 1));
    QByteArray name = QFile::encodeName(target.mid(slash + 1));
    // 255 bytes is the limit for one name; with the 10-byte prefix the name keeps at most 255 - 10
    // - 7 = 238 bytes.
    const int room = 255 - int(prefix.size()) - kRandomPart;
    if (name.size() > room) {
        name.truncate(room);
        while (!name.isEmpty() && (uchar(name.back()) & 0xC0) == 0x80) name.chop(1);  // continuation bytes
        if (!name.isEmpty() && uchar(name.back()) >= 0xC0) name.chop(1);               // a lead byte left alone
    }
    // mkostemp fills in the six X characters; freshHiddenPath replaces them itself.
    return folder + prefix + name + ".XXXXXX";
}

QByteArray temporaryPattern(const QString& target) { return hiddenPattern(target, kTemporaryPrefix); }

// Flush, close, rename, flush the folder. On failure the temporary file is
// removed and the step that failed is returned (errno still names the cause).
// beforeRename, when given, sees the whole temporary file just before it
// takes its name.
const char* completeCommit(int fd, const QString& temp, const QString& target, bool durable,
                           const std::function<void(const QString&, const QString&)>* beforeRename = nullptr)
{
    // Only the first failing step is recorded, with its errno, so later close or unlink calls
    // cannot change the error reported.
    const char* failed = nullptr;
    int cause = 0;
    auto step = [&](bool ok, const char* what) {
        if (!ok && !failed) {
            failed = what;
            cause = errno;
        }
    };
    if (durable) observeFlush(target, false);
    // close runs even after a failed flush, so the descriptor is always released.
    step(!durable || flushFile(fd), "无法把【%1】写入磁盘：");
    step(::close(fd) == 0, "无法关闭【%1】：");
    // Called only after flush and close succeeded, so it sees the whole file.
    if (!failed && beforeRename && *beforeRename) (*beforeRename)(temp, target);
    if (!failed)
        step(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0,
             "无法替换【%1】：");
    // The target is untouched on every failure because the rename is the last step; errno is
    // restored after unlink, which can overwrite it.
    if (failed) {
        ::unlink(QFile::encodeName(temp).constData());
        errno = cause;
        return failed;
    }
    // A scope for the target's folder defers this flush to its flush(); a non-durable commit
    // flushes no folder at all.
    if (durable && !FolderFlushOnce::takesOver(target)) syncFolderOf(target);
    return nullptr;
}
}  // namespace

// Cleaned and absolute, so takesOver's comparison with folderOf(target) matches.
FolderFlushOnce::FolderFlushOnce(const QString& folder) : folder_(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
{
    std::lock_guard lock(gFlushScopesMutex);
    gFlushScopes.push_back(this);
    ++gFlushScopeCount;
}

FolderFlushOnce::~FolderFlushOnce()
{
    {
        std::lock_guard lock(gFlushScopesMutex);
        gFlushScopes.erase(std::find(gFlushScopes.begin(), gFlushScopes.end(), this));
        --gFlushScopeCount;
    }
    // Flushed after leaving the registry: takesOver no longer finds this object, so a later commit
    // flushes its own folder.
    flush();
}

void FolderFlushOnce::changed()
{
    std::lock_guard lock(gFlushScopesMutex);
    pending_ = true;
}

bool FolderFlushOnce::flush()
{
    {
        std::lock_guard lock(gFlushScopesMutex);
        if (!pending_) return true;
        // pending_ is cleared before the flush and the flush runs unlocked, so a commit that marks
        // the folder meanwhile gets a later flush and commits on other threads are not blocked.
        pending_ = false;
    }
    return flushFolder(folder_);
}

bool FolderFlushOnce::takesOver(const QString& target)
{
    if (gFlushScopeCount.load() == 0) return false;
    const QString folder = folderOf(target);
    std::lock_guard lock(gFlushScopesMutex);
    // folderOf gives the target's parent, so only files directly in a scope's folder match; the
    // first matching scope is marked.
    for (FolderFlushOnce* scope : gFlushScopes) {
        if (scope->folder_ == folder) {
            scope->pending_ = true;
            return true;
        }
    }
    return false;
}

int detail::folderFlushCount() { return gFolderFlushes.load(); }
int detail::fileFlushCount() { return gFileFlushes.load(); }

void detail::setFlushObserver(std::function<void(const QString&, bool)> observer)
{
    std::lock_guard lock(gObserverMutex);
    gObserved = bool(observer);
    gFlushObserver = std::move(observer);
}

struct DeferredCommits::Shared {
    struct Job {
        int fd;
        QString temp, target;
        bool durable;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool busy = false;
    bool stop = false;
    QStringList failed;
    std::function<void(const QString&, const QString&)> beforeRename;
    std::thread worker;

    // A few files at a time: the writer waits when the disk falls behind.
    static constexpr size_t kMaxPending = 4;

    void run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            // The worker leaves only when stop is set and the queue is empty, so jobs queued
            // before the destructor are still done.
            changed.wait(lock, [&] { return stop || !jobs.empty(); });
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            // busy keeps finish waiting while a popped job is still running.
            busy = true;
            // Unlocked during the commit so the writer can queue the next file while this one
            // flushes.
            lock.unlock();
            const bool ok = !completeCommit(job.fd, job.temp, job.target, job.durable, &beforeRename);
            lock.lock();
            busy = false;
            if (!ok) failed << job.target;
            // Wakes both finish and a writer waiting in add.
            changed.notify_all();
        }
    }
    void add(Job job)
    {
        std::unique_lock lock(mutex);
        // At kMaxPending queued jobs the writer blocks until the worker takes one.
        changed.wait(lock, [&] { return jobs.size() < kMaxPending; });
        jobs.push_back(std::move(job));
        changed.notify_all();
    }
};

DeferredCommits::DeferredCommits(const QString& folder)
    : folder_(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + u'/'), shared_(new Shared), outer_(tCurrentDeferred)
{
    shared_->worker = std::thread([s = shared_] { s->run(); });
    tCurrentDeferred = this;
}

DeferredCommits::~DeferredCommits()
{
    // Queued work is finished before stop is set; the failure list returned here is not kept.
    finish();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        shared_->changed.notify_all();
    }
    // Joined before delete, so the worker has stopped using Shared.
    shared_->worker.join();
    delete shared_;
    // Restores the object this one hid on this thread.
    tCurrentDeferred = outer_;
}

bool DeferredCommits::covers(const QString& target) const
{
    return QDir::cleanPath(QFileInfo(target).absoluteFilePath()).startsWith(folder_);
}

void DeferredCommits::setBeforeRename(std::function<void(const QString& temp, const QString& target)> seen)
{
    std::lock_guard lock(shared_->mutex);
    shared_->beforeRename = std::move(seen);
}

QStringList DeferredCommits::finish()
{
    std::unique_lock lock(shared_->mutex);
    // Waits for an empty queue and an idle worker; exchange empties failed, so each failure is
    // reported once.
    shared_->changed.wait(lock, [&] { return shared_->jobs.empty() && !shared_->busy; });
    return std::exchange(shared_->failed, QStringList());
}

AtomicFile::AtomicFile(QString target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { cancel(); }

bool AtomicFile::fail(const QString& what)
{
    // errno is kept in errno_ so systemError still names it after later calls.
    errno_ = errno;
    error_ = what + SystemErrorText(errno_);
    failed_ = true;
    return false;
}

bool AtomicFile::open()
{
    // Cancelling a previous open and clearing failed_ lets one object be opened again.
    cancel();
    failed_ = false;
    QByteArray pattern = temporaryPattern(target_);
    // mkostemp replaces the X characters in pattern in place, so pattern then holds the
    // temporary's path.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return fail(QStringLiteral("无法为【%1】建立临时文件：").arg(target_));
    temp_ = QFile::decodeName(pattern);
    // Keep the permissions of the file being replaced; new files get the usual ones.
    struct stat st {};
    ::fchmod(fd_, ::stat(QFile::encodeName(target_).constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~kUmask));
    return true;
}

bool AtomicFile::write(const char* data, size_t size)
{
    // After a failure every write returns false, so commit sees failed_ and cancels.
    if (fd_ < 0 || failed_) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(QStringLiteral("无法写入【%1】：").arg(target_));
        }
        if (n == 0) {
            // A write of zero bytes is reported as a full disk.
            errno = ENOSPC;
            return fail(QStringLiteral("无法写入【%1】：").arg(target_));
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool AtomicFile::commit()
{
    if (fd_ < 0 || failed_) {
        cancel();
        return false;
    }
    // fd_ and temp_ are taken out first, so cancel in the destructor neither closes nor removes a
    // file now owned by completeCommit or the worker.
    const int fd = std::exchange(fd_, -1);
    const QString temp = std::exchange(temp_, QString());
    if (tCurrentDeferred && tCurrentDeferred->covers(target_)) {
        // The flush and the rename happen on the worker thread.
        tCurrentDeferred->shared_->add({fd, temp, target_, durable_});
        // Returns before the rename; a failure shows only in finish().
        return true;
    }
    if (const char* step = completeCommit(fd, temp, target_, durable_)) return fail(QString::fromUtf8(step).arg(target_));
    return true;
}

void AtomicFile::cancel()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) {
        ::unlink(QFile::encodeName(temp_).constData());
        temp_.clear();
    }
}

bool writeFileAtomically(const QString& target, const QByteArray& data, QString* error, bool durable)
{
    bool ok = false;
    int why = 0;
    {
        AtomicFile f(target);
        f.setDurable(durable);
        ok = f.open() && f.write(data) && f.commit();
        if (!ok && error) *error = f.errorString();
        // Read while f is alive; errno is set only after the destructor, whose close or unlink may
        // change it.
        why = f.systemError();
    }  // the temporary file is gone here
    if (!ok) errno = why;
    return ok;
}

bool isAtomicTemporary(const QString& fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    // Prefix plus the 7-byte tail means at least 17 bytes: ".kavo-tmp-a.AbC123" passes,
    // ".kavo-tmp-a.txt" (15 bytes) fails.
    if (!name.startsWith(kTemporaryPrefix) || name.size() < kTemporaryPrefix.size() + kRandomPart) return false;
    if (name.at(name.size() - kRandomPart) != '.') return false;
    for (int i = int(name.size()) - kRandomPart + 1; i < name.size(); ++i)
        if (!std::isalnum(uchar(name.at(i)))) return false;
    return true;
}

QString freshTemporaryPath(const QString& target) { return freshHiddenPath(target, kTemporaryPrefix); }

QString freshHiddenPath(const QString& target, const QByteArray& prefix)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    QByteArray pattern = hiddenPattern(target, prefix);
    // The last six bytes, the X characters, are replaced from the 62 letters and digits; the file
    // is not made, so nothing reserves the name.
    for (int i = int(pattern.size()) - 6; i < pattern.size(); ++i) pattern[i] = kChars[random() % (sizeof kChars - 1)];
    return QFile::decodeName(pattern);
}

int removeAtomicTemporaries(const QString& folder)
{
    // Read by name first: a document folder holds thousands of pages and only
    // the rare temporary needs a look at its type (no stat, no sort per page).
    int removed = 0;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isAtomicTemporary(QFile::decodeName(entry->d_name))) continue;
        const QByteArray file = path + '/' + entry->d_name;
        struct stat st;
        // lstat does not follow links, so only regular files are removed and counted.
        if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.constData()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool syncFile(const QString& path)
{
    observeFlush(path, false);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = flushFile(fd);
    // The descriptor is closed even after a failed flush; true needs both to succeed.
    return ::close(fd) == 0 && ok;
}

bool flushTogether(const std::vector<std::function<bool()>>& flushes)
{
    // Enough flushes waiting at once for the disk to serve them together.
    constexpr size_t kThreads = 8;
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    const auto work = [&] {
        // Each thread takes the next index from the shared counter, so every flush runs once and a
        // failure does not stop the rest.
        for (size_t i; (i = next++) < flushes.size();)
            if (!flushes[i]()) ok = false;
    };
    std::vector<std::thread> threads;
    // The caller is the first worker, so there are min(8, n) threads in all: 3 flushes use 2 extra
    // threads, an empty list none, and it returns true.
    for (size_t t = 1; t < std::min(kThreads, flushes.size()); ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return ok;
}

bool syncFolder(const QString& folder) { return flushFolder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())); }

void syncFolderOf(const QString& path) { flushFolder(QFileInfo(path).absolutePath()); }

}  // namespace kavo
