/*
 * Answers every decision with the fixed publicAction and keeps the state it was last given in
 * publicState, so a caller can set the one and inspect the other. Memory is handed back unchanged.
 */
#include "agents/test_decision.h"

#include "engine/scene/fields.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(TestDecision, "TestDecision") {
    fields.Field("publicAction", &TestDecision::publicAction);
}

std::vector<float> TestDecision::Decide(const std::vector<float>& state, const std::vector<Camera*>&, float, bool,
                                        const std::vector<float>&) {
    publicState = state;
    return publicAction;
}

std::vector<float> TestDecision::MakeMemory(const std::vector<float>&, const std::vector<Camera*>&, float, bool,
                                            const std::vector<float>& memory) {
    return memory;
}

// Same result as Decide, but copied into the caller's buffer, whose old contents and length are
// replaced by those of publicAction.
void TestDecision::DecideInto(const std::vector<float>& state, const std::vector<Camera*>&, float, bool,
                              const std::vector<float>&, std::vector<float>& action) {
    publicState.assign(state.begin(), state.end());
    action.assign(publicAction.begin(), publicAction.end());
}

void TestDecision::MakeMemoryInto(const std::vector<float>&, const std::vector<Camera*>&, float, bool,
                                  const std::vector<float>& memory, std::vector<float>& newMemory) {
    newMemory.assign(memory.begin(), memory.end());
}

}  // namespace tovek::game
