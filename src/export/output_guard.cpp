/*
 * Refuses an export root that resolves to the program folder, equals or lies inside the batch
 * tree, or contains it. Paths are compared after resolving, so links cannot hide an overlap.
 */
#include "export/output_guard.h"

#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"

namespace kavo::orvend {

namespace {

bool sameOrInside(const QString& path, const QString& folder) { return path == folder || isInside(path, folder); }

}  // namespace

bool isSafeOutputRoot(const QString& savePath)
{
    const QString out = resolvedPath(savePath);
    const QString program = resolvedPath(app().programFolder);
    const QString batches = resolvedPath(app().BatchsPath);
    return out != program && !sameOrInside(out, batches) && !isInside(batches, out);
}

}  // namespace kavo::orvend
