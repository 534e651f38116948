#pragma once
// Page moves between the entries of the scanning workspace, and the clearing
// of an entry. A moved page is written as a new page file of the target
// document and listed there before the source lets it go, so that it is never
// in neither document; a step that fails is reported, never passed over.
#include <QString>

namespace kavo {

namespace imaging {
class ImageControl;
}

// Copies page pageIndex of document `source` into document `target`, as its
// first page (atFirst) or its last, and saves the target's list. Refuses a
// target that is the source's own document (or its folder), a name that cannot
// be a folder, a source that cannot be loaded ("加载目标目录dat时出错!"), and a
// source or target whose folder, Doc.dat or page file a link leads out of the
// batch folder.
// When the target's list cannot be saved the new page file is deleted again.
// Boxes on every failure; true when the target lists the page.
bool CopyPageToEntry(imaging::ImageControl& img, const QString& source, int pageIndex, const QString& target,
                     bool atFirst);

// Takes a page that was copied elsewhere out of its document: the list is
// saved without it, then its file goes; the document's last page takes the
// whole document folder with it. Nothing is done through a link that leads
// out of the batch folder. A failure is shown: the page must not silently
// exist twice.
bool RemoveMovedPage(const QString& docName, int pageIndex);

// Deletes every page of an entry (its document folder), inside the batch
// folder only; false for a name that cannot be a folder or a missing folder.
bool ClearEntryDocument(const QString& docName);

}  // namespace kavo
