// The framework's own decision for tests: it keeps the last state it was given and always answers
// `publicAction`; the memory it makes is the one it was given.
#pragma once

#include "agents/decision.h"

namespace tovek::game {

class TestDecision : public Decision {
    TOVEK_COMPONENT(TestDecision, Decision)

    std::vector<float> publicState;
    std::vector<float> publicAction{1.f, 1.f};

    std::vector<float> Decide(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward,
                              bool done, const std::vector<float>& memory) override;
    std::vector<float> MakeMemory(const std::vector<float>& state, const std::vector<Camera*>& observation,
                                  float reward, bool done, const std::vector<float>& memory) override;
    void DecideInto(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward, bool done,
                    const std::vector<float>& memory, std::vector<float>& action) override;
    void MakeMemoryInto(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward,
                        bool done, const std::vector<float>& memory, std::vector<float>& newMemory) override;
};

}  // namespace tovek::game
