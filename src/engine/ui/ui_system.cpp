#include "engine/ui/ui_system.h"

#include <algorithm>

#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"

namespace tovek {

UiSystem::UiSystem(World& world) {
    // Made first if need be, so the render module outlives this one (modules go in reverse order).
    render_ = &world.GetModule<RenderSystem>();
    overlayId_ = render_->AddOverlay([this](Canvas2D& canvas) { Draw(canvas); }, kOverlayOrder);
}
UiSystem::~UiSystem() {
    render_->RemoveOverlay(overlayId_);
}

void UiSystem::Register(Canvas* canvas) {
    if (std::find(canvases_.begin(), canvases_.end(), canvas) == canvases_.end()) canvases_.push_back(canvas);
}

const std::vector<Canvas*>& UiSystem::canvases() const {
    // Orders may change while the game runs. An insertion sort is stable (equal orders keep the
    // order in which the canvases came up), allocates nothing, and is linear on a sorted list.
    for (size_t i = 1; i < canvases_.size(); ++i)
        for (size_t j = i; j > 0 && canvases_[j - 1]->sortingOrder > canvases_[j]->sortingOrder; --j)
            std::swap(canvases_[j - 1], canvases_[j]);
    return canvases_;
}

void UiSystem::Unregister(Canvas* canvas) {
    std::erase(canvases_, canvas);
}

void UiSystem::OnObjectFreed(Object& object) {
    std::erase_if(canvases_, [&](Canvas* c) { return &c->object() == &object; });
}

namespace {

/// The last (topmost) pressable button under `p` in the subtree, in draw order; nested canvases
/// are their own roots and are skipped.
void HitWalk(const Object& o, const Canvas* root, Vec2 p, Button*& best) {
    if (!o.activeSelf()) return;
    if (const Canvas* c = o.GetComponent<Canvas>(); c && c != root) return;
    if (Button* b = o.GetComponent<Button>(); b && b->CanPress() && UiLayout::ScreenRect(o).Contains(p)) best = b;
    for (const Object* child : o.children()) HitWalk(*child, root, p, best);
}

}  // namespace

Button* UiSystem::HitTest(Vec2 screenPx) const {
    const std::vector<Canvas*>& list = canvases();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const Canvas* c = *it;
        if (!c->IsActiveAndEnabled()) continue;
        Button* best = nullptr;
        HitWalk(c->object(), c, screenPx, best);
        if (best) return best;
    }
    return nullptr;
}

void UiSystem::Animate(World&) {
    // A world may run several frames on one input frame (tests, catch-up); each sample counts once.
    if (Input::frameIndex() == lastInputFrame_) return;
    lastInputFrame_ = Input::frameIndex();
    // By index over the frame's samples as they were: a click listener may inject more.
    const auto& touches = Input::touches();
    const size_t count = touches.size();
    for (size_t i = 0; i < count && i < touches.size(); ++i) {
        const TouchSample s = touches[i];
        HandleSample(s.fingerId, static_cast<int>(s.phase), s.position);
    }
}

void UiSystem::HandleSample(int32_t fingerId, int phaseValue, Vec2 position) {
    const auto phase = static_cast<FingerPhase>(phaseValue);
    auto press = std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.fingerId == fingerId; });
    auto release = [&](std::vector<Press>::iterator it) {
        Button* b = it->button.Get();
        presses_.erase(it);
        if (!b) return;
        b->pressed_ = std::any_of(presses_.begin(), presses_.end(),
                                  [&](const Press& p) { return p.button.Get() == b && p.over; });
    };
    switch (phase) {
        case FingerPhase::Began: {
            if (press != presses_.end()) release(press);  // a finger id back after a lost release
            Button* b = HitTest(position);
            if (!b) return;
            presses_.push_back({fingerId, b, true});
            b->pressed_ = true;
            return;
        }
        case FingerPhase::Moved:
        case FingerPhase::Stationary: {
            if (press == presses_.end()) return;
            Button* b = press->button.Get();
            if (!b) return;
            press->over = HitTest(position) == b;
            b->pressed_ = std::any_of(presses_.begin(), presses_.end(),
                                      [&](const Press& p) { return p.button.Get() == b && p.over; });
            return;
        }
        case FingerPhase::Ended: {
            if (press == presses_.end()) return;
            Button* b = press->button.Get();
            release(press);
            // A click needs the finger to end on the button it began on.
            if (b && HitTest(position) == b) b->Click();
            return;
        }
        case FingerPhase::Canceled:
            if (press != presses_.end()) release(press);
            return;
    }
}

}  // namespace tovek
