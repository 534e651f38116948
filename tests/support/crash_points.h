#pragma once
// Kill points for crash tests. runKilledAt() runs a piece of work in a forked
// child process and ends that process with _exit(9) at the N-th call that
// changes the file system, as a power cut or kill -9 would end it there.
//
// The calls counted are those of the test executable and every library it
// loads (Qt, libtiff, libstdc++), through the libc symbols this file's source
// defines and forwards with dlsym(RTLD_NEXT):
//   rename, renameat, renameat2, link, linkat, unlink, unlinkat, rmdir, remove,
//   mkdir, open/openat/creat with O_CREAT or O_TRUNC, fopen to write, mkstemp, mkostemp,
//   ftruncate, write, pwrite, writev, copy_file_range, sendfile (to a regular
//   file), fsync, fdatasync, syncfs (any descriptor), and close of a descriptor
//   written since it was opened.
// Of the writes to one descriptor since it was opened, the first and every
// fourth after it are counted: the ones between cut the same file short at
// another length, and each counted change costs a whole run of the work.
// A write on which the process is ended may first write half its bytes
// (cutWrite), as a power cut in the middle of it would leave them. Writes to
// pipes, sockets, terminals and descriptors 0..2 are not counted. In the child
// the flushes do not wait for the disk: what a killed process wrote stays in
// the page cache for the next reader (whether code flushes at all is for the
// tests' flush counters to see). Outside runKilledAt() the symbols only forward.
#include <functional>
#include <initializer_list>

namespace kavo::test::crash {

struct ChildEnd {
    bool killed = false;     // ended at the kill point
    bool succeeded = false;  // the work ran to its end and returned true
    bool crashed = false;    // ended any other way (a signal, another exit code)
    int changes = 0;         // changes counted (when not killed: all of the work's)
};

// Forks; the child arms the counter, runs work and ends with 0 (work returned
// true) or 1, unless change number killAt (from 0) ends it first with 9. A
// negative killAt runs the work to its end. The parent waits for the child.
// With fromMark, changes are counted, and killAt armed, only from the work's
// call of countFromHere() on: what it does before (opening windows, which
// write their settings a varying number of times) is never ended.
ChildEnd runKilledAt(int killAt, const std::function<bool()>& work, bool cutWrite = false, bool fromMark = false);
void countFromHere();
// From now on (in this process and the children it forks), only changes of
// paths that start with one of `starts` are counted: a rename when either of
// its paths does, a write, sync or close when its descriptor was opened on such
// a path. What windows write beside the work (settings, display copies) then
// never moves the kill points. No arguments: every change counts again.
void countOnlyUnder(std::initializer_list<const char*> starts);
// While set, renameat2 with RENAME_EXCHANGE fails with EINVAL (in this process
// and the children it forks), as on file systems that cannot exchange two
// names in one step.
void refuseFolderExchange(bool refuse);
// While set, link and linkat fail with EPERM (in this process and the
// children it forks), as on file systems without hard links (vfat, exFAT).
void refuseLinks(bool refuse);

}  // namespace kavo::test::crash
