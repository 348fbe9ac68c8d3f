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
    /// The same answers into the caller's buffers, which the heuristic back-end reuses every step;
    /// a decision that must not allocate overrides these, the defaults copy Decide and MakeMemory.
    virtual void DecideInto(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward,
                            bool done, const std::vector<float>& memory, std::vector<float>& action) {
        const std::vector<float> a = Decide(state, observation, reward, done, memory);
        action.assign(a.begin(), a.end());
    }
    virtual void MakeMemoryInto(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward,
                                bool done, const std::vector<float>& memory, std::vector<float>& newMemory) {
        const std::vector<float> m = MakeMemory(state, observation, reward, done, memory);
        newMemory.assign(m.begin(), m.end());
    }
};

}  // namespace tovek::game
