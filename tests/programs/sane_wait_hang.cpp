// Helper of the deadlock watch's test: a process that hangs, with the watch
// of support/sane_deadlock_watch.h running.
// Usage: sane_wait_hang backend|ours
//   backend: a thread waits for ever inside sanei_thread_waitpid (the stub of
//            the backend's function), as in the backend's own deadlock;
//   ours:    a thread waits for ever in a function of this program.
// Exit 2 on wrong arguments.
#include "support/sane_deadlock_watch.h"

#include <chrono>
#include <cstring>
#include <thread>

extern "C" int sanei_thread_waitpid(long, int*);

namespace {
[[gnu::noinline]] void waitForEverHere()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const bool backend = std::strcmp(argv[1], "backend") == 0;
    if (!backend && std::strcmp(argv[1], "ours") != 0) return 2;
    kavo::test::watchForSaneBackendDeadlock();
    std::thread reader([backend] {
        if (backend)
            sanei_thread_waitpid(0, nullptr);
        else
            waitForEverHere();
    });
    reader.join();
    return 0;
}
