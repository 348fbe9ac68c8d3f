/*
 * Collects touch samples once per frame and hands them to touchable objects on the fixed step.
 * Began picks the nearest touchable under the finger and binds it to the finger's id; later Moved,
 * Stationary and Ended samples go to that binding, wherever the finger is by then. The queue
 * between onFrame and onFixedStep keeps samples in order when a frame has no fixed step, and
 * repeatInput fills in when it has several.
 */
#include "game/input/touch_controller.h"

#include "engine/core/game_context.h"

#include <algorithm>

#include "engine/input/input.h"
#include "engine/physics/physics2d.h"
#include "engine/render/camera.h"
#include "engine/scene/fields.h"
#include "engine/scene/layers.h"
#include "engine/scene/world.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(TouchController, "TouchController") {
    fields.Field("isLogEnabled", &TouchController::isLogEnabled)
        .Field("toShowGizmo", &TouchController::toShowGizmo)
        .Field("sphere", &TouchController::sphere);
}

// Scratch space shared by the controllers of a thread; its contents mean something only inside one
// GetNearestCol call.
thread_local std::array<Collider2D*, TouchController::kOverlapSlots> TouchController::overlapColliderArray{};

namespace {
struct Published {
    Ref<TouchController> ref;
};
// Kept in the game context and not in a plain global, so each context has its own current
// controller.
Ref<TouchController>& Slot() {
    return GameContext::Current().Get<Published>().ref;
}
}  // namespace

TouchController* TouchController::Current() {
    return Slot().Get();
}

namespace {
// Returns the component and not the interface, because a binding stores the owner as well, to
// check it before the touchable is used. The first living match in component order wins.
Component* TouchableComponentOf(Object& o) {
    for (const auto& c : o.components())
        if (c->IsAlive() && dynamic_cast<ITouchable*>(c.get())) return c.get();
    return nullptr;
}
}  // namespace

ITouchable* TouchableOf(Object& o) {
    return dynamic_cast<ITouchable*>(TouchableComponentOf(o));
}

ITouchable* TouchController::BoundTouchable(int32_t fingerId) const {
    // With its owner gone the stored touchable pointer must not be used, so the finger then counts
    // as unbound.
    for (const Binding& b : touchGoDict)
        if (b.fingerId == fingerId) return b.owner ? b.touchable : nullptr;
    return nullptr;
}

void TouchController::onStart() {
    Slot() = this;
    touchGoDict.clear();
    if (toShowGizmo && sphere) sphere->SetActive(false);
}

void TouchController::onDestroy() {
    // Another controller may have started since and taken the slot; that one must stay published.
    if (Slot().Get() == this) Slot() = nullptr;
}

void TouchController::onFrame() {
    // A repeated sample is valid only until the next frame brings newer input.
    repeatInput.reset();
    for (const TouchSample& s : Input::touches()) inputQueue.push_back(s);
}

void TouchController::onFixedStep() {
    // With three fixed steps in one frame, the first empties the queue and the other two repeat
    // the held finger's last sample, so a drag acts on every step.
    if (inputQueue.empty()) {
        if (repeatInput) ProcessTouch(*repeatInput);
        return;
    }
    while (!inputQueue.empty()) {
        TouchSample head = inputQueue.front();
        inputQueue.pop_front();
        // Only the final sample of the queue can be repeated, and only a held one: repeating Began
        // or Ended would start or end a touch twice.
        if ((head.phase == FingerPhase::Moved || head.phase == FingerPhase::Stationary) && inputQueue.empty())
            repeatInput = head;
        ProcessTouch(head);
    }
}

// A positive `show` reveals the marker, a negative one hides it, and zero just moves it.
void TouchController::UpdateMarker(const TouchSample& touch, int show) {
    if (!toShowGizmo) return;
    if (Camera* cam = Camera::main()) {
        Vec3 w = cam->ScreenToWorldPoint(Vec3{touch.position.x, touch.position.y, 0.f});
        touchWorldPosition = {w.x, w.y};
    }
    if (!sphere) return;
    if (show > 0) sphere->SetActive(true);
    if (show < 0) {
        sphere->SetActive(false);
        return;
    }
    sphere->SetPosition(Vec3{touchWorldPosition.x, touchWorldPosition.y, 0.f});
}

void TouchController::ProcessTouch(const TouchSample& touch) {
    switch (touch.phase) {
        case FingerPhase::Began: {
            UpdateMarker(touch, 1);
            // A touch-down starts a new life for the finger id: a binding left over from an earlier
            // life (kept by a Canceled sample) never reaches into this one, whatever it lands on.
            std::erase_if(touchGoDict, [&](const Binding& b) { return b.fingerId == touch.fingerId; });
            Collider2D* col = GetNearestCol(touch, true);
            if (!col) {
                currentTouchable = nullptr;
                return;
            }
            Component* owner = TouchableComponentOf(col->object());
            currentTouchable = dynamic_cast<ITouchable*>(owner);
            if (!currentTouchable) return;
            currentTouchable->OnTouchBegan(touch);
            // The owner is stored next to the interface pointer so that BoundTouchable can test it
            // first.
            touchGoDict.push_back({touch.fingerId, currentTouchable, owner});
            return;
        }
        case FingerPhase::Moved:
        case FingerPhase::Stationary: {
            UpdateMarker(touch, 0);
            currentTouchable = BoundTouchable(touch.fingerId);
            if (!currentTouchable) return;
            currentTouchable->OnTouchMoved(touch);
            return;
        }
        case FingerPhase::Ended: {
            UpdateMarker(touch, -1);
            currentTouchable = BoundTouchable(touch.fingerId);
            if (!currentTouchable) return;
            currentTouchable->OnTouchEnded(touch, true);
            // The handler runs while the binding still exists. Erasing by finger id does nothing
            // if the handler has already removed it.
            std::erase_if(touchGoDict, [&](const Binding& b) { return b.fingerId == touch.fingerId; });
            return;
        }
        case FingerPhase::Canceled:
            return;
    }
}

Collider2D* TouchController::GetNearestCol(const TouchSample& touch, bool isToucherPlayer) {
    Camera* cam = Camera::main();
    if (!cam) return nullptr;
    const Vec3 wp = cam->ScreenToWorldPoint(Vec3{touch.position.x, touch.position.y, 0.f});
    const uint32_t mask = Layers::GetMask({"Player", "UI"});
    const int n =
        Physics2D::OverlapCircle({wp.x, wp.y}, touchCircleRadius, mask, overlapColliderArray.data(), kOverlapSlots);
    // Also a limit: an object whose position is more than 100 units from the touch point is not
    // chosen.
    float best = 100.f;
    Collider2D* result = nullptr;
    for (int i = 0; i < n; ++i) {
        Collider2D* c = overlapColliderArray[i];
        // A collider on a touchable layer without a touchable component is skipped.
        ITouchable* t = TouchableOf(c->object());
        if (!t || !t->CanTouch(isToucherPlayer)) continue;
        // Measured to the object's position, not to the collider's edge, so of two overlapping
        // colliders the one centred closer usually wins. On a tie the later one is taken.
        const float d = Vec3::Distance(c->object().position(), wp);
        if (d <= best) {
            best = d;
            result = c;
        }
    }
    return result;
}

bool TouchController::BoundTouchable(const ITouchable* touchable) const {
    return std::any_of(touchGoDict.begin(), touchGoDict.end(),
                       [&](const Binding& b) { return b.touchable == touchable; });
}

void TouchController::RemoveKeyHavingITouchable(const ITouchable* touchable) {
    // Removes the first match only, and returns at once because erasing invalidates the iterator.
    for (auto it = touchGoDict.begin(); it != touchGoDict.end(); ++it)
        if (it->touchable == touchable) {
            touchGoDict.erase(it);
            return;
        }
}

}  // namespace tovek::game
