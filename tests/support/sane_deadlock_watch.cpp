#include "support/sane_deadlock_watch.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kavo::test {

namespace {

// One stack at a time is taken: the thread asked for it records its frames
// in its signal handler.
std::atomic<long> askedThread{0};
std::atomic<int> frameCount{-1};
void* frames[64];

void recordStack(int)
{
    const int saved = errno;
    if (syscall(SYS_gettid) == askedThread.load()) frameCount.store(backtrace(frames, 64));
    errno = saved;
}

std::vector<long> threadsOfProcess()
{
    std::vector<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ids.push_back(std::strtol(e->d_name, nullptr, 10));
        closedir(dir);
    }
    return ids;
}

// Whether the thread waits inside the backend's wait for its reader thread.
bool waitsInBackend(long tid, int signal)
{
    frameCount = -1;
    askedThread = tid;
    if (syscall(SYS_tgkill, getpid(), tid, signal) != 0) return false;
    // A thread that is exiting takes no signal: it is not waited for long.
    for (int i = 0; i < 500 && frameCount.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    askedThread = 0;
    const int count = frameCount.load();
    for (int i = 0; i < count; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_sname && std::strcmp(info.dli_sname, "sanei_thread_waitpid") == 0)
            return true;
    }
    return false;
}

void watch(int seconds)
{
    const int signal = SIGRTMIN + 4;
    void* warm[2];
    backtrace(warm, 2);  // loads what backtrace needs now, not in a signal handler
    struct sigaction action {};
    action.sa_handler = recordStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    const long self = syscall(SYS_gettid);
    std::map<long, int> waiting;  // thread -> samples in a row found waiting
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::map<long, int> still;
        for (long tid : threadsOfProcess()) {
            if (tid == self || !waitsInBackend(tid, signal)) continue;
            still[tid] = waiting[tid] + 1;
            if (still[tid] >= 2) {
                std::printf("\n%s: thread %ld has waited inside the backend's sanei_thread_waitpid for over %d s "
                            "(its reader thread deadlocked as it ended); this run of the test is void\n",
                            kSaneDeadlockMark, tid, seconds);
                std::fflush(stdout);
                std::fprintf(stderr, "%s\n", kSaneDeadlockMark);
                std::_Exit(75);
            }
        }
        waiting = std::move(still);
    }
}

}  // namespace

void watchForSaneBackendDeadlock()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char* setting = std::getenv("KAVO_SANE_WATCH_SECONDS");
        const int seconds = setting && std::atoi(setting) > 0 ? std::atoi(setting) : 10;
        std::thread([seconds] { watch(seconds); }).detach();
    });
}

}  // namespace kavo::test
