/*
 * Tells whether a tracked object is still alive without touching its memory. Each object takes a
 * slot and notes the slot's generation; a slot and generation pair is alive while that generation
 * is current and the alive flag is set.
 */
#include "engine/scene/ref.h"

namespace tovek {
namespace {

struct Slot {
    uint32_t generation = 1;
    bool alive = false;
};
// Slot 0 is never handed out, so a zeroed reference is always empty.
std::vector<Slot>& Slots() {
    static std::vector<Slot> slots(1);
    return slots;
}
std::vector<uint32_t>& FreeSlots() {
    static std::vector<uint32_t> free;
    return free;
}
int32_t g_nextInstanceId = 1;

}  // namespace

Trackable::Trackable() : instanceId_(g_nextInstanceId++) {
    auto& slots = Slots();
    auto& free = FreeSlots();
    if (!free.empty()) {
        slot_ = free.back();
        free.pop_back();
    } else {
        slot_ = static_cast<uint32_t>(slots.size());
        slots.emplace_back();
    }
    slots[slot_].alive = true;
    generation_ = slots[slot_].generation;
}

void Trackable::TakeNewInstanceId() { instanceId_ = g_nextInstanceId++; }

Trackable::~Trackable() {
    auto& s = Slots()[slot_];
    if (s.generation == generation_) {
        s.alive = false;
        // If slot 5 was held at generation 1, it moves to 2, so an old (5, 1) pair stays dead
        // after the slot is reused.
        ++s.generation;
    }
    FreeSlots().push_back(slot_);
}

bool Trackable::IsAlive() const { return LivenessTable::Alive(slot_, generation_); }

void Trackable::MarkDestroyed() {
    auto& s = Slots()[slot_];
    // Just the flag drops; the slot is not freed until the destructor runs, so no new object can
    // take it meanwhile.
    if (s.generation == generation_) s.alive = false;
}

bool LivenessTable::Alive(uint32_t slot, uint32_t generation) {
    const auto& slots = Slots();
    return slot < slots.size() && slots[slot].generation == generation && slots[slot].alive;
}

}  // namespace tovek
