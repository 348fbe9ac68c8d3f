// A component with animated channels and a hook that records its calls, for the animator's tests
// (tests/data/assets/animators/test_fighter.json names them).
#pragma once

#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/scene/component.h"

namespace tovek::testing {

class AnimProbe : public Component {
    TOVEK_COMPONENT(AnimProbe, Component)
    float pose = 0.f;
    Vec2 move{};
    float aim = 0.f;
    float glow = 0.f;  ///< a channel of looks only
    int rootMotionCalls = 0;
    Animator* rootMotionFrom = nullptr;

    void onRootMotion(Animator& animator) override {
        ++rootMotionCalls;
        rootMotionFrom = &animator;
    }
};

/// Derived, so that curves naming "AnimProbe" must bind to it through IsA.
class AnimProbeChild : public AnimProbe {
    TOVEK_COMPONENT(AnimProbeChild, AnimProbe)
};

struct HookEvent {
    std::string label;  ///< "idle.enter"
    std::string object;
    int layer = -1;
    AnimStateInfo info;
};

/// Every RecordingHook call of the running test, in call order.
std::vector<HookEvent>& HookEvents();
std::vector<std::string> HookLabels();

class RecordingHook : public StateHook {
    TOVEK_STATE_HOOK(RecordingHook, StateHook)
    std::string label;
    bool throwOnEnter = false;
    Ref<Object> target;  ///< a path from the animator's object

    void onAnimStateEnter(Animator& a, const AnimStateInfo& info, int layer) override;
    void onAnimStateUpdate(Animator& a, const AnimStateInfo& info, int layer) override;
    void onAnimStateExit(Animator& a, const AnimStateInfo& info, int layer) override;
};

}  // namespace tovek::testing
