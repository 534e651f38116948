#pragma once
// The POSIX (fcntl) locks this process holds, as the kernel lists them in
// /proc/locks. Closing any descriptor of a file drops every such lock the
// process holds on it, whoever opened that descriptor; a holder that must not
// go on without its locks (the database) asks here whether they are still there.
#include <QString>
#include <optional>
#include <vector>

namespace kavo {

struct FileIdentity {
    unsigned int major = 0, minor = 0;  // the device
    unsigned long long inode = 0;
    bool operator==(const FileIdentity& o) const { return major == o.major && minor == o.minor && inode == o.inode; }
};

// The file at path (links followed); nullopt when it cannot be looked at.
std::optional<FileIdentity> fileIdentity(const QString& path);

// The files on which this process holds at least one POSIX lock (waiting
// requests not counted); nullopt when the kernel's list cannot be read. The
// list is the machine's whole /proc/locks: its cost grows with the locks every
// other process holds (tens of thousands on a busy file server).
std::optional<std::vector<FileIdentity>> filesLockedByThisProcess();

// The kernel also lists, for each open descriptor (/proc/self/fdinfo/<fd>),
// the locks the process holds through it, and only those: a look there costs
// the same however many locks other processes hold.
//
// The descriptors of this process open on the file through which it holds at
// least one POSIX lock; empty when there are none, or when the kernel lists no
// locks per descriptor.
std::vector<int> descriptorsLockingFile(const FileIdentity& file);
// False when fd is no longer open on the file, or when the process no longer
// holds a POSIX lock through it; true when that cannot be told.
bool holdsLockThrough(int fd, const FileIdentity& file);

namespace detail {
// Makes descriptorsLockingFile find nothing, as on a kernel that lists no
// locks per descriptor, so that tests also see the whole list at work.
void setDescriptorListsIgnored(bool ignored);
}  // namespace detail

// Files whose locks the process depends on (the database registers its own
// while it is open). The readers of files that come from outside (images,
// workbooks, copies) refuse them: opening and closing one would drop the
// locks. Safe to call from any thread.
void guardFile(const QString& path);
void unguardFile(const QString& path);
// True when path is a guarded file, under its own or another name.
bool isGuardedFile(const QString& path);

}  // namespace kavo
