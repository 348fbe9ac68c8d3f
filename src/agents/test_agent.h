// A small agent for trying the framework and a trainer: a marker on a plane that moves by its
// action and earns `stepReward` each step. Its state is its position and its step count.
#pragma once

#include "agents/agent.h"
#include "engine/core/math.h"

namespace tovek::game {

class TestAgent : public Agent {
    TOVEK_COMPONENT(TestAgent, Agent)

    /// World units moved per step by an action of 1 (continuous), or by a discrete move.
    float moveSpeed = 0.05f;
    float stepReward = 0.1f;
    /// How far from its start the marker may go (world units, each way).
    float range = 3.f;

    /// The action it applied last, and how many resets it has seen (for tests and the monitor).
    std::vector<float> lastAction;
    int resetCount = 0;
    int onDoneCount = 0;

    void InitializeAgent() override;
    std::vector<float> CollectState() override;
    void AgentStep(const std::vector<float>& action) override;
    void AgentReset() override;
    void AgentOnDone() override;

  private:
    Vec3 start_{};
};

}  // namespace tovek::game
