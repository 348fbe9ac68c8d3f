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

}  // namespace tovek::game
