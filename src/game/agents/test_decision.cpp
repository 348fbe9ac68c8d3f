/*
 * Answers each decision with the configured publicAction, whatever the inputs, and hands the
 * memory back unchanged.
 */
#include "game/agents/test_decision.h"

#include "engine/scene/fields.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(TestDecision, "TestDecision") { fields.Field("publicAction", &TestDecision::publicAction); }

std::vector<float> TestDecision::Decide(const std::vector<float>& state, const std::vector<Camera*>&, float, bool,
                                        const std::vector<float>&) {
    // Does not affect the answer; it leaves the latest decision's state readable after the call.
    publicState = state;
    return publicAction;
}

std::vector<float> TestDecision::MakeMemory(const std::vector<float>&, const std::vector<Camera*>&, float, bool,
                                            const std::vector<float>& memory) {
    return memory;
}

}  // namespace tovek::game
