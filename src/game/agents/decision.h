// A heuristic decision component, placed on a brain's object: it computes one agent's action and
// memory from what the agent reports.
#pragma once

#include <vector>

#include "engine/scene/component.h"

namespace tovek {
class Camera;
}

namespace tovek::game {

class Decision : public Component {
    TOVEK_COMPONENT(Decision, Component)

    virtual std::vector<float> Decide(const std::vector<float>& state, const std::vector<Camera*>& observation,
                                      float reward, bool done, const std::vector<float>& memory) = 0;
    virtual std::vector<float> MakeMemory(const std::vector<float>& state, const std::vector<Camera*>& observation,
                                          float reward, bool done, const std::vector<float>& memory) = 0;
};

/// Keeps the last state it was given and always answers `publicAction`; its memory is unchanged.
class TestDecision : public Decision {
    TOVEK_COMPONENT(TestDecision, Decision)

    std::vector<float> publicState;
    std::vector<float> publicAction{1.f, 1.f};

    std::vector<float> Decide(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward,
                              bool done, const std::vector<float>& memory) override;
    std::vector<float> MakeMemory(const std::vector<float>& state, const std::vector<Camera*>& observation,
                                  float reward, bool done, const std::vector<float>& memory) override;
};

}  // namespace tovek::game
