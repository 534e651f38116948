#pragma once
// A small file system for tests of a full disk: a tmpfs of a few MB mounted on
// a folder in a private mount namespace of this process (nothing outside the
// process sees it), and a ballast file that takes the space a test wants gone.
// The namespace is the mounting thread's and that of threads started after it:
// pool threads an earlier test of the same process started do not see the
// mount (ctest runs every test in a process of its own).
// Mounting needs root or a namespace that allows it; where it is refused, the
// test skips with the reason.
#include <QString>

namespace kavo::test {

class SmallDisk {
public:
    SmallDisk() = default;
    ~SmallDisk();  // removes the ballast and unmounts
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Mounts an empty file system of `bytes` on `folder` (made if missing,
    // its content hidden while mounted). False with whyNot() when refused.
    bool mountOn(const QString& folder, qint64 bytes);
    QString whyNot() const { return why_; }

    qint64 freeBytes() const;
    // Grows or shrinks the ballast so that about `bytes` stay free.
    bool leaveFree(qint64 bytes);
    // Removes the ballast: the space it held is free again.
    void freeBallast();
    // Mounts the file system again read-only (true) or writable (false):
    // nothing on it can be changed, whoever asks.
    bool setReadOnly(bool readOnly);

private:
    QString folder_, ballast_, why_;
    QByteArray options_;
};

}  // namespace kavo::test

// In a test: mounts or skips.
#define KAVO_SMALL_DISK_OR_SKIP(disk, folder, bytes)                           \
    do {                                                                      \
        if (!(disk).mountOn((folder), (bytes)))                               \
            GTEST_SKIP() << "no small file system: " << (disk).whyNot().toStdString(); \
    } while (0)
