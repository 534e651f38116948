#include "platform/scanner/scanner_session.h"

#include "platform/scanner/device_settings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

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

// The hand-over between the reading thread and the caller. Every call on the
// device runs on the reading thread; the caller only raises the stop flag,
// which the device polls while it reads.
class PageQueue {
public:
    // Worker: false when the acquisition was stopped meanwhile.
    bool push(Image page)
    {
        std::unique_lock lock(m_);
        roomCv_.wait(lock, [&] { return stop_ || pages_.size() < kReadAhead; });
        if (stop_) return false;
        pages_.push_back(std::move(page));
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
    // Caller: drops the pages not yet handled and asks the worker to end,
    // also in the middle of a page.
    void stop()
    {
        std::lock_guard lock(m_);
        stop_ = true;
        pages_.clear();
        roomCv_.notify_all();
    }
    const std::atomic_bool& stopFlag() const { return stop_; }
    // Caller: a page, or nothing when the wait ended without one; `finished`
    // tells that no page will come any more.
    std::optional<Image> next(std::chrono::milliseconds wait, bool& finished)
    {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, wait, [&] { return !pages_.empty() || done_; });
        finished = false;
        if (!pages_.empty()) {
            Image page = std::move(pages_.front());
            pages_.pop_front();
            roomCv_.notify_all();
            return page;
        }
        finished = done_;
        return std::nullopt;
    }
    std::optional<ScannerError> error()
    {
        std::lock_guard lock(m_);
        return error_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_, roomCv_;
    std::deque<Image> pages_;
    bool done_ = false;
    std::atomic_bool stop_ = false;  // written under m_, read by the device without it
    std::optional<ScannerError> error_;
};

// Stops and joins the reading thread when the caller leaves early (an
// exception from IdleHook), so no thread outlives the acquisition.
struct JoinReader {
    PageQueue& queue;
    std::thread& reader;
    ~JoinReader()
    {
        if (!reader.joinable()) return;
        queue.stop();
        reader.join();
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

void ScannerSession::StartAcquire()
{
    if (!device_) throw ScannerError(ScanStatus::NoSource, QStringLiteral("StartAcquire"));
    delivered_ = 0;
    if (ShowDriverUI && driverDialog() && !driverDialog()(*device_)) return;

    ScannerDevice& device = *device_;
    const bool feeder = device.isFeeder();
    PageQueue queue;
    std::thread reader([&] {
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
    JoinReader joinReader{queue, reader};

    // After a stop the caller keeps pumping until the worker has ended its
    // page, so the screen stays painted meanwhile.
    std::exception_ptr handlerFailure;
    bool stoppedByHandler = false;
    for (;;) {
        bool finished = false;
        std::optional<Image> page = queue.next(std::chrono::milliseconds(15), finished);
        if (page && !stoppedByHandler) {
            page_ = std::move(*page);
            ++delivered_;
            bool cancel = false;
            try {
                if (PostScan) PostScan(cancel);
            } catch (...) {
                handlerFailure = std::current_exception();
            }
            page_ = Image();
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
    if (handlerFailure) std::rethrow_exception(handlerFailure);
    if (stoppedByHandler) return;
    if (auto error = queue.error()) throw *error;
}

Image ScannerSession::PageDIB() { return std::move(page_); }

void ScannerSession::CloseSession() { device_.reset(); }

void ScannerSession::setSourceDialog(SourceDialog dialog) { sourceDialog() = std::move(dialog); }
void ScannerSession::setDriverDialog(DriverDialog dialog) { driverDialog() = std::move(dialog); }

}  // namespace kavo::scanner
