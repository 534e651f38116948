#pragma once
// The split of the scanned stack: the whole paper stack was scanned into the
// first entry's document; the split gives every entry its page range by the
// catalogue's page counts, the first entry keeping the first pages.
//
// Everything is checked before anything moves. Then, from the last entry to the
// second, each range's page files get a second name in the entry's folder (a
// hard link within one file system, else a copy) and the entry's Doc.dat is
// written; one flush of the file system puts all of it on disk; then the first
// entry's Doc.dat is cut to its own range; only then do
// the old names in the first folder go. A crash at any moment leaves every page
// listed by some Doc.dat; a failure before the first list is rewritten takes
// back what the split did and nothing else (a list only while it is still the
// one the split wrote, a folder only when nothing else is in it).
//
// The batch is held for the split (its lock, shared with the workspace that
// runs it): a split of a batch that another program holds is refused.
#include "foundation/document/document.h"
#include "workflow/workspace_entry.h"

#include <functional>
#include <vector>

namespace kavo {

// Pages from..to (1-based) of the unsplit stack; to = from - 1 for none.
struct PageRange {
    int from = 1;
    int to = 0;
};

// Each entry's range in list order: from(1) = 1, to(i) = from(i) + c(i) - 1,
// from(i + 1) = to(i) + 1, with c(i) the entry's page count.
std::vector<PageRange> SplitRanges(const WorkspaceEntries& entries);

// The entries the split preview shows, at most ten: every step-th entry, step
// being the entry count / 10 rounded half to even and at least 1, and the last
// entry when the steps pass it before the ten are used.
struct SplitSample {
    int entry;  // 0-based
    int from;   // first page of its range in the unsplit stack
};
std::vector<SplitSample> SplitPreviewSamples(const WorkspaceEntries& entries);

// What forbids the split of `stack` (the first entry's document) among the
// entries, as the box text; empty when it may go ahead. Checks: every count a
// whole number from 0 to 32767; the counts adding up to the stack's pages;
// every name usable as a folder name and used once; no entry folder, Doc.dat
// or listed page file that a link leads out of the batch folder, and no two
// entries that are one folder; every listed page file
// present, none listed twice; no later entry already holding pages, a list
// that cannot be read, or a file of the same name as a page it would receive,
// except the second names of its own pages that a split killed before its end
// left there (the split then finishes that work).
QString CheckSplit(const Document& stack, const WorkspaceEntries& entries);

// The moves and the list writes, after CheckSplit found nothing. True when
// every entry holds its range; false (log lines) after what it did was taken
// back, and false at once while another program holds the batch or when the
// first entry's list is no longer `stack`.
bool MoveSplitPages(const Document& stack, const WorkspaceEntries& entries);

// The workspace's split with its boxes and question; dnPageNums is the batch's
// expected page total. True when every entry was split. The caller reloads its
// view afterwards: the page list it shows is the stack's old one.
bool SplitScannedStack(const WorkspaceEntries& entries, int dnPageNums);

namespace detail {
// Called before each page file of the split gets its new name (0-based count);
// returning false makes that step fail. For tests; empty in the programs.
void setSplitLinkHook(std::function<bool(int)> hook);
}  // namespace detail

}  // namespace kavo
