// Recycled memory for what the game makes and drops every few steps (routine frames and their
// shared state), so that a warm game step never reaches the heap.
#pragma once

#include <cstddef>

namespace tovek {

/// Blocks in size classes of 64 bytes up to 4 KiB, kept on a free list per thread once freed;
/// larger blocks go straight to the heap. `Free` must be given the size `Allocate` was.
struct BlockPool {
    static void* Allocate(std::size_t bytes);
    static void Free(void* block, std::size_t bytes) noexcept;
    /// Freed blocks kept for reuse on this thread (for tests and measurements).
    static std::size_t CachedBlocks();
};

/// A standard allocator over the pool, e.g. for `std::allocate_shared`.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(BlockPool::Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { BlockPool::Free(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tovek
