#pragma once
// OrderedPool: numbered jobs done on worker threads, their results handed
// back strictly in job order. The export reads, checks and encodes pages on
// it while the window thread writes them one after another, in page order.
//
// At most `window` jobs are ahead of the taker (waiting, in work, or done and
// not yet taken), so the memory held stays bounded however slow the taker
// is. A job runs on a worker: it must not touch what the taker uses, and its
// result moves to the taker. With no workers each job runs inside take(), on
// the taker's thread. Destroying the pool starts no further job and waits
// for the jobs in work, so a run that ends early (a failed page, the window
// closing) leaves nothing running behind it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace kavo::orvend {

// Worker threads for page work: one per core, unless set otherwise (tests,
// benchmarks); setPageWorkerCount(0) goes back to one per core.
int pageWorkerCount();
void setPageWorkerCount(int workers);

template <class Result>
class OrderedPool {
public:
    using Job = std::function<Result(int index)>;

    // Jobs 0 .. count-1, each made by job(index).
    OrderedPool(int count, Job job, int workers, int window)
        : job_(std::move(job)), count_(std::max(count, 0)), window_(std::max(window, 1)), slots_(size_t(count_))
    {
        const int threads = std::min({workers, window_, count_});
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }

    ~OrderedPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    int workers() const { return int(threads_.size()); }
    bool hasNext() const { return taken_ < count_; }

    // The result of the next job in order, waiting for it; an exception the
    // job threw is thrown here. While it waits, idle (when given) runs about
    // every idleEvery, on the taker's thread.
    Result take(const std::function<void()>& idle = {},
                std::chrono::milliseconds idleEvery = std::chrono::milliseconds(50))
    {
        if (taken_ >= count_) throw std::out_of_range("OrderedPool::take: no job left");
        if (threads_.empty()) return job_(taken_++);
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[size_t(taken_)];
        while (!slot.done) {
            if (!idle) {
                ready_.wait(lock, [&] { return slot.done; });
            } else if (!ready_.wait_for(lock, idleEvery, [&] { return slot.done; })) {
                lock.unlock();
                idle();
                lock.lock();
            }
        }
        ++taken_;  // frees a place in the window
        std::optional<Result> result = std::move(slot.result);
        slot.result.reset();
        const std::exception_ptr error = std::exchange(slot.error, nullptr);
        lock.unlock();
        wake_.notify_all();
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }

private:
    struct Slot {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    void work()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stop_ || started_ >= count_ || started_ < taken_ + window_; });
            if (stop_ || started_ >= count_) return;
            const int index = started_++;
            lock.unlock();
            std::optional<Result> result;
            std::exception_ptr error;
            try {
                result.emplace(job_(index));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            Slot& slot = slots_[size_t(index)];
            slot.result = std::move(result);
            slot.error = error;
            slot.done = true;
            ready_.notify_all();
        }
    }

    const Job job_;
    const int count_;
    const int window_;
    std::mutex mutex_;
    std::condition_variable wake_;   // a place in the window came free, or stop
    std::condition_variable ready_;  // a job is done
    std::vector<Slot> slots_;
    int started_ = 0;  // jobs handed to workers
    int taken_ = 0;    // results handed to the taker
    bool stop_ = false;
    std::vector<std::thread> threads_;  // last: started once everything above is set up
};

}  // namespace kavo::orvend
