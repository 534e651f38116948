#include "platform/fs/file_lock.h"

#include "platform/fs/system_error_text.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kavo {
namespace {


std::function<void(const QString&)>& beforeLockHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// True when the name still leads to the open file fd.
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

}  // namespace

namespace detail {
void setBeforeLockHook(std::function<void(const QString& path)> hook) { beforeLockHook() = std::move(hook); }
}  // namespace detail

FileLock::FileLock(QString path, bool removeWhenDone) : path_(std::move(path)), removeWhenDone_(removeWhenDone) {}

FileLock::~FileLock() { unlock(); }

FileLock::Result FileLock::lock(int waitMs, QString* error)
{
    if (fd_ >= 0) return Result::Locked;
    const QByteArray name = QFile::encodeName(path_);
    // Asked often, with a little randomness, so that waiting lockers take
    // turns with one that locks again and again.
    std::minstd_rand jitter(std::random_device{}());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int pause = 1;
    for (;;) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (error) *error = QStringLiteral("无法建立锁文件【%1】：%2").arg(path_, SystemErrorText(errno));
            return Result::Failed;
        }
        if (beforeLockHook()) beforeLockHook()(path_);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) {
            if (!removeWhenDone_ || stillNamed(fd, name)) {
                fd_ = fd;
                return Result::Locked;
            }
            ::close(fd);  // its last holder deleted it: lock the file now under the name
            continue;
        }
        const int why = errno;
        ::close(fd);
        if (why != EAGAIN && why != EACCES && why != EINTR) {
            if (error) *error = QStringLiteral("无法给锁文件【%1】加锁：%2").arg(path_, SystemErrorText(why));
            return Result::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) return Result::Busy;
        std::this_thread::sleep_for(std::chrono::microseconds(500 + jitter() % (pause * 1000)));
        pause = std::min(pause * 2, 8);
    }
}

void FileLock::unlock()
{
    if (fd_ < 0) return;
    // Deleted while still locked, so that nobody locks the old file meanwhile.
    const QByteArray name = QFile::encodeName(path_);
    if (removeWhenDone_ && stillNamed(fd_, name)) ::unlink(name.constData());
    ::close(fd_);  // releases the lock
    fd_ = -1;
}

}  // namespace kavo
