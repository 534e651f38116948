#include "foundation/core/failure_report.h"

namespace kavo {
namespace {

// The innermost report open on this thread (the window thread's, in the
// programs); work on other threads neither sees nor feeds it.
FailureReport*& innermost()
{
    thread_local FailureReport* report = nullptr;
    return report;
}

}  // namespace

FailureReport::FailureReport() : outer_(innermost()) { innermost() = this; }

FailureReport::~FailureReport() { innermost() = outer_; }

QString FailureReport::text(const QString& head) const { return withCause(head, cause_); }

void FailureReport::tell(Message box, const QString& kept) const
{
    if (outer_) {
        passOn();
        return;
    }
    box.text = text(box.text);
    if (!kept.isEmpty()) box.text += u'\n' + kept;
    notifier().show(box);
}

void FailureReport::passOn() const
{
    if (outer_ && outer_->cause_.isEmpty()) outer_->cause_ = cause_;
}

FailureReportPause::FailureReportPause() : paused_(innermost()) { innermost() = nullptr; }

FailureReportPause::~FailureReportPause() { innermost() = paused_; }

void noteFailureCause(const QString& cause)
{
    FailureReport* report = innermost();
    if (report && report->cause_.isEmpty()) report->cause_ = cause.trimmed();
}

bool failureReportOpen() { return innermost() != nullptr; }

void failureBox(const Message& box, const QString& cause)
{
    if (!failureReportOpen()) {
        notifier().show(box);
        return;
    }
    if (!cause.isEmpty()) noteFailureCause(cause);
}

QString withCause(const QString& head, const QString& cause)
{
    return cause.isEmpty() ? head : head + QStringLiteral("\n原因：") + cause;
}

}  // namespace kavo
