#pragma once
// OrderedPool: numbered jobs done on worker threads, their results handed
// back strictly in job order. The export reads, checks and encodes pages on
// it while the window thread writes them one after another, in page order.
//
// At most `window` jobs are ahead of the taker (waiting, in work, or done and
// not yet taken), so the memory held stays bounded however slow the taker
// is. A job runs on a worker: it must not touch what the taker uses, and its
// result moves to the taker. With no workers each job runs inside take(), on
// the taker's thread. Cancelling a sequence (or starting the next one, or
// destroying the pool) starts no further job of it and waits for its jobs in
// work, so a document that ends early (a failed page, the window closing)
// leaves nothing running behind it.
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

    // The threads start here and serve one sequence of jobs after another
    // until the pool is destroyed (starting threads is not free: a run keeps
    // one pool for all its documents).
    OrderedPool(int workers, int window) : window_(std::max(window, 1))
    {
        const int threads = std::clamp(workers, 0, window_);
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }

    ~OrderedPool()
    {
        cancel();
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

    // A new sequence: jobs 0 .. count-1, each made by job(index). A sequence
    // not taken to its end is cancelled first.
    void start(int count, Job job)
    {
        cancel();
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        count_ = std::max(count, 0);
        slots_.assign(size_t(count_), Slot());
        started_ = taken_ = 0;
        wake_.notify_all();
    }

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
        wake_.notify_one();  // one place came free: one more job may start
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }

    // Ends the sequence early: no further job starts, the jobs in work are
    // waited for, and the results not taken are dropped.
    void cancel()
    {
        std::unique_lock lock(mutex_);
        count_ = started_;
        ready_.wait(lock, [&] { return busy_ == 0; });
        slots_.clear();
        count_ = started_ = taken_ = 0;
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
            wake_.wait(lock, [&] { return stop_ || (started_ < count_ && started_ < taken_ + window_); });
            if (stop_) return;
            const int index = started_++;
            ++busy_;  // job_ stays as it is while a job runs (start() cancels first)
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
            --busy_;
            ready_.notify_all();
        }
    }

    const int window_;
    Job job_;
    std::mutex mutex_;
    std::condition_variable wake_;   // a job may start, or stop
    std::condition_variable ready_;  // a job is done
    std::vector<Slot> slots_;
    int count_ = 0;    // jobs of the sequence
    int started_ = 0;  // jobs handed to workers
    int taken_ = 0;    // results handed to the taker
    int busy_ = 0;     // jobs in work
    bool stop_ = false;
    std::vector<std::thread> threads_;  // last: started once everything above is set up
};

}  // namespace kavo::orvend
