#include "engine/scene/ref.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/core/game_context.h"

namespace tovek {
namespace {

// The liveness table is shared by every game of the process: a slot belongs to one object, and only
// the thread that runs that object's game reads or writes it. Slots live in chunks that never move,
// so handing out a slot (under the lock) never disturbs a reader elsewhere.
constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 1u << 16;

// Relaxed atomics: a stale reference to an object of a game on another thread may read a slot
// that game has since reused, and reads a mismatched generation without a data race.
struct Slot {
    std::atomic<uint32_t> generation{1};
    std::atomic<bool> alive{false};
};
constexpr auto kRelaxed = std::memory_order_relaxed;

struct Table {
    std::mutex mutex;
    std::unique_ptr<Slot[]> chunks[kMaxChunks];
    uint32_t size = 1;  // slot 0 is never handed out, so a zeroed reference is always empty
    std::vector<uint32_t> free;
};

Table& T() {
    // Never destroyed: objects of other files' statics may be freed after it would be.
    static Table* table = new Table;
    return *table;
}

Slot& At(uint32_t slot) { return T().chunks[slot >> kChunkBits][slot & (kChunkSize - 1)]; }

}  // namespace

Trackable::Trackable() : instanceId_(GameContext::Current().nextInstanceId++) {
    Table& t = T();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (!t.free.empty()) {
            slot_ = t.free.back();
            t.free.pop_back();
        } else {
            slot_ = t.size++;
            auto& chunk = t.chunks[slot_ >> kChunkBits];
            if (!chunk) chunk = std::make_unique<Slot[]>(kChunkSize);
        }
    }
    Slot& s = At(slot_);
    s.alive.store(true, kRelaxed);
    generation_ = s.generation.load(kRelaxed);
}

void Trackable::TakeNewInstanceId() { instanceId_ = GameContext::Current().nextInstanceId++; }

Trackable::~Trackable() {
    Slot& s = At(slot_);
    if (s.generation.load(kRelaxed) == generation_) {
        s.alive.store(false, kRelaxed);
        s.generation.store(generation_ + 1, kRelaxed);
    }
    Table& t = T();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.free.push_back(slot_);
}

bool Trackable::IsAlive() const { return LivenessTable::Alive(slot_, generation_); }

void Trackable::MarkDestroyed() {
    auto& s = At(slot_);
    if (s.generation.load(kRelaxed) == generation_) s.alive.store(false, kRelaxed);
}

bool LivenessTable::Alive(uint32_t slot, uint32_t generation) {
    const Table& t = T();
    if (slot >= kChunkSize * kMaxChunks) return false;
    const auto& chunk = t.chunks[slot >> kChunkBits];
    if (!chunk) return false;
    const Slot& s = chunk[slot & (kChunkSize - 1)];
    return s.generation.load(kRelaxed) == generation && s.alive.load(kRelaxed);
}

}  // namespace tovek
