#include "platform/viewer/display_job.h"

#include "platform/viewer/image_viewer.h"

#include <QThreadPool>

namespace kavo::imaging {
namespace {
// A pool of its own, one thread a core: the painter draws a scaled picture
// on the shared pool's threads and waits for them, so a paint must never
// find them taken by the copies it is about to draw.
Q_GLOBAL_STATIC(QThreadPool, gDisplayPool)
}  // namespace

QThreadPool& DisplayJob::pool() { return *gDisplayPool; }

DisplayJob::DisplayJob(const Image& page, double scale, QImage reuse)
    : page_(page), scale_(scale), factor_(displayReduction(std::min(scale, 1.0))), reuse_(std::move(reuse))
{
}

std::shared_ptr<DisplayJob> DisplayJob::start(const Image& page, double scale, QImage reuse)
{
    auto job = std::make_shared<DisplayJob>(page, scale, std::move(reuse));
    pool().start([job] {
        if (job->claim()) job->run();
    });
    return job;
}

bool DisplayJob::claim()
{
    std::lock_guard lock(mutex_);
    if (state_ != State::Waiting) return false;
    state_ = State::Running;
    return true;
}

void DisplayJob::run()
{
    QImage copy = displayImageOfPending(page_, scale_, std::move(reuse_), cancelled_);
    // The decoded pixels go now, on the thread that made them.
    page_ = Image();
    {
        std::lock_guard lock(mutex_);
        copy_ = std::move(copy);
        state_ = State::Finished;
    }
    finished_.notify_all();
}

void DisplayJob::cancel()
{
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (state_ == State::Waiting) {
        // Not begun: it never will be, and its data is let go at once.
        state_ = State::Finished;
        page_ = Image();
        reuse_ = QImage();
    }
    copy_ = QImage();
}

QImage DisplayJob::take()
{
    if (claim()) run();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return state_ == State::Finished; });
    return cancelled_ ? QImage() : std::move(copy_);
}

}  // namespace kavo::imaging
