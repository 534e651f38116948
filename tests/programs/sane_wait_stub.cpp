// Stands in for the SANE test backend's wait for its own reader thread: the
// function of that name, which never returns, as when the backend deadlocks.
// For the test of the deadlock watch (support/sane_deadlock_watch.h).
#include <chrono>
#include <thread>

extern "C" __attribute__((visibility("default"))) int sanei_thread_waitpid(long, int*)
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
