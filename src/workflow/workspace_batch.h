#pragma once
// What the scanning workspace reads and deletes of its batch, without its
// window: the catalogue entries it lists and the deletion of the batch folder.
#include "workflow/workspace_entry.h"

#include <QString>

namespace kavo {

// Anchors RootPath on the batch folder BatchsPath/<batchId> and creates the
// folder when it is missing. A batch id that is not one usable path component
// is refused with a box and leaves RootPath empty. The folder, or empty.
QString OpenBatchFolder(const QString& batchId);

// The batch's catalogue entries in sequence order: Field1 as the name and the
// value of the field named 页数 as the page-count text (empty for every entry
// when no field has that name). A database error is shown ("加载档案目录时出错：")
// and logged; the entries read before it stay.
WorkspaceEntries LoadML(const QString& batchId);

// "删除档案包": deletes the folder of the batch (a direct child of BatchsPath,
// for a batch id that is one usable path component) with every document in it.
// With IsShowAwoke it asks first; a batch already committed (完成扫描) is asked
// about once more, naming what the export tool would then report. The caller
// has let go of every page file first. True when the folder is gone.
// The folder is moved aside first (see MoveBatchFolderAside), so a deletion
// cut short never leaves page lists naming page files already gone.
bool DeleteBatchFolder(const QString& batchId, bool IsShowAwoke);

// Where a deletion moves the batch folder of `batchId` before removing it.
QString BatchFolderAside(const QString& batchId);

// Moves the batch folder `folder` of `batchId` to BatchsPath/.<batchId>.deleted,
// a name no batch can have, and flushes the move; a folder left there by a
// deletion cut short is removed first. The new path, or empty when the folder
// could not be moved (it stays where it was).
QString MoveBatchFolderAside(const QString& batchId, const QString& folder);

}  // namespace kavo
