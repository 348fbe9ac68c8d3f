// The only reader of the touch screen: queues each frame's finger samples and, each physics step,
// delivers them to the touchable object on which each finger began.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine/scene/component.h"
#include "game/common/touchable.h"

namespace tovek::game {

/// A first-in first-out queue of samples that keeps its storage: drained every step and refilled
/// every frame, it allocates only while it grows past its largest size so far.
class TouchQueue {
  public:
    void push_back(const TouchSample& s) { items_.push_back(s); }
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }
    const TouchSample& front() const { return items_[head_]; }
    void pop_front() {
        if (++head_ == items_.size()) clear();
    }
    void clear() {
        items_.clear();
        head_ = 0;
    }

  private:
    std::vector<TouchSample> items_;
    size_t head_ = 0;
};

class TouchController : public Component {
    TOVEK_COMPONENT(TouchController, Component)
    bool isLogEnabled = false;
    bool toShowGizmo = false;
    Ref<Object> sphere;
    Vec2 touchWorldPosition{1000.f, 1000.f};
    ITouchable* currentTouchable = nullptr;
    /// A finger's binding; `owner` is the touchable's component, so a destroyed one is never called.
    struct Binding {
        int32_t fingerId;
        ITouchable* touchable;
        Ref<Component> owner;
    };
    /// The finger bindings in the order they were made (at most one per finger).
    std::vector<Binding> touchGoDict;
    ITouchable* BoundTouchable(int32_t fingerId) const;
    /// Whether some finger is bound to `touchable`.
    bool BoundTouchable(const ITouchable* touchable) const;
    TouchQueue inputQueue;
    std::optional<TouchSample> repeatInput;

    static constexpr float touchCircleRadius = 0.7f;
    static constexpr int kOverlapSlots = 4;

    void onStart() override;
    void onFrame() override;
    void onFixedStep() override;
    void onDestroy() override;

    void ProcessTouch(const TouchSample& touch);
    /// The touchable collider nearest the touch point that accepts this kind of toucher, or null.
    static Collider2D* GetNearestCol(const TouchSample& touch, bool isToucherPlayer);
    void RemoveKeyHavingITouchable(const ITouchable* touchable);
    /// The scene's dispatcher (synthetic touches and the badges reach it here).
    static TouchController* Current();

  private:
    void UpdateMarker(const TouchSample& touch, int show);
    static thread_local std::array<Collider2D*, kOverlapSlots> overlapColliderArray;  ///< scratch, per thread
};

/// The touchable component on a collider's object, or null.
ITouchable* TouchableOf(Object& o);

}  // namespace tovek::game
