#pragma once
// What the export reads must lie in the batch tree: a batch folder, document
// folder, Doc.dat or page file that is a link leading elsewhere is not read.
#include <QString>

namespace kavo::orvend {

// True when path, links resolved, lies inside the batch tree (BatchsPath, itself resolved).
bool insideBatchTree(const QString& path);

// The first of the document's folder, its Doc.dat and its page files (of the
// batch in RootPath) that leads out of the batch tree; empty when none does
// (a Doc.dat that cannot be read is left to the export to report).
QString documentLeavingBatchTree(const QString& docName);

// True when the folder or any part of it below root is a link (root itself,
// chosen by the operator, may be one). Nothing is written through a link.
bool hasLinkBelow(const QString& folder, const QString& root);

}  // namespace kavo::orvend
