#pragma once
// Split and merge of pages in a document, without any window. Both keep the
// document whole whatever fails:
// - split writes every part file first, then changes and saves the page
//   list, and only then deletes the split page's file;
// - merge writes the merged page as a new page file and saves the list with
//   it in place of the two pages; then writes it over the earlier page's
//   file (no longer listed) and lists it under that name again; only then
//   deletes the files the list no longer names.
// A failure before the list is saved removes what was written and leaves
// the document (in memory and on disk) as it was. A page file that the saved
// list still names elsewhere (a list that names one page twice) is kept.
#include "foundation/document/document.h"
#include "platform/imaging/image_control.h"

#include <functional>

namespace kavo::pageops {

// Splits page c of doc, whose image is `image` (the viewer's, with unsaved
// edits), into n strips: splitType 0 stacked top to bottom, 1 side by side.
// The parts take pages c..c+n-1 under new names. n < 1 changes nothing.
// Returns an empty text on success, else the description of the failure.
QString splitPage(Document& doc, int c, const imaging::Image& image, int n, int splitType,
                  imaging::ImageControl& crop);

enum class MergeFailure {
    None,
    Merge,   // "合并页失败，请退出重试！"
    Save,    // "保存合并页时失败，请重试！"
    Remove,  // "合并页后，删除临时文件时出错"
};

// The box text of a merge failure.
QString mergeFailureText(MergeFailure failure);

// Merges page c (its image is `current`, with unsaved edits) with the page
// before it (withPrevious) or after it; the earlier page comes above
// (upDown) or left of the later one and keeps its name. On success
// `newCurrent` is the merged page's number.
MergeFailure mergePage(Document& doc, int c, const imaging::Image& current, bool withPrevious, bool upDown,
                       imaging::ImageControl& insert, imaging::ImageControl& work, int& newCurrent);

namespace detail {
// For the fault tests: called before each file step of a split or merge
// ("part", "list", "replace"); returning true makes that step fail.
void setPageStructureFault(std::function<bool(const QString& step)> fault);
}  // namespace detail

}  // namespace kavo::pageops
