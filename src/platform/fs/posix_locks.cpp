#include "platform/fs/posix_locks.h"

#include <QByteArrayList>
#include <QFile>
#include <QStringList>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kavo {
namespace {

std::mutex guardedMutex;
QStringList guarded;

}  // namespace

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
        if (f.size() < 6 || f[1] != "POSIX" || f[4] != pid) continue;
        const QByteArrayList id = f[5].split(':');
        if (id.size() != 3) continue;
        bool okMajor = false, okMinor = false, okInode = false;
        const FileIdentity file{id[0].toUInt(&okMajor, 16), id[1].toUInt(&okMinor, 16), id[2].toULongLong(&okInode)};
        if (okMajor && okMinor && okInode) files.push_back(file);
    }
    return files;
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
        if (guarded.isEmpty()) return false;
        files = guarded;
    }
    const auto candidate = fileIdentity(path);
    if (!candidate) return false;
    for (const QString& file : files)
        if (fileIdentity(file) == candidate) return true;
    return false;
}

}  // namespace kavo
