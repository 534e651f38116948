// Pixel memory of Leptonica images. A page of A4 colour at 300 dpi takes
// some 35 MB, a 1-bit one about 1 MB; the C library hands blocks that large
// out as fresh mappings (or returns them to the system from a thread's heap)
// and gives them back when freed, so every page loaded costs hundreds to
// thousands of page faults while its pixels are first touched, which on a
// virtual machine costs more than decoding a 1-bit page. Large blocks are
// therefore kept when freed (a bounded number and size) and handed out again
// for the next image of about the same size. Small blocks go straight to
// malloc and free.
#include "platform/imaging/pix.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kavo::imaging {

namespace {

constexpr size_t kLargeBlock = size_t(256) << 10;  // kept when freed from this size on
constexpr size_t kKeptBytes = size_t(128) << 20;   // at most this much kept unused
// Pages and their reduced copies in flight at once (a batch run's writes and
// read-ahead, a scan run's pages and intermediates).
constexpr size_t kKeptBlocks = 24;

struct PixelMemory {
    std::mutex mutex;
    std::unordered_map<void*, size_t> inUse;     // large blocks handed out, with their size
    std::vector<std::pair<void*, size_t>> kept;  // large blocks freed, oldest first
    size_t keptBytes = 0;
};

// Never destroyed: images may still be freed while the program ends.
PixelMemory& memory()
{
    static auto* m = new PixelMemory;
    return *m;
}

void* allocatePixels(size_t size)
{
    if (size < kLargeBlock) return std::malloc(size);
    PixelMemory& m = memory();
    {
        std::lock_guard lock(m.mutex);
        // The smallest kept block that fits without wasting more than a quarter.
        size_t best = m.kept.size();
        for (size_t i = 0; i < m.kept.size(); ++i) {
            const size_t have = m.kept[i].second;
            if (have >= size && have - size <= size / 4 && (best == m.kept.size() || have < m.kept[best].second))
                best = i;
        }
        if (best < m.kept.size()) {
            const auto [block, have] = m.kept[best];
            m.kept.erase(m.kept.begin() + std::ptrdiff_t(best));
            m.keptBytes -= have;
            m.inUse[block] = have;
            return block;
        }
    }
    void* block = std::malloc(size);
    if (block) {
        std::lock_guard lock(m.mutex);
        m.inUse[block] = size;
    }
    return block;
}

void freePixels(void* block)
{
    if (!block) return;
    PixelMemory& m = memory();
    std::vector<void*> release;
    {
        std::lock_guard lock(m.mutex);
        const auto it = m.inUse.find(block);
        if (it == m.inUse.end()) {
            release.push_back(block);  // small, or made before these functions were installed
        } else {
            m.kept.emplace_back(block, it->second);
            m.keptBytes += it->second;
            m.inUse.erase(it);
            while (!m.kept.empty() && (m.keptBytes > kKeptBytes || m.kept.size() > kKeptBlocks)) {
                release.push_back(m.kept.front().first);
                m.keptBytes -= m.kept.front().second;
                m.kept.erase(m.kept.begin());
            }
        }
    }
    for (void* b : release) std::free(b);
}

}  // namespace

bool installPixelMemory()
{
    setPixMemoryManager(allocatePixels, freePixels);
    return true;
}

}  // namespace kavo::imaging
