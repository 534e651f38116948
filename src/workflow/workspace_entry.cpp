/*
 * Turns an entry's page-count text into an int by rounding its leading number half to even;
 * infinities and results beyond int range are clamped to the int limits.
 */
#include "workflow/workspace_entry.h"

#include "foundation/core/numbers.h"

#include <cmath>
#include <limits>

namespace kavo {

int EntryPageCount(const WorkspaceEntry& entry)
{
    const double v = leadingNumber(entry.pageCountText);
    if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    const long long n = roundHalfEven(v);
    if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(n);
}

}  // namespace kavo
