#include "engine/time/block_pool.h"

#include <new>

namespace tovek {

namespace {

constexpr std::size_t kGrain = 64;
constexpr std::size_t kClasses = 64;  // up to 4 KiB
// Past this many idle blocks of one size the rest go back to the heap, so that a burst of routines
// does not pin its peak forever.
constexpr std::size_t kKeepPerClass = 512;
// A miss brings this many blocks at once: the game's peak of routines of one size is reached in a
// few steps of bursts (a hit starts several), and a warm game that passes an old peak by one or two
// routines still finds them here instead of on the heap.
constexpr std::size_t kRefill = 32;

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so that it stays usable while the thread's other objects are destroyed; the drain
// below empties it once and from then on every block goes straight back to the heap.
struct Lists {
    FreeBlock* head[kClasses];
    std::size_t count[kClasses];
    bool closed;
};
thread_local Lists t_lists{};

struct Drain {
    bool armed = false;
    ~Drain() {
        for (std::size_t c = 0; c < kClasses; ++c)
            while (FreeBlock* b = t_lists.head[c]) {
                t_lists.head[c] = b->next;
                ::operator delete(b);
            }
        t_lists.closed = true;
    }
};
// Touched only while the lists are open, so it is never used after it has run.
thread_local Drain t_drain;

// Class c holds blocks of (c + 1) * kGrain bytes; kClasses means "too large to pool".
std::size_t ClassOf(std::size_t bytes) {
    return bytes == 0 ? 0 : (bytes - 1) / kGrain;
}

}  // namespace

void* BlockPool::Allocate(std::size_t bytes) {
    const std::size_t c = ClassOf(bytes);
    if (c >= kClasses) return ::operator new(bytes);
    Lists& lists = t_lists;
    if (FreeBlock* b = lists.head[c]) {
        lists.head[c] = b->next;
        --lists.count[c];
        return b;
    }
    if (!lists.closed) {
        t_drain.armed = true;
        for (std::size_t i = 1; i < kRefill; ++i) {
            auto* spare = static_cast<FreeBlock*>(::operator new((c + 1) * kGrain));
            spare->next = lists.head[c];
            lists.head[c] = spare;
            ++lists.count[c];
        }
    }
    return ::operator new((c + 1) * kGrain);
}

void BlockPool::Free(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    const std::size_t c = ClassOf(bytes);
    if (c >= kClasses) {
        ::operator delete(block);
        return;
    }
    Lists& lists = t_lists;
    if (lists.closed || lists.count[c] >= kKeepPerClass) {
        ::operator delete(block);
        return;
    }
    t_drain.armed = true;  // the first block kept on this thread arranges for the lists to be emptied
    auto* b = static_cast<FreeBlock*>(block);
    b->next = lists.head[c];
    lists.head[c] = b;
    ++lists.count[c];
}

std::size_t BlockPool::CachedBlocks() {
    const Lists& lists = t_lists;
    std::size_t n = 0;
    for (std::size_t c = 0; c < kClasses; ++c) n += lists.count[c];
    return n;
}

}  // namespace tovek
