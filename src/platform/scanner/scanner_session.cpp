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

    // Reader: false when the pages are not wanted any more.
    bool push(Image page)
    {
        std::unique_lock lock(m_);
        roomCv_.wait(lock, [&] { return dropping_ || done_ || pages_.size() < kReadAhead; });
        if (dropping_ || done_) return false;
        auto slot = std::make_shared<Slot>();
        slot->page = std::move(page);
        slot->ready = !preparing_;
        pages_.push_back(slot);
        if (preparing_) jobs_.push_back(std::move(slot));
        cv_.notify_all();
        return true;
    }
    // Reader: no page will come any more.
    void finish(std::optional<ScannerError> error)
    {
        std::lock_guard lock(m_);
        if (done_) return;  // given up by the caller
        done_ = true;
        error_ = std::move(error);
        cv_.notify_all();
    }
    // Preparing thread: the next page to prepare, oldest first; null when no
    // page is left to prepare (the reader has ended, or the pages are dropped).
    SlotPtr nextJob()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return dropping_ || !jobs_.empty() || done_; });
        if (dropping_ || jobs_.empty()) return nullptr;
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
    // Caller: asks the device to end, also in the middle of a page; the pages
    // it has given whole are still handed over.
    void stopDevice() { deviceStop_ = true; }
    // Caller: as stopDevice, and drops the pages not yet handed over;
    // preparations under way run to their end.
    void stop()
    {
        std::lock_guard lock(m_);
        deviceStop_ = true;
        dropping_ = true;
        pages_.clear();
        jobs_.clear();
        roomCv_.notify_all();
        cv_.notify_all();
    }
    // Caller: takes no page of the reader any more (it does not answer); the
    // pages already given are still handed over.
    void giveUpReader()
    {
        std::lock_guard lock(m_);
        deviceStop_ = true;
        done_ = true;
        roomCv_.notify_all();
        cv_.notify_all();
    }
    const std::atomic_bool& deviceStopFlag() const { return deviceStop_; }
    bool readingDone()
    {
        std::lock_guard lock(m_);
        return done_;
    }
    // Caller: the oldest page once it is ready, or nothing when the wait
    // ended without one; `finished` tells that no page will come any more
    // and no thread prepares one.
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
    bool done_ = false;          // no page will be taken from the reader any more
    bool dropping_ = false;      // the pages not handed over are not wanted
    std::atomic_bool deviceStop_ = false;  // read by the device without the lock
    std::optional<ScannerError> error_;
};

// One acquisition, shared by the caller, the reading thread and the
// preparing tasks: a reading thread left behind keeps it, and the device,
// for as long as it runs.
struct Acquisition {
    Acquisition(std::shared_ptr<ScannerDevice> d, bool preparing) : device(std::move(d)), queue(preparing) {}
    enum class Call { None, Read, Cancel };
    std::shared_ptr<ScannerDevice> device;
    PageQueue queue;
    std::atomic<int> pagesRead{0};
    std::atomic<Call> call{Call::None};  // the device call the reader is in
    std::atomic_bool ended{false};       // the reader has made its last device call
};

// The reading thread: pages until the device has no more, fails, or is
// asked to stop; then the cancel, after the caller has been told that no page
// will come, so that a cancel that does not return holds nobody. A device
// the caller has let go of is closed here.
void readPages(const std::shared_ptr<Acquisition>& a, bool feeder)
{
    std::optional<ScannerError> error;
    try {
        int pages = 0;
        while (!a->queue.deviceStopFlag()) {
            a->call = Acquisition::Call::Read;
            std::optional<Image> page = a->device->readPage(a->queue.deviceStopFlag());
            a->call = Acquisition::Call::None;
            if (!page) {
                if (pages == 0) error = ScannerError(ScanStatus::NoDocs, QStringLiteral("StartAcquire"));
                break;
            }
            a->pagesRead = ++pages;
            if (!a->queue.push(std::move(*page)) || !feeder) break;
        }
    } catch (const ScannerError& e) {
        error = e;
    } catch (const std::exception&) {
        error = ScannerError(ScanStatus::IoError, QStringLiteral("StartAcquire"));
    }
    a->call = Acquisition::Call::None;
    a->queue.finish(std::move(error));
    a->call = Acquisition::Call::Cancel;
    try {
        a->device->cancel();
    } catch (const std::exception&) {
        // Nothing more to end.
    }
    a->call = Acquisition::Call::None;
    a->device.reset();
    a->ended = true;
}

std::atomic<std::chrono::milliseconds::rep> graceMs{ScannerSession::kDefaultDeviceGrace.count()};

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

// Stops the reading thread and the preparing tasks when the caller leaves
// early (an exception from IdleHook), so that nothing works on the
// acquisition after it: the preparations are waited for, the device for
// the grace at most.
struct EndOnLeaving {
    Acquisition& a;
    std::thread& reader;
    ~EndOnLeaving()
    {
        if (!reader.joinable()) return;
        a.queue.stop();
        a.queue.waitForPreparers();
        const auto until = std::chrono::steady_clock::now() + ScannerSession::deviceGrace();
        while (!a.ended && (a.call == Acquisition::Call::None || std::chrono::steady_clock::now() < until))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (a.ended)
            reader.join();
        else
            reader.detach();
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
    delivered_ = read_ = 0;
    stoppedByOperator_ = leftBehind_ = false;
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

std::chrono::milliseconds ScannerSession::deviceGrace() { return std::chrono::milliseconds(graceMs.load()); }

void ScannerSession::setDeviceGrace(std::chrono::milliseconds grace) { graceMs = grace.count(); }

void ScannerSession::StartAcquire()
{
    if (!device_) throw ScannerError(ScanStatus::NoSource, QStringLiteral("StartAcquire"));
    delivered_ = 0;
    read_ = 0;
    stopRequested_ = false;
    stoppedByOperator_ = false;
    leftBehind_ = false;
    if (ShowDriverUI && driverDialog() && !driverDialog()(*device_)) return;

    using Clock = std::chrono::steady_clock;
    const bool feeder = device_->isFeeder();
    const auto prepare = PreparePage;
    const auto a = std::make_shared<Acquisition>(device_, bool(prepare));
    std::thread reader;
    EndOnLeaving endOnLeaving{*a, reader};
    reader = std::thread([a, feeder] { readPages(a, feeder); });
    if (prepare) {
        const int count = preparingThreads();
        const auto prepareAll = [a, prepare] {
            while (SlotPtr slot = a->queue.nextJob()) {
                std::unique_ptr<PreparedPage> result;
                std::exception_ptr failure;
                try {
                    result = prepare(slot->page);
                } catch (...) {
                    failure = std::current_exception();
                }
                a->queue.prepared(*slot, std::move(result), std::move(failure));
            }
            a->queue.preparerEnds();
        };
        for (int i = 0; i < count; ++i) {
            a->queue.preparerStarts();
            try {
                PreparingThreads::instance().run(prepareAll, count);
            } catch (...) {
                a->queue.preparerEnds();
                throw;
            }
        }
    }

    // The caller keeps pumping until every page wanted is handed over and
    // the reader has ended (or, not answering, is left behind), so the
    // screen stays painted meanwhile.
    const auto grace = deviceGrace();
    std::optional<Clock::time_point> endingSince;  // from then on only the device's end is awaited
    std::exception_ptr handlerFailure;
    bool stoppedByHandler = false;
    int readAtGiveUp = 0;
    for (;;) {
        if (stopRequested_ && !stoppedByOperator_ && !stoppedByHandler && !a->queue.readingDone()) {
            stoppedByOperator_ = true;
            a->queue.stopDevice();
        }
        bool finished = false;
        SlotPtr slot = a->queue.next(std::chrono::milliseconds(15), finished);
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
                a->queue.stop();
            }
        } else if (finished && (a->ended || leftBehind_)) {
            break;
        }
        if (!endingSince && (stoppedByOperator_ || stoppedByHandler || a->queue.readingDone()))
            endingSince = Clock::now();
        if (endingSince && !a->ended && !leftBehind_ && a->call != Acquisition::Call::None
            && Clock::now() - *endingSince >= grace) {
            // The device does not come back from its call: no page of it is
            // taken any more; those it gave are still handed over.
            leftBehind_ = true;
            readAtGiveUp = a->pagesRead;  // steady while the reader is in the device
            a->queue.giveUpReader();
        }
        if (IdleHook) IdleHook();
    }
    if (a->ended) {
        reader.join();
    } else {
        reader.detach();
        device_.reset();  // the reader closes it, should it ever return
    }
    read_ = leftBehind_ ? readAtGiveUp : a->pagesRead.load();
    if (handlerFailure) std::rethrow_exception(handlerFailure);
    if (stoppedByHandler) return;
    if (auto error = a->queue.error(); error && !(stoppedByOperator_ && error->status() == ScanStatus::Cancelled))
        throw *error;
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
