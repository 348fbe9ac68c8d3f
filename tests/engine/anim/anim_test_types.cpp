/*
 * Binds the probe's channels and the hook's fields to the names that assets use, and records hook
 * calls for tests to inspect. The three RecordingHook callbacks append to one list shared by the
 * whole process, which HookLabels reduces to its labels in call order. Nothing here empties that
 * list, so a test that counts events has to clear it through HookEvents first.
 */
#include "engine/anim/anim_test_types.h"

#include <stdexcept>

#include "engine/scene/fields.h"

namespace tovek::testing {

TOVEK_DEFINE_COMPONENT(AnimProbe, "AnimProbe") {
    fields.Animated("pose", &AnimProbe::pose)
        .Animated("move", &AnimProbe::move)
        .Animated("aim", &AnimProbe::aim)
        .AnimatedLook("glow", &AnimProbe::glow);
}
TOVEK_DEFINE_COMPONENT(AnimProbeChild, "AnimProbeChild") {}

std::vector<HookEvent>& HookEvents() {
    static std::vector<HookEvent> events;
    return events;
}

std::vector<std::string> HookLabels() {
    std::vector<std::string> out;
    for (const HookEvent& e : HookEvents()) out.push_back(e.label);
    return out;
}

TOVEK_DEFINE_STATE_HOOK(RecordingHook, "RecordingHook") {
    fields.Field("label", &RecordingHook::label)
        .Field("throwOnEnter", &RecordingHook::throwOnEnter)
        .Field("target", &RecordingHook::target);
}

void RecordingHook::onAnimStateEnter(Animator& a, const AnimStateInfo& info, int layer) {
    // Recorded before the throw, so an enter that fails still leaves its event: label "idle" gives
    // "idle.enter".
    HookEvents().push_back({label + ".enter", a.name(), layer, info});
    if (throwOnEnter) throw std::runtime_error("hook failed");
}
void RecordingHook::onAnimStateUpdate(Animator& a, const AnimStateInfo& info, int layer) {
    HookEvents().push_back({label + ".update", a.name(), layer, info});
}
void RecordingHook::onAnimStateExit(Animator& a, const AnimStateInfo& info, int layer) {
    HookEvents().push_back({label + ".exit", a.name(), layer, info});
}

}  // namespace tovek::testing
