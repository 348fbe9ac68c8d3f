/*
 * Hands out and takes back the liveness slots that references check. A Trackable takes a slot when
 * constructed, loses its alive flag in MarkDestroyed, and gives the slot back in its destructor
 * with a higher generation. The mutex guards only the allocation, not the flags.
 */
#include "engine/scene/ref.h"

#include <mutex>
#include <vector>

#include "engine/core/game_context.h"

namespace tovek {
namespace {

using Slot = LivenessTable::Slot;
constexpr auto kRelaxed = std::memory_order_relaxed;

// Plain data, never destroyed: objects of other files' statics may be freed after it would be.
struct Allocation {
    std::mutex mutex;
    uint32_t size = 1;  // slot 0 is never handed out, so a zeroed reference is always empty
    std::vector<uint32_t>* free = nullptr;
};
constinit Allocation g_allocation;

// Does no checks, so the slot must have been handed out: slot 5000 is entry 904 of chunk 1.
Slot& At(uint32_t slot) {
    return LivenessTable::chunks[slot >> LivenessTable::kChunkBits].load(
        kRelaxed)[slot & (LivenessTable::kChunkSize - 1)];
}

uint32_t TakeSlot() {
    std::lock_guard<std::mutex> lock(g_allocation.mutex);
    if (g_allocation.free && !g_allocation.free->empty()) {
        const uint32_t slot = g_allocation.free->back();
        g_allocation.free->pop_back();
        return slot;
    }
    const uint32_t slot = g_allocation.size++;
    auto& chunk = LivenessTable::chunks[slot >> LivenessTable::kChunkBits];
    if (slot >> LivenessTable::kChunkBits >= LivenessTable::kMaxChunks) std::abort();  // 16 million live objects
    // The release store pairs with the acquire load in Alive: a reader that sees the chunk also
    // sees its initialised slots.
    if (!chunk.load(kRelaxed)) chunk.store(new Slot[LivenessTable::kChunkSize], std::memory_order_release);
    return slot;
}

}  // namespace

Trackable::Trackable() : slot_(TakeSlot()), instanceId_(GameContext::Current().nextInstanceId++) {
    Slot& s = At(slot_);
    s.alive.store(true, kRelaxed);
    generation_ = s.generation.load(kRelaxed);
}

void Trackable::TakeNewInstanceId() {
    instanceId_ = GameContext::Current().nextInstanceId++;
}

Trackable::~Trackable() {
    Slot& s = At(slot_);
    if (s.generation.load(kRelaxed) == generation_) {
        s.alive.store(false, kRelaxed);
        // Raised before the slot joins the free list, so the next owner starts at, say, generation
        // 2 and old references holding 1 no longer match.
        s.generation.store(generation_ + 1, kRelaxed);
    }
    std::lock_guard<std::mutex> lock(g_allocation.mutex);
    if (!g_allocation.free) g_allocation.free = new std::vector<uint32_t>;
    g_allocation.free->push_back(slot_);
}

void Trackable::MarkDestroyed() {
    Slot& s = At(slot_);
    if (s.generation.load(kRelaxed) == generation_) s.alive.store(false, kRelaxed);
}

}  // namespace tovek
