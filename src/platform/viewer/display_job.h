#pragma once
// DisplayJob: the screen copy of a page whose data is not yet decoded, made
// on a thread pool of its own while the window thread goes on (loading the
// next pages of a group, say). The first pool thread free runs it; a paint
// that needs the copy before any thread has begun it runs it itself, so a
// busy machine never keeps the view waiting for a free thread, and waits
// only for a copy already under way.
//
// A viewer gives its job up when it shows another page, or at another size,
// or is hidden: a job not begun then never runs, one under way stops at its
// next row, and its copy reaches no viewer.
#include "platform/imaging/image.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThreadPool;

namespace kavo::imaging {

class DisplayJob {
public:
    // The threads the jobs run on.
    static QThreadPool& pool();
    // Starts the copy of a page not yet decoded, for display at `scale`
    // (below 1). `reuse` as for displayImage.
    static std::shared_ptr<DisplayJob> start(const Image& page, double scale, QImage reuse);

    // The power-of-two reduction of the copy (displayReduction of the scale).
    int factor() const { return factor_; }
    // Gives the job up; its copy is dropped.
    void cancel();
    // The copy: made here when no thread has begun it, else waited for. Null
    // when given up, or when the data does not decode straight to a copy
    // (the viewer then makes it from its page, as without a job).
    QImage take();

    DisplayJob(const Image& page, double scale, QImage reuse);

private:
    bool claim();
    void run();

    enum class State { Waiting, Running, Finished };
    std::mutex mutex_;
    std::condition_variable finished_;
    State state_ = State::Waiting;
    std::atomic<bool> cancelled_{false};
    Image page_;  // a copy holding the coded data only: no pixels shared with the viewer
    double scale_;
    int factor_;
    QImage reuse_, copy_;
};

// displayImage of a page not yet decoded, for a job: null as soon as `stop`
// is set, and null for a JPEG stream that does not decode straight to the
// copy (the full decode is left to the viewer's own page).
QImage displayImageOfPending(const Image& page, double scale, QImage reuse, const std::atomic<bool>& stop);

// Decodes for screen copies begun so far, by displayImage and by jobs.
long long displayCopiesBegun();

}  // namespace kavo::imaging
