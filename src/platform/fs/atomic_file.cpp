#include "platform/fs/atomic_file.h"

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
thread_local DeferredCommits* tCurrentDeferred = nullptr;

// The FolderFlushOnce objects alive, on any thread.
std::mutex gFlushScopesMutex;
std::vector<FolderFlushOnce*> gFlushScopes;
std::atomic<int> gFlushScopeCount{0};
std::atomic<int> gFolderFlushes{0};
std::atomic<int> gFileFlushes{0};

QString folderOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).absolutePath()); }

void flushFolder(const QString& folder)
{
    ++gFolderFlushes;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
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

// "<folder>/.kavo-tmp-<name>.XXXXXX", the name cut on a character boundary so
// that the whole stays a usable file name.
QByteArray temporaryPattern(const QString& target)
{
    const int slash = int(target.lastIndexOf(u'/'));
    const QByteArray folder = QFile::encodeName(target.left(slash + 1));
    QByteArray name = QFile::encodeName(target.mid(slash + 1));
    const int room = 255 - int(kTemporaryPrefix.size()) - kRandomPart;
    if (name.size() > room) {
        name.truncate(room);
        while (!name.isEmpty() && (uchar(name.back()) & 0xC0) == 0x80) name.chop(1);  // continuation bytes
        if (!name.isEmpty() && uchar(name.back()) >= 0xC0) name.chop(1);               // a lead byte left alone
    }
    return folder + kTemporaryPrefix + name + ".XXXXXX";
}

// Flush, close, rename, flush the folder. On failure the temporary file is
// removed and the step that failed is returned (errno still names the cause).
const char* completeCommit(int fd, const QString& temp, const QString& target, bool durable)
{
    const char* failed = nullptr;
    int cause = 0;
    auto step = [&](bool ok, const char* what) {
        if (!ok && !failed) {
            failed = what;
            cause = errno;
        }
    };
    step(!durable || flushFile(fd), "cannot flush ");
    step(::close(fd) == 0, "cannot close ");
    if (!failed)
        step(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0,
             "cannot replace ");
    if (failed) {
        ::unlink(QFile::encodeName(temp).constData());
        errno = cause;
        return failed;
    }
    if (durable && !FolderFlushOnce::takesOver(target)) syncFolderOf(target);
    return nullptr;
}
}  // namespace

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
    flush();
}

void FolderFlushOnce::flush()
{
    {
        std::lock_guard lock(gFlushScopesMutex);
        if (!pending_) return;
        pending_ = false;
    }
    flushFolder(folder_);
}

bool FolderFlushOnce::takesOver(const QString& target)
{
    if (gFlushScopeCount.load() == 0) return false;
    const QString folder = folderOf(target);
    std::lock_guard lock(gFlushScopesMutex);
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
    std::thread worker;

    // A few files at a time: the writer waits when the disk falls behind.
    static constexpr size_t kMaxPending = 4;

    void run()
    {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stop || !jobs.empty(); });
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            const bool ok = !completeCommit(job.fd, job.temp, job.target, job.durable);
            lock.lock();
            busy = false;
            if (!ok) failed << job.target;
            changed.notify_all();
        }
    }
    void add(Job job)
    {
        std::unique_lock lock(mutex);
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
    finish();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        shared_->changed.notify_all();
    }
    shared_->worker.join();
    delete shared_;
    tCurrentDeferred = outer_;
}

bool DeferredCommits::covers(const QString& target) const
{
    return QDir::cleanPath(QFileInfo(target).absoluteFilePath()).startsWith(folder_);
}

QStringList DeferredCommits::finish()
{
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->jobs.empty() && !shared_->busy; });
    return std::exchange(shared_->failed, QStringList());
}

AtomicFile::AtomicFile(QString target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { cancel(); }

bool AtomicFile::fail(const QString& what)
{
    error_ = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    failed_ = true;
    return false;
}

bool AtomicFile::open()
{
    cancel();
    failed_ = false;
    QByteArray pattern = temporaryPattern(target_);
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return fail(QStringLiteral("cannot create a temporary file for ") + target_);
    temp_ = QFile::decodeName(pattern);
    // Keep the permissions of the file being replaced; new files get the usual ones.
    struct stat st {};
    ::fchmod(fd_, ::stat(QFile::encodeName(target_).constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~kUmask));
    return true;
}

bool AtomicFile::write(const char* data, size_t size)
{
    if (fd_ < 0 || failed_) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(QStringLiteral("cannot write ") + target_);
        }
        if (n == 0) {
            errno = ENOSPC;
            return fail(QStringLiteral("cannot write ") + target_);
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
    const int fd = std::exchange(fd_, -1);
    const QString temp = std::exchange(temp_, QString());
    if (tCurrentDeferred && tCurrentDeferred->covers(target_)) {
        // The flush and the rename happen on the worker thread.
        tCurrentDeferred->shared_->add({fd, temp, target_, durable_});
        return true;
    }
    if (const char* step = completeCommit(fd, temp, target_, durable_)) return fail(QLatin1String(step) + target_);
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
    AtomicFile f(target);
    f.setDurable(durable);
    const bool ok = f.open() && f.write(data) && f.commit();
    if (!ok && error) *error = f.errorString();
    return ok;
}

bool isAtomicTemporary(const QString& fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (!name.startsWith(kTemporaryPrefix) || name.size() < kTemporaryPrefix.size() + kRandomPart) return false;
    if (name.at(name.size() - kRandomPart) != '.') return false;
    for (int i = int(name.size()) - kRandomPart + 1; i < name.size(); ++i)
        if (!std::isalnum(uchar(name.at(i)))) return false;
    return true;
}

QString freshTemporaryPath(const QString& target)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    QByteArray pattern = temporaryPattern(target);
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
        if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.constData()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = flushFile(fd);
    return ::close(fd) == 0 && ok;
}

void syncFolderOf(const QString& path) { flushFolder(QFileInfo(path).absolutePath()); }

}  // namespace kavo
