#pragma once
// What the export reads must lie in the batch tree: a batch folder, document
// folder, Doc.dat or page file that is a link leading elsewhere is not read.
// (hasLinkBelow, for the output folders, is among the path routines.)
#include <QString>

namespace kavo::orvend {

// True when path, links resolved, lies inside the batch tree (BatchsPath, itself resolved).
bool insideBatchTree(const QString& path);

// The first of the document's folder, its Doc.dat and its page files (of the
// batch in RootPath) that leads out of the batch tree; empty when none does
// (a Doc.dat that cannot be read is left to the export to report).
QString documentLeavingBatchTree(const QString& docName);

}  // namespace kavo::orvend
