/*
 * Writes a file through a temporary sibling: open creates it beside the target, the caller writes
 * through fd, and commit flushes, closes, renames it over the target and flushes the folder. done_
 * marks a commit or discard, making a later commit fail and keeping the destructor from removing
 * anything.
 */
#include "platform/imaging/atomic_file.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo::imaging {

AtomicFile::AtomicFile(const QString& target) : target_(target) {}

AtomicFile::~AtomicFile()
{
    if (!done_) discard();
}

bool AtomicFile::open()
{
    const QFileInfo info(target_);
    // Same folder, so the rename stays on one file system: "/d/a.tif" becomes "/d/.a.tif.XXXXXX",
    // the X's replaced by mkstemp.
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                        QStringLiteral(".XXXXXX"));
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ < 0) return false;
    ::fchmod(fd_, 0644);
    temp_ = QFile::decodeName(tmpl);
    return true;
}

bool AtomicFile::commit()
{
    if (temp_.isEmpty() || done_) return false;
    const QByteArray tmp = QFile::encodeName(temp_);
    bool ok = true;
    if (fd_ >= 0) {
        ok = syncFile(fd_);
        ok = (::close(fd_) == 0) && ok;
        fd_ = -1;
    } else {
        // After releaseFd its new owner closed the descriptor, so the data is flushed through a
        // fresh one.
        const int fd = ::open(tmp.constData(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && syncFile(fd);
        if (fd >= 0) ::close(fd);
    }
    if (ok) ok = ::rename(tmp.constData(), QFile::encodeName(target_).constData()) == 0;
    if (!ok) {
        discard();
        return false;
    }
    done_ = true;
    syncParentFolder(target_);
    return true;
}

void AtomicFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
    done_ = true;
}

bool writeFileAtomic(const QString& path, const QByteArray& data)
{
    AtomicFile file(path);
    if (!file.open()) return false;
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(file.fd(), p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return file.commit();
}

bool syncFile(int fd) { return ::fdatasync(fd) == 0; }

void syncParentFolder(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace kavo::imaging
