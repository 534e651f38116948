#pragma once
// One failure, one box. The routine that knows what the operator asked for
// (an import, a new batch, a commit) opens a FailureReport around the work
// and, when the work fails, shows one box: its own text, the cause and what
// was kept. While a report is open, the routines below it show no box of
// their own: they note why they failed, and the report's owner tells it.
// Outside a report they show their boxes as they always do.
//
//     FailureReport report;
//     if (!ImportFile(file))
//         msgBox(report.text(QStringLiteral("导入页失败！")) + kept, ...);
#include "foundation/core/notifier.h"

#include <QString>

namespace kavo {

class FailureReport {
public:
    FailureReport();
    ~FailureReport();
    FailureReport(const FailureReport&) = delete;
    FailureReport& operator=(const FailureReport&) = delete;

    // The cause noted while this report was the innermost one open; empty
    // when none was. The first cause noted stays: it comes from the routine
    // that met the failure.
    QString cause() const { return cause_; }
    // `head`, then the cause on a line of its own ("原因：...") when one was noted.
    QString text(const QString& head) const;
    // For a routine with a box of its own that opened this report: shows
    // `box` with the cause added to its text, and `kept` (what stayed) on a
    // last line, when no report outside this one is open; else passes the
    // cause on to that report and shows nothing.
    void tell(Message box, const QString& kept = QString()) const;
    // Passes the cause on to the report outside this one, without a box.
    void passOn() const;

private:
    friend void noteFailureCause(const QString& cause);
    friend class FailureReportPause;
    FailureReport* outer_;
    QString cause_;
};

// Work done inside a report that is no part of the failure it tells (the
// view brought up to date after the pages that did go in): while one of these
// lives, the routines below show their own boxes again, and note nothing.
class FailureReportPause {
public:
    FailureReportPause();
    ~FailureReportPause();
    FailureReportPause(const FailureReportPause&) = delete;
    FailureReportPause& operator=(const FailureReportPause&) = delete;

private:
    FailureReport* paused_;
};

// Notes why the work failed for the innermost open report, in the operator's
// words (the system's own words in brackets where useful). Does nothing when
// no report is open or it has a cause already.
void noteFailureCause(const QString& cause);
// Whether a report is open: its owner will tell the failure.
bool failureReportOpen();
// A routine's own failure box: shown when no report is open; otherwise left
// out, and `cause` (when given) noted for the report instead.
void failureBox(const Message& box, const QString& cause = QString());
// `head` with the cause on a line of its own, as every failure box gives it.
QString withCause(const QString& head, const QString& cause);

}  // namespace kavo
