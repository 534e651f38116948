#pragma once
// Recognises the SANE test backend's own deadlock, so that a test held by it
// is told from a hang of ours.
//
// Debian 12's test backend ends its reader thread with an asynchronous
// cancel, at the end of every page and on every cancel; a thread cancelled
// while it holds a lock of the C library's memory arenas deadlocks as it
// exits, and the backend's sane_read or sane_cancel then waits for it for
// ever, inside its own sanei_thread_waitpid. Where that happens inside a
// read, nothing of ours can end the test's run (an operator would press
// 停止; a test does not).
//
// The watch looks at the stacks of the process's threads every few seconds
// (KAVO_SANE_WATCH_SECONDS, 10 by default): a thread found waiting inside
// sanei_thread_waitpid twice in a row is that deadlock. The process then says
// so on its output (kSaneDeadlockMark, for scripts/test.sh, which runs such
// a test again) and ends with exit code 75. Any other hang is left to the
// test's time limit, and fails the run.
namespace kavo::test {

inline constexpr const char* kSaneDeadlockMark = "SANE TEST BACKEND DEADLOCK RECOGNISED";

// Starts the watch, once per process (useSaneTestBackend starts it).
void watchForSaneBackendDeadlock();

}  // namespace kavo::test
