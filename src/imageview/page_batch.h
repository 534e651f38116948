#pragma once
// The page loop of a batch operation, without any window: each chosen page
// file is loaded into the worker, processed and written back over itself
// (atomically: a crash leaves the old or the new page). A page that does not
// load, fails in the operation or fails to be written is left as it was on
// disk, logged and reported; the loop goes on with the next page. A file
// that the list names under two of the chosen page numbers is processed once.
//
// The operation runs on the calling thread, one page after the other; the
// next two pages are read and decoded, and the previous ones encoded and written,
// on helper threads meanwhile. Every write has ended when runBatch returns.
//
// The 1-bit pages a batch wrote are kept in memory: a following batch over
// the same pages (the next clean-up operation the operator chooses) takes
// them from there instead of decoding their files again, as long as no one
// has changed a file since. The result is the same as reading the file.
#include "foundation/document/document.h"
#include "imageview/page_operations.h"

#include <QList>

#include <functional>

namespace kavo::pageops {

struct BatchReport {
    int written = 0;
    int skipped = 0;       // depth the operation does not take: not written
    QList<int> failed;     // pages not loaded, not processed or not written
};

// progress(i, n) is called before page i (from 1) of n is worked on.
BatchReport runBatch(imaging::ImageControl& worker, const Document& doc, const QList<int>& pages,
                     const std::function<PageOutcome(imaging::ImageControl&)>& apply,
                     const std::function<void(int i, int n)>& progress, const QString& member);

// Lets go of the pages the last batch kept in memory for the next one (its
// window or document is closed: no next batch will take them).
void forgetWrittenPages();

// The summary box text for the failed pages: the operation's lead text,
// the page numbers and "]".
QString failedPagesText(const QString& lead, const QList<int>& failed);

namespace detail {
// Page files the batches of this process have read and decoded (for the tests).
int batchPageFileReads();
}  // namespace detail

}  // namespace kavo::pageops
