#include "export/source_guard.h"

#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/document/document_links.h"

namespace kavo::orvend {

bool insideBatchTree(const QString& path)
{
    return isInside(resolvedPath(path), resolvedPath(app().BatchsPath));
}

QString documentLeavingBatchTree(const QString& docName) { return DocumentPathLeaving(docName, app().BatchsPath); }

}  // namespace kavo::orvend
