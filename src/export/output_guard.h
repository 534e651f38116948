#pragma once
// Keeps the export away from what it must never touch: an output folder that
// is, holds or lies inside the batch tree, or is the program folder itself, is
// refused.
#include <QString>

namespace kavo::orvend {

// True when the output root may be used: it is not the program folder and
// neither holds nor lies inside the batch tree (links resolved).
bool isSafeOutputRoot(const QString& savePath);

}  // namespace kavo::orvend
