#include "platform/scanner/scanner_session.h"

#include "platform/scanner/device_settings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kavo::scanner {

using imaging::Image;

namespace {

ScannerSession::SourceDialog& sourceDialog()
{
    static ScannerSession::SourceDialog dialog;
    return dialog;
}

ScannerSession::DriverDialog& driverDialog()
{
    static ScannerSession::DriverDialog dialog;
    return dialog;
}

// Pages read ahead of the handler at most: a feeder keeps running while a
// page is processed, and memory stays bounded when processing is slower.
constexpr size_t kReadAhead = 6;

// One page on its way from the reading thread to the caller.
struct Slot {
    Image page;
    bool ready = false;  // prepared, or nothing to prepare
    std::unique_ptr<PreparedPage> prepared;
    std::exception_ptr failure;  // raised by the preparation
};
using SlotPtr = std::shared_ptr<Slot>;

// The hand-over between the reading thread, the preparing threads and the
// caller. Every call on the device runs on the reading thread; the caller
// only raises the stop flag, which the device polls while it reads.
class PageQueue {
public:
    explicit PageQueue(bool preparing) : preparing_(preparing) {}

    // A preparing task starts and, when nextJob gave it nothing more, ends.
    void preparerStarts()
    {
        std::lock_guard lock(m_);
        ++preparers_;
    }
    void preparerEnds()
    {
        std::lock_guard lock(m_);
        --preparers_;
        cv_.notify_all();
    }
    // Caller, leaving early: waits until no preparing task works on this queue.
    void waitForPreparers()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return preparers_ == 0; });
    }

    // Reader: false when the acquisition was stopped meanwhile.
    bool push(Image page)
    {
        std::unique_lock lock(m_);
        roomCv_.wait(lock, [&] { return stop_ || pages_.size() < kReadAhead; });
        if (stop_) return false;
        auto slot = std::make_shared<Slot>();
        slot->page = std::move(page);
        slot->ready = !preparing_;
        pages_.push_back(slot);
        if (preparing_) jobs_.push_back(std::move(slot));
        cv_.notify_all();
        return true;
    }
    void finish(std::optional<ScannerError> error)
    {
        std::lock_guard lock(m_);
        done_ = true;
        error_ = std::move(error);
        cv_.notify_all();
    }
    // Preparing thread: the next page to prepare, oldest first; null when no
    // page is left to prepare (the reader has ended, or a stop).
    SlotPtr nextJob()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty() || done_; });
        if (stop_ || jobs_.empty()) return nullptr;
        SlotPtr slot = std::move(jobs_.front());
        jobs_.pop_front();
        return slot;
    }
    void prepared(Slot& slot, std::unique_ptr<PreparedPage> result, std::exception_ptr failure)
    {
        std::lock_guard lock(m_);
        slot.prepared = std::move(result);
        slot.failure = std::move(failure);
        slot.ready = true;
        cv_.notify_all();
    }
    // Caller: drops the pages not yet handled and asks the reader to end,
    // also in the middle of a page; preparations under way run to their end.
    void stop()
    {
        std::lock_guard lock(m_);
        stop_ = true;
        pages_.clear();
        jobs_.clear();
        roomCv_.notify_all();
        cv_.notify_all();
    }
    const std::atomic_bool& stopFlag() const { return stop_; }
    // Caller: the oldest page once it is ready, or nothing when the wait
    // ended without one; `finished` tells that no page will come any more
    // and no thread works on one.
    SlotPtr next(std::chrono::milliseconds wait, bool& finished)
    {
        std::unique_lock lock(m_);
        const auto frontReady = [&] { return !pages_.empty() && pages_.front()->ready; };
        const auto allEnded = [&] { return pages_.empty() && done_ && preparers_ == 0; };
        cv_.wait_for(lock, wait, [&] { return frontReady() || allEnded(); });
        finished = false;
        if (frontReady()) {
            SlotPtr slot = std::move(pages_.front());
            pages_.pop_front();
            roomCv_.notify_all();
            return slot;
        }
        finished = allEnded();
        return nullptr;
    }
    std::optional<ScannerError> error()
    {
        std::lock_guard lock(m_);
        return error_;
    }

private:
    const bool preparing_;
    std::mutex m_;
    std::condition_variable cv_, roomCv_;
    std::deque<SlotPtr> pages_;  // read, not yet handed over, in order
    std::deque<SlotPtr> jobs_;   // read, not yet being prepared, in order
    int preparers_ = 0;          // preparing tasks working on this queue
    bool done_ = false;
    std::atomic_bool stop_ = false;  // written under m_, read by the device without it
    std::optional<ScannerError> error_;
};

// The threads that prepare pages, started when first needed and kept for
// the life of the program. A SANE driver's reader threads may be cancelled
// at any point of their work, which can leave a lock of the C library's
// memory arenas taken for good; the arena of a thread that has ended passes
// to the next new thread, a driver's reader included. Threads that never end
// keep their arenas, with the memory of the pages they prepare, out of that.
class PreparingThreads {
public:
    static PreparingThreads& instance()
    {
        static auto* threads = new PreparingThreads;  // never destroyed: its threads never end
        return *threads;
    }
    // Runs the task on one of the threads; up to `count` run at once. Raises
    // (with the task not taken) when no thread can be started for it.
    void run(std::function<void()> task, int count)
    {
        std::lock_guard lock(m_);
        while (int(threads_) < count) {
            std::thread([this] { work(); }).detach();
            ++threads_;
        }
        tasks_.push_back(std::move(task));
        cv_.notify_one();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    size_t threads_ = 0;
};

// Stops the reading thread and the preparing tasks and waits for them when
// the caller leaves early (an exception from IdleHook), so that nothing works
// on the acquisition after it.
struct JoinThreads {
    PageQueue& queue;
    std::thread& reader;
    ~JoinThreads()
    {
        if (!reader.joinable()) return;
        queue.stop();
        reader.join();
        queue.waitForPreparers();
    }
};

}  // namespace

ScannerSession::ScannerSession(std::shared_ptr<ScannerBackend> backend) : backend_(std::move(backend)) {}

ScannerSession::~ScannerSession() { CloseSession(); }

void ScannerSession::LoadSourceList()
{
    const QString before = current_ >= 0 && current_ < SourceCount() ? sources_[size_t(current_)].name : QString();
    sources_ = backend_->sources();
    current_ = sources_.empty() ? -1 : 0;
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].name == before) current_ = int(i);
}

QString ScannerSession::SourceName(int index) const
{
    if (index < 0 || index >= SourceCount()) throw ScannerError(ScanStatus::NoSource, QStringLiteral("SourceName"));
    return sources_[size_t(index)].name;
}

void ScannerSession::SelectSourceAt(int index)
{
    if (index < 0 || index >= SourceCount())
        throw ScannerError(ScanStatus::NoSource, QStringLiteral("SelectSourceAt"));
    current_ = index;
}

void ScannerSession::ShowSourceDialog()
{
    if (sourceDialog()) sourceDialog()(*this);
}

void ScannerSession::OpenSession()
{
    CloseSession();
    if (sources_.empty()) LoadSourceList();
    if (current_ < 0) throw ScannerError(ScanStatus::NoSource, QStringLiteral("OpenSession"));
    device_ = backend_->open(sources_[size_t(current_)].name);
    applyKeptSettings(*device_);
}

int ScannerSession::preparingThreads()
{
    // Beside the reading thread and the caller; a few suffice to keep up with
    // a feeder, and each page in preparation holds several copies of itself.
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 3);
}

void ScannerSession::StartAcquire()
{
    if (!device_) throw ScannerError(ScanStatus::NoSource, QStringLiteral("StartAcquire"));
    delivered_ = 0;
    read_ = 0;
    if (ShowDriverUI && driverDialog() && !driverDialog()(*device_)) return;

    ScannerDevice& device = *device_;
    const bool feeder = device.isFeeder();
    const auto prepare = PreparePage;
    PageQueue queue{bool(prepare)};
    int pagesRead = 0;  // the reader's; read here once it has been joined
    std::thread reader;
    JoinThreads joinThreads{queue, reader};
    reader = std::thread([&] {
        std::optional<ScannerError> error;
        try {
            int pages = 0;
            while (!queue.stopFlag()) {
                std::optional<Image> page = device.readPage(queue.stopFlag());
                if (!page) {
                    if (pages == 0) error = ScannerError(ScanStatus::NoDocs, QStringLiteral("StartAcquire"));
                    break;
                }
                ++pages;
                pagesRead = pages;
                if (!queue.push(std::move(*page)) || !feeder) break;
            }
        } catch (const ScannerError& e) {
            error = e;
        } catch (const std::exception&) {
            error = ScannerError(ScanStatus::IoError, QStringLiteral("StartAcquire"));
        }
        device.cancel();
        queue.finish(std::move(error));
    });
    if (prepare) {
        const int count = preparingThreads();
        const auto prepareAll = [&queue, &prepare] {
            while (SlotPtr slot = queue.nextJob()) {
                std::unique_ptr<PreparedPage> result;
                std::exception_ptr failure;
                try {
                    result = prepare(slot->page);
                } catch (...) {
                    failure = std::current_exception();
                }
                queue.prepared(*slot, std::move(result), std::move(failure));
            }
            queue.preparerEnds();
        };
        for (int i = 0; i < count; ++i) {
            queue.preparerStarts();
            try {
                PreparingThreads::instance().run(prepareAll, count);
            } catch (...) {
                queue.preparerEnds();
                throw;
            }
        }
    }

    // After a stop the caller keeps pumping until the reader has ended its
    // page and the preparations under way have ended, so the screen stays
    // painted meanwhile.
    std::exception_ptr handlerFailure;
    bool stoppedByHandler = false;
    for (;;) {
        bool finished = false;
        SlotPtr slot = queue.next(std::chrono::milliseconds(15), finished);
        if (slot && !stoppedByHandler) {
            page_ = std::move(slot->page);
            prepared_ = std::move(slot->prepared);
            prepareFailure_ = std::move(slot->failure);
            slot.reset();
            ++delivered_;
            bool cancel = false;
            try {
                if (PostScan) PostScan(cancel);
            } catch (...) {
                handlerFailure = std::current_exception();
            }
            page_ = Image();
            prepared_.reset();
            prepareFailure_ = nullptr;
            if (cancel || handlerFailure) {
                stoppedByHandler = true;
                queue.stop();
            }
        } else if (finished) {
            break;
        }
        if (IdleHook) IdleHook();
    }
    reader.join();
    read_ = pagesRead;
    if (handlerFailure) std::rethrow_exception(handlerFailure);
    if (stoppedByHandler) return;
    if (auto error = queue.error()) throw *error;
}

Image ScannerSession::PageDIB() { return std::move(page_); }

std::unique_ptr<PreparedPage> ScannerSession::PagePrepared()
{
    if (prepareFailure_) std::rethrow_exception(std::exchange(prepareFailure_, nullptr));
    return std::move(prepared_);
}

void ScannerSession::CloseSession() { device_.reset(); }

void ScannerSession::setSourceDialog(SourceDialog dialog) { sourceDialog() = std::move(dialog); }
void ScannerSession::setDriverDialog(DriverDialog dialog) { driverDialog() = std::move(dialog); }

}  // namespace kavo::scanner
