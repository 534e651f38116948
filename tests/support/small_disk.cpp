/*
 * Mounts a tmpfs of limited size for full-disk tests and controls how much of it is free. mountOn
 * first moves the thread into a private mount namespace. It keeps its mount options in options_ so
 * that setReadOnly can remount with the same size. leaveFree fills space with a preallocated
 * ballast file, and the destructor removes the ballast and detaches the mount. folder_ stays empty
 * until a mount succeeds, and the destructor uses that to know there is nothing to undo.
 */
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kavo::test {

namespace {
QString errnoText(const char* what) { return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }

// Moves this thread (and the threads it starts later) into a mount namespace
// of its own, once, so that the mounts of the tests stay private.
bool privateMounts(QString* why)
{
    // The outcome is cached, so unshare runs at most once per process, and every later caller gets
    // the same refusal and reason.
    static int state = 0;  // 0 not tried, 1 done, -1 refused
    static QString reason;
    if (state == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            reason = errnoText("unshare(CLONE_NEWNS)");
            state = -1;
        } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason = errnoText("mount --make-rprivate /");
            state = -1;
        } else {
            state = 1;
        }
    }
    if (state < 0) *why = reason;
    return state > 0;
}
}  // namespace

SmallDisk::~SmallDisk()
{
    if (folder_.isEmpty()) return;
    freeBallast();
    ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

bool SmallDisk::mountOn(const QString& folder, qint64 bytes)
{
    if (!privateMounts(&why_)) return false;
    if (!QDir().mkpath(folder)) {
        why_ = QStringLiteral("cannot make ") + folder;
        return false;
    }
    // The same option string is reused by setReadOnly, so a remount keeps the size limit.
    options_ = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options_.constData()) != 0) {
        why_ = errnoText("mount tmpfs");
        return false;
    }
    folder_ = folder;
    ballast_ = folder + QStringLiteral("/.ballast");
    return true;
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder_).constData(), &st) != 0) return -1;
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; for example,
    // 1000 blocks of 4096 bytes give 4096000. The result is -1 when statvfs fails.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool SmallDisk::leaveFree(qint64 bytes)
{
    // The old ballast goes first so that the measure below sees all the space. For example, with 3
    // MB free and bytes = 1 MB, the new ballast takes 2 MB.
    freeBallast();
    const qint64 take = freeBytes() - bytes;
    // The file system is already at or under the wanted amount: no ballast is made and the call
    // succeeds.
    if (take <= 0) return true;
    const int fd = ::open(QFile::encodeName(ballast_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // posix_fallocate reserves real blocks rather than making a sparse file, so the space counts
    // as used.
    const bool ok = ::posix_fallocate(fd, 0, take) == 0;
    ::close(fd);
    return ok;
}

void SmallDisk::freeBallast() { ::unlink(QFile::encodeName(ballast_).constData()); }

bool SmallDisk::setReadOnly(bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    // Same source, type and options as mountOn; MS_REMOUNT changes only the flags of the mount
    // already on folder_.
    return ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", flags, options_.constData()) == 0;
}

}  // namespace kavo::test
