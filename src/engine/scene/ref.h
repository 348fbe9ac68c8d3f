// Handles that cannot dangle: a reference to a destroyed object or component reads as empty at once,
// although the memory itself is only released at the end of the frame.
#pragma once

#include <cstdint>
#include <vector>

namespace tovek {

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
    bool IsAlive() const;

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

struct LivenessTable {
    static bool Alive(uint32_t slot, uint32_t generation);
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
