// Handles that cannot dangle: a reference to a destroyed object or component reads as empty at once,
// although the memory itself is only released at the end of the frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace tovek {

/// Shared by every game of the process: a slot belongs to one object, and only the thread that runs
/// that object's game writes it. Slots live in chunks that never move, so handing one out (under a
/// lock) never disturbs a reader elsewhere; the reads are relaxed atomics, so a stale reference
/// into a slot another game has since taken reads a mismatched generation without a data race.
struct LivenessTable {
    struct Slot {
        std::atomic<uint32_t> generation{1};

        std::atomic<bool> alive{false};
    };
    static constexpr uint32_t kChunkBits = 12;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kMaxChunks = 1u << 12;
    /// Every slot handed out lies in a chunk that exists; slot 0 never is handed out.
    static inline std::atomic<Slot*> chunks[kMaxChunks] = {};

    static bool Alive(uint32_t slot, uint32_t generation) {
        if (slot >> kChunkBits >= kMaxChunks) return false;
        const Slot* chunk = chunks[slot >> kChunkBits].load(std::memory_order_acquire);
        if (!chunk) return false;
        const Slot& s = chunk[slot & (kChunkSize - 1)];
        return s.generation.load(std::memory_order_relaxed) == generation && s.alive.load(std::memory_order_relaxed);
    }
};

/// Base of everything a reference may point at. Holds a slot in the process-wide liveness table and
/// an instance id of its game's context.
class Trackable {
  public:
    Trackable();
    virtual ~Trackable();
    Trackable(const Trackable&) = delete;
    Trackable& operator=(const Trackable&) = delete;

    /// Unique within a run; never reused.
    int32_t GetInstanceID() const { return instanceId_; }
    /// False from the moment Destroy was called on it (or on its object).
    bool IsAlive() const { return LivenessTable::Alive(slot_, generation_); }

  protected:
    /// Makes every reference to this read as empty; the object stays in memory until released.
    void MarkDestroyed();

  private:
    template <class T>
    friend class Ref;
    friend struct LivenessTable;
    friend class World;
    /// The next instance id, as if newly made (an object taken back from a pool).
    void TakeNewInstanceId();
    uint32_t slot_;
    uint32_t generation_;
    int32_t instanceId_;
};

/// A reference that reads as empty once its target is destroyed. Zero-initialised means none.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) { Reset(p); }
    Ref& operator=(T* p) {
        Reset(p);
        return *this;
    }

    T* Get() const { return ptr_ && LivenessTable::Alive(slot_, generation_) ? ptr_ : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    operator T*() const { return Get(); }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }

  private:
    void Reset(T* p) {
        ptr_ = p;
        if (p) {
            const Trackable* t = p;
            slot_ = t->slot_;
            generation_ = t->generation_;
        } else {
            slot_ = generation_ = 0;
        }
    }
    T* ptr_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
};

}  // namespace tovek
