/*
 * Finds the POSIX locks this process holds by reading the kernel's lists: the machine-wide
 * /proc/locks, filtered by this process's pid, and the per-descriptor /proc/self/fdinfo entries,
 * reached through the descriptors whose device and inode match. Both match a file by FileIdentity,
 * the major and minor device numbers plus the inode. A mutex-guarded list of paths holds the files
 * whose locks must not be dropped, and isGuardedFile compares identities rather than names.
 */
#include "platform/fs/posix_locks.h"

#include <QByteArrayList>
#include <QFile>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kavo {
namespace {

std::mutex guardedMutex;
// One entry per guardFile call: a path guarded twice stays guarded until it is unguarded twice,
// since unguardFile removes a single entry.
QStringList guarded;
std::atomic<bool> descriptorListsIgnored{false};

bool isFile(const struct stat& st, const FileIdentity& file)
{
    return major(st.st_dev) == file.major && minor(st.st_dev) == file.minor && st.st_ino == file.inode;
}

// What the kernel lists for one descriptor; nullopt when it cannot be read.
std::optional<std::string> descriptorInfo(int fd)
{
    char name[48];
    std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", fd);
    const int info = ::open(name, O_RDONLY | O_CLOEXEC);
    if (info < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    // Reads to end of file; a read interrupted by a signal is retried, and any other failure
    // closes the descriptor and gives nullopt.
    for (;;) {
        const ssize_t n = ::read(info, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        ::close(info);
        if (n < 0) return std::nullopt;
        return text;
    }
}

// True when the descriptor's list holds a POSIX lock, as the line
// "lock:\t1: POSIX  ADVISORY  READ 4711 fe:00:10952963 128 128".
bool listsPosixLock(std::string_view info)
{
    for (size_t at = 0; at < info.size();) {
        size_t end = info.find('\n', at);
        if (end == std::string_view::npos) end = info.size();
        const std::string_view line = info.substr(at, end - at);
        // Only lines starting with "lock:" count, and " POSIX " with its spaces matches the lock
        // kind alone, so other kinds listed there, such as FLOCK, are left out.
        if (line.substr(0, 5) == "lock:" && line.find(" POSIX ") != std::string_view::npos) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

namespace detail {
void setDescriptorListsIgnored(bool ignored) { descriptorListsIgnored = ignored; }
}  // namespace detail

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileIdentity{major(st.st_dev), minor(st.st_dev), st.st_ino};
}

std::optional<std::vector<FileIdentity>> filesLockedByThisProcess()
{
    // Read with plain descriptors: /proc files report no size.
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
    const QByteArray text = list.readAll();
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    std::vector<FileIdentity> files;
    // "1: POSIX  ADVISORY  READ 4711 fe:00:10952963 1073741826 1073742335";
    // a request still waiting for its lock has "->" after the number.
    for (const QByteArray& line : text.split('\n')) {
        const QByteArrayList f = line.simplified().split(' ');
        // After simplified() the fields are number, kind, mode, access, pid, device:inode; a
        // waiting request's "->" becomes its own field after the number, so f[1] is then "->" and
        // the line is skipped.
        if (f.size() < 6 || f[1] != "POSIX" || f[4] != pid) continue;
        const QByteArrayList id = f[5].split(':');
        if (id.size() != 3) continue;
        bool okMajor = false, okMinor = false, okInode = false;
        // Device numbers are hex and the inode decimal: "fe:00:10952963" gives major 254, minor 0,
        // inode 10952963.
        const FileIdentity file{id[0].toUInt(&okMajor, 16), id[1].toUInt(&okMinor, 16), id[2].toULongLong(&okInode)};
        if (okMajor && okMinor && okInode) files.push_back(file);
    }
    return files;
}

std::vector<int> descriptorsLockingFile(const FileIdentity& file)
{
    std::vector<int> found;
    // Ignored lists give the same empty result as a kernel that lists no locks per descriptor.
    if (descriptorListsIgnored) return found;
    DIR* open = ::opendir("/proc/self/fd");
    if (!open) return found;
    while (const dirent* entry = ::readdir(open)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips names that are not whole numbers, such as "." and "..", and the descriptor that
        // opendir holds for the listing itself.
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(open)) continue;
        struct stat st {};
        if (::fstat(int(fd), &st) != 0 || !isFile(st, file)) continue;
        const auto info = descriptorInfo(int(fd));
        if (info && listsPosixLock(*info)) found.push_back(int(fd));
    }
    ::closedir(open);
    return found;
}

bool holdsLockThrough(int fd, const FileIdentity& file)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !isFile(st, file)) return false;
    const auto info = descriptorInfo(fd);
    // An unreadable fdinfo gives true, so the lock counts as held when that cannot be told; a
    // descriptor now open on another file gives false.
    return !info || listsPosixLock(*info);
}

void guardFile(const QString& path)
{
    const std::lock_guard<std::mutex> hold(guardedMutex);
    guarded << path;
}

void unguardFile(const QString& path)
{
    const std::lock_guard<std::mutex> hold(guardedMutex);
    guarded.removeOne(path);
}

bool isGuardedFile(const QString& path)
{
    QStringList files;
    {
        const std::lock_guard<std::mutex> hold(guardedMutex);
        // The list is copied under the mutex and the stat calls run after it is released, so
        // guardFile and unguardFile never wait on the file system.
        if (guarded.isEmpty()) return false;
        files = guarded;
    }
    const auto candidate = fileIdentity(path);
    // A path that cannot be looked at is never guarded, and a guarded path that no longer exists
    // matches nothing.
    if (!candidate) return false;
    for (const QString& file : files)
        if (fileIdentity(file) == candidate) return true;
    return false;
}

}  // namespace kavo
