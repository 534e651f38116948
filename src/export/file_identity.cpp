#include "export/file_identity.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo::orvend {

namespace {

qint64 mtimeNs(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

}  // namespace

FileIdentity identityOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    FileIdentity id;
    struct stat before {}, after {};
    if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
            if (n < 0) ok = false;
            if (n <= 0) break;
            hash.addData(QByteArrayView(buffer.constData(), n));
        }
        // A file still being written is not taken for what it will be.
        if (ok && ::fstat(fd, &after) == 0 && after.st_size == before.st_size && mtimeNs(after) == mtimeNs(before)) {
            id.size = before.st_size;
            id.mtimeNs = mtimeNs(before);
            id.sha256 = hash.result().toHex();
        }
    }
    ::close(fd);
    return id;
}

bool isStill(const QString& path, const FileIdentity& was)
{
    if (!was.isValid()) return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != was.size ||
        mtimeNs(st) != was.mtimeNs)
        return false;
    return identityOf(path) == was;
}

}  // namespace kavo::orvend
