#include "platform/fs/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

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
    QByteArray pattern = QFile::encodeName(target_) + ".tmp.XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return fail(QStringLiteral("cannot create a temporary file for ") + target_);
    temp_ = QFile::decodeName(pattern);
    // Keep the permissions of the file being replaced; new files get the usual ones.
    struct stat st {};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, ::stat(QFile::encodeName(target_).constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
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
    if (durable_ && ::fsync(fd_) != 0) {
        fail(QStringLiteral("cannot flush ") + target_);
        cancel();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(QStringLiteral("cannot close ") + target_);
        ::unlink(QFile::encodeName(temp_).constData());
        temp_.clear();
        return false;
    }
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0) {
        fail(QStringLiteral("cannot replace ") + target_);
        ::unlink(QFile::encodeName(temp_).constData());
        temp_.clear();
        return false;
    }
    temp_.clear();
    // Make the rename itself durable.
    if (durable_) syncFolderOf(target_);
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

bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

void syncFolderOf(const QString& path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace kavo
