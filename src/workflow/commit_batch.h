#pragma once
// The commit of a scanned batch: every entry's document must hold exactly its
// catalogue page count, every listed page file must be there, and (while the
// workspace asks for it) the pages must add up to the batch's page total; then
// the batch is stored as 完成扫描, which hands it to the export tool.
#include "workflow/workspace_entry.h"

#include <QString>

#include <functional>

namespace kavo {

// What forbids the commit, as the box text (empty when nothing does), and
// whether it is the total that differs.
QString CheckCommit(const WorkspaceEntries& entries, bool matchTotal, int dnPageNums);

// The workspace's commit with its question and boxes, for the batch the batch
// list opened; `confirmed` runs once the operator has said yes. True when the
// batch was stored as 完成扫描.
bool CommitBatch(const QString& batchId, const WorkspaceEntries& entries, bool matchTotal, int dnPageNums,
                 const std::function<void()>& confirmed = {});

}  // namespace kavo
