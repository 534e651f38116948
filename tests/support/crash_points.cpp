// The libc symbols below take the place of libc's in the test executable (the
// executable's definitions come first in symbol lookup, for the libraries it
// loads too) and forward to libc's own, found with dlsym(RTLD_NEXT).
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#include "support/crash_points.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <new>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<int> gKillAt{-1};  // armed in the child only
std::atomic<bool> gCutWrite{false};
int gMarkedKillAt = -1;  // the kill point that countFromHere() arms (from a mark)
std::atomic<int>* gShared = nullptr;  // the count, seen by the parent too

constexpr int kTracked = 4096;
std::atomic<bool> gWritten[kTracked];  // descriptors written since they were opened
std::atomic<int> gWrites[kTracked];    // writes to each descriptor since it was opened
// Of the writes to one descriptor, the first and every kWriteStride-th after
// it are kill points. The writes between them cut the same file short at
// another length, which no reader tells apart; each costs a whole run.
constexpr int kWriteStride = 4;
std::atomic<bool> gOutside[kTracked];  // descriptors opened on a path that is not counted

// The folders (or file name starts) whose changes are counted; none: all.
constexpr int kMostFolders = 4;
char gCounted[kMostFolders][1024];
int gCountedFolders = 0;
bool gNoExchange = false;  // renameat2's RENAME_EXCHANGE fails, as on file systems without it
bool gNoLinks = false;     // link and linkat fail, as on file systems without hard links

// True when a change of path is counted: no folders are set, or the path
// (absolute, as the code under test names its files) starts with one of them.
bool counted(const char* path)
{
    if (gCountedFolders == 0) return true;
    if (!path) return false;
    for (int i = 0; i < gCountedFolders; ++i)
        if (std::strncmp(path, gCounted[i], std::strlen(gCounted[i])) == 0) return true;
    return false;
}
bool countedFd(int fd) { return fd < 0 || fd >= kTracked || !gOutside[fd]; }

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
#define REAL(name) static const auto real = next<decltype(&::name)>(#name)

// Counts one change; true when the process is to end at it.
bool killPoint()
{
    const int at = gKillAt.load(std::memory_order_relaxed);
    if (at < 0) return false;
    return gShared->fetch_add(1) == at;
}

[[noreturn]] void die() { _exit(9); }

// In the child of runKilledAt(), from its start (also before a mark).
bool armed() { return gKillAt.load(std::memory_order_relaxed) >= 0; }

void change()
{
    if (killPoint()) die();
}
void change(const char* path)
{
    if (counted(path)) change();
}
void change(const char* from, const char* to)
{
    if (counted(from) || counted(to)) change();
}
void changeFd(int fd)
{
    if (countedFd(fd)) change();
}

bool regularFile(int fd)
{
    if (fd <= 2) return false;
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void opened(int fd, const char* path)
{
    if (fd < 0 || fd >= kTracked) return;
    gWritten[fd] = false;
    gWrites[fd] = 0;
    gOutside[fd] = !counted(path);
}

// Before a write of n bytes to fd: ends the process here when it is the kill
// point, after writing half of the bytes with writeHalf when asked to.
template <class WriteHalf>
void beforeWrite(int fd, size_t n, WriteHalf writeHalf)
{
    if (gKillAt.load(std::memory_order_relaxed) < 0 || !regularFile(fd) || !countedFd(fd)) return;
    if (fd < kTracked) {
        gWritten[fd] = true;
        if (gWrites[fd]++ % kWriteStride != 0) return;
    }
    if (!killPoint()) return;
    if (gCutWrite && n > 1) writeHalf(n / 2);
    die();
}

bool creates(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

extern "C" {

int rename(const char* from, const char* to) noexcept
{
    REAL(rename);
    change(from, to);
    return real(from, to);
}
int renameat(int fd1, const char* from, int fd2, const char* to) noexcept
{
    REAL(renameat);
    change(from, to);
    return real(fd1, from, fd2, to);
}
int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) noexcept
{
    REAL(renameat2);
    if (gNoExchange && (flags & RENAME_EXCHANGE)) {
        errno = EINVAL;
        return -1;
    }
    change(from, to);
    return real(fd1, from, fd2, to, flags);
}
int link(const char* from, const char* to) noexcept
{
    REAL(link);
    if (gNoLinks) {
        errno = EPERM;
        return -1;
    }
    change(from, to);
    return real(from, to);
}
int linkat(int fd1, const char* from, int fd2, const char* to, int flags) noexcept
{
    REAL(linkat);
    if (gNoLinks) {
        errno = EPERM;
        return -1;
    }
    change(from, to);
    return real(fd1, from, fd2, to, flags);
}
int unlink(const char* path) noexcept
{
    REAL(unlink);
    change(path);
    return real(path);
}
int unlinkat(int fd, const char* path, int flags) noexcept
{
    REAL(unlinkat);
    change(path);
    return real(fd, path, flags);
}
int rmdir(const char* path) noexcept
{
    REAL(rmdir);
    change(path);
    return real(path);
}
int remove(const char* path) noexcept
{
    REAL(remove);
    change(path);
    return real(path);
}
int mkdir(const char* path, mode_t mode) noexcept
{
    REAL(mkdir);
    change(path);
    return real(path, mode);
}

#define OPEN_BODY(name, ...)                                                         \
    mode_t mode = 0;                                                                 \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                    \
        va_list ap;                                                                  \
        va_start(ap, flags);                                                         \
        mode = mode_t(va_arg(ap, int));                                              \
        va_end(ap);                                                                  \
    }                                                                                \
    REAL(name);                                                                      \
    if (creates(flags)) change(path);                                                \
    const int fd = real(__VA_ARGS__, flags, mode);                                   \
    opened(fd, path);                                                                \
    return fd;

int open(const char* path, int flags, ...) { OPEN_BODY(open, path) }
int open64(const char* path, int flags, ...) { OPEN_BODY(open64, path) }
int openat(int dir, const char* path, int flags, ...) { OPEN_BODY(openat, dir, path) }
int openat64(int dir, const char* path, int flags, ...) { OPEN_BODY(openat64, dir, path) }

int creat(const char* path, mode_t mode)
{
    REAL(creat);
    change(path);
    const int fd = real(path, mode);
    opened(fd, path);
    return fd;
}
int creat64(const char* path, mode_t mode)
{
    REAL(creat64);
    change(path);
    const int fd = real(path, mode);
    opened(fd, path);
    return fd;
}
int mkstemp(char* pattern)
{
    REAL(mkstemp);
    change(pattern);
    const int fd = real(pattern);
    opened(fd, pattern);
    return fd;
}
int mkostemp(char* pattern, int flags)
{
    REAL(mkostemp);
    change(pattern);
    const int fd = real(pattern, flags);
    opened(fd, pattern);
    return fd;
}

FILE* fopen(const char* path, const char* mode)
{
    REAL(fopen);
    if (std::strpbrk(mode, "wa")) change(path);
    return real(path, mode);
}
FILE* fopen64(const char* path, const char* mode)
{
    REAL(fopen64);
    if (std::strpbrk(mode, "wa")) change(path);
    return real(path, mode);
}

int ftruncate(int fd, off_t length) noexcept
{
    REAL(ftruncate);
    changeFd(fd);
    return real(fd, length);
}
int ftruncate64(int fd, off64_t length) noexcept
{
    REAL(ftruncate64);
    changeFd(fd);
    return real(fd, length);
}

ssize_t write(int fd, const void* data, size_t n)
{
    REAL(write);
    beforeWrite(fd, n, [&](size_t half) { real(fd, data, half); });
    return real(fd, data, n);
}
ssize_t pwrite(int fd, const void* data, size_t n, off_t at)
{
    REAL(pwrite);
    beforeWrite(fd, n, [&](size_t half) { real(fd, data, half, at); });
    return real(fd, data, n, at);
}
ssize_t pwrite64(int fd, const void* data, size_t n, off64_t at)
{
    REAL(pwrite64);
    beforeWrite(fd, n, [&](size_t half) { real(fd, data, half, at); });
    return real(fd, data, n, at);
}
ssize_t writev(int fd, const struct iovec* v, int count)
{
    REAL(writev);
    size_t n = 0;
    for (int i = 0; i < count; ++i) n += v[i].iov_len;
    static const auto realWrite = next<decltype(&::write)>("write");
    beforeWrite(fd, n, [&](size_t half) {
        for (int i = 0; i < count && half > 0; ++i) {
            const size_t part = v[i].iov_len < half ? v[i].iov_len : half;
            realWrite(fd, v[i].iov_base, part);
            half -= part;
        }
    });
    return real(fd, v, count);
}
ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt, size_t n, unsigned flags)
{
    REAL(copy_file_range);
    beforeWrite(out, n, [&](size_t half) { real(in, inAt, out, outAt, half, flags); });
    return real(in, inAt, out, outAt, n, flags);
}
ssize_t sendfile(int out, int in, off_t* at, size_t n) noexcept
{
    REAL(sendfile);
    beforeWrite(out, n, [&](size_t half) { real(out, in, at, half); });
    return real(out, in, at, n);
}

// A kill leaves what was written in the page cache, where the next reader
// finds it: the flushes are kill points, but while the counter is armed they
// do not wait for the disk (which, shared with other work, can take seconds).
// Whether the code flushes is for the flush counters of the tests to see.
int fsync(int fd)
{
    REAL(fsync);
    changeFd(fd);
    return armed() ? 0 : real(fd);
}
int fdatasync(int fd)
{
    REAL(fdatasync);
    changeFd(fd);
    return armed() ? 0 : real(fd);
}
int syncfs(int fd) noexcept
{
    REAL(syncfs);
    changeFd(fd);
    return armed() ? 0 : real(fd);
}
int close(int fd)
{
    REAL(close);
    if (fd >= 0 && fd < kTracked && gWritten[fd].exchange(false)) changeFd(fd);
    if (fd >= 0 && fd < kTracked) gWrites[fd] = 0;
    return real(fd);
}

}  // extern "C"

namespace kavo::test::crash {

void countOnlyUnder(std::initializer_list<const char*> starts)
{
    gCountedFolders = 0;
    for (const char* start : starts) {
        if (gCountedFolders == kMostFolders || std::strlen(start) >= sizeof(gCounted[0])) std::abort();
        std::strcpy(gCounted[gCountedFolders++], start);
    }
}

void refuseFolderExchange(bool refuse) { gNoExchange = refuse; }
void refuseLinks(bool refuse) { gNoLinks = refuse; }

void countFromHere()
{
    if (gKillAt.load() < 0 || gMarkedKillAt == -1) return;
    gShared->store(0);
    gKillAt = gMarkedKillAt;
    gMarkedKillAt = -1;
}

ChildEnd runKilledAt(int killAt, const std::function<bool()>& work, bool cutWrite, bool fromMark)
{
    if (!gShared) {
        void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) std::abort();
        gShared = new (shared) std::atomic<int>(0);
    }
    gShared->store(0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
        gCutWrite = cutWrite;
        // A negative kill point counts without ending the process.
        gKillAt = killAt < 0 || fromMark ? 1 << 30 : killAt;
        gMarkedKillAt = fromMark ? (killAt < 0 ? 1 << 30 : killAt) : -1;
        const bool ok = work();
        gKillAt = -1;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    end.changes = gShared->load();
    end.killed = WIFEXITED(status) && WEXITSTATUS(status) == 9;
    end.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    end.crashed = !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1 && !end.killed);
    return end;
}

}  // namespace kavo::test::crash
