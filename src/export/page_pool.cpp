/*
 * Holds the process-wide worker-count override. Zero means unset, so the count falls back to the
 * number of cores, or to one when that is unknown.
 */
#include "export/page_pool.h"

#include <atomic>

namespace kavo::orvend {

namespace {
std::atomic<int> gWorkers{0};
}

int pageWorkerCount()
{
    if (const int set = gWorkers.load(); set > 0) return set;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? int(cores) : 1;
}

void setPageWorkerCount(int workers) { gWorkers.store(std::max(workers, 0)); }

}  // namespace kavo::orvend
