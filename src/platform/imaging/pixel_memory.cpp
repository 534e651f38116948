// Pixel memory of Leptonica images. A page of A4 colour at 300 dpi takes
// some 35 MB, a 1-bit one about 1 MB; the C library hands blocks that large
// out as fresh mappings (or returns them to the system from a thread's heap)
// and gives them back when freed, so every page loaded costs hundreds to
// thousands of page faults while its pixels are first touched, which on a
// virtual machine costs more than decoding a 1-bit page. Large blocks are
// therefore kept when freed (a bounded number and size) and handed out again
// for the next image of about the same size. Small blocks go straight to
// malloc and free.
//
// A fresh block of 2 MB and more (a grey or colour page) is mapped on its
// own, aligned to 2 MB, with transparent huge pages asked for: the system
// then backs it in 2 MB steps, a handful of faults for a page instead of
// some 1,400 (a 6 MB block: about 1 ms instead of 20 on a virtual machine).
// Where the system gives no huge pages it is backed as any other mapping.
#include "platform/imaging/pix.h"

#include <sys/mman.h>

#include <cstdint>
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

constexpr size_t kHugePage = size_t(2) << 20;  // mapped on its own from this size on

// A large block: its room, and how it was made.
struct Block {
    size_t size = 0;
    bool mapped = false;  // by mapHuge (else by malloc)
};

struct PixelMemory {
    std::mutex mutex;
    std::unordered_map<void*, Block> inUse;     // large blocks handed out
    std::vector<std::pair<void*, Block>> kept;  // large blocks freed, oldest first
    size_t keptBytes = 0;
};

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// A fresh block of at least `size` bytes on 2 MB boundaries, huge pages
// asked for; null when the system gives no mapping.
void* mapHuge(size_t size, size_t& length)
{
    length = roundUp(size, kHugePage);
    void* area = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start) munmap(area, aligned - start);
    const uintptr_t end = start + length + kHugePage;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint: ignored where not offered
    return reinterpret_cast<void*>(aligned);
}

void release(void* block, const Block& b)
{
    if (b.mapped)
        munmap(block, b.size);
    else
        std::free(block);
}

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
            const size_t have = m.kept[i].second.size;
            if (have >= size && have - size <= size / 4 && (best == m.kept.size() || have < m.kept[best].second.size))
                best = i;
        }
        if (best < m.kept.size()) {
            const auto [block, b] = m.kept[best];
            m.kept.erase(m.kept.begin() + std::ptrdiff_t(best));
            m.keptBytes -= b.size;
            m.inUse[block] = b;
            return block;
        }
    }
    Block b{size, false};
    void* block = nullptr;
    if (size >= kHugePage) {
        block = mapHuge(size, b.size);
        b.mapped = block != nullptr;
    }
    if (!block) {
        b.size = size;
        block = std::malloc(size);
    }
    if (block) {
        std::lock_guard lock(m.mutex);
        m.inUse[block] = b;
    }
    return block;
}

void freePixels(void* block)
{
    if (!block) return;
    PixelMemory& m = memory();
    std::vector<std::pair<void*, Block>> released;
    {
        std::lock_guard lock(m.mutex);
        const auto it = m.inUse.find(block);
        if (it == m.inUse.end()) {
            released.emplace_back(block, Block{});  // small, or made before these functions were installed
        } else {
            m.kept.emplace_back(block, it->second);
            m.keptBytes += it->second.size;
            m.inUse.erase(it);
            while (!m.kept.empty() && (m.keptBytes > kKeptBytes || m.kept.size() > kKeptBlocks)) {
                released.push_back(m.kept.front());
                m.keptBytes -= m.kept.front().second.size;
                m.kept.erase(m.kept.begin());
            }
        }
    }
    for (const auto& [b, how] : released) release(b, how);
}

}  // namespace

bool installPixelMemory()
{
    setPixMemoryManager(allocatePixels, freePixels);
    return true;
}

}  // namespace kavo::imaging
