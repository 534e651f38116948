/*
 * Records what a regular file is, and later tells whether it is still that file. identityOf hashes
 * it with SHA-256 in 1 MiB reads and fills size and nanosecond modification time only when fstat
 * before and after the read agree; otherwise the identity stays invalid. isStill checks the cheap
 * lstat fields first and rehashes only when they match.
 */
#include "export/file_identity.h"

#include <QFile>

#include <openssl/evp.h>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo::orvend {

namespace {

// Seconds and nanoseconds as one count: 2 s and 5 ns give 2000000005.
qint64 mtimeNs(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

}  // namespace

FileIdentity identityOf(const QString& path)
{
    // With O_NOFOLLOW a symbolic link fails the open, so a link yields an invalid identity.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    FileIdentity id;
    struct stat before {}, after {};
    // OpenSSL's SHA-256 uses the processor's SHA instructions where there are
    // some: hashing every delivered file then costs little beside writing it.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (hash && EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) == 1 && ::fstat(fd, &before) == 0 &&
        S_ISREG(before.st_mode)) {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
            // A read error spoils the hash; zero bytes read is the end of the file.
            if (n < 0) ok = false;
            if (n <= 0) break;
            ok = ok && EVP_DigestUpdate(hash.get(), buffer.constData(), size_t(n)) == 1;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // A file still being written is not taken for what it will be.
        if (ok && EVP_DigestFinal_ex(hash.get(), digest, &length) == 1 && ::fstat(fd, &after) == 0 &&
            after.st_size == before.st_size && mtimeNs(after) == mtimeNs(before)) {
            id.size = before.st_size;
            id.mtimeNs = mtimeNs(before);
            id.sha256 = QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
        }
    }
    ::close(fd);
    return id;
}

bool isStill(const QString& path, const FileIdentity& was)
{
    // An invalid identity matches nothing, so a file unreadable earlier never counts as unchanged.
    if (!was.isValid()) return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != was.size ||
        mtimeNs(st) != was.mtimeNs)
        return false;
    return identityOf(path) == was;
}

}  // namespace kavo::orvend
