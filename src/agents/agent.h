// An agent: a scene component that turns the actions its brain gives it into behaviour, earns
// reward and says when its episode is over. Subclasses define an environment by overriding
// `CollectState`, `AgentStep`, `AgentReset`, `AgentOnDone` and `InitializeAgent`.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scene/component.h"

namespace tovek {
class Camera;
}

namespace tovek::game {

class Brain;

class Agent : public Component {
    TOVEK_COMPONENT(Agent, Component)

    Ref<Brain> brain;
    /// One camera per visual observation of the brain.
    std::vector<Ref<Camera>> observations;
    int32_t maxStep = 0;
    bool resetOnDone = true;
    float reward = 0.f;
    bool done = false;
    float value = 0.f;
    float CummulativeReward = 0.f;
    int32_t stepCounter = 0;
    std::vector<float> agentStoredAction;
    std::vector<float> memory;
    int32_t id = 0;

    void onEnable() override;
    void onDisable() override;

    void GiveBrain(Brain* b);
    void RemoveBrain();

    void Reset();
    void Step();
    void UpdateAction(const std::vector<float>& a);
    void ResetReward();
    float CollectReward() const { return reward; }
    bool CollectDone() const { return done; }

    virtual void InitializeAgent() {}
    virtual std::vector<float> CollectState() { return {}; }
    /// The state into `out`, replacing what it held. Agents that decide every step override this
    /// to fill the caller's buffer without allocating; the default copies `CollectState`.
    virtual void CollectStateInto(std::vector<float>& out) {
        const std::vector<float> state = CollectState();
        out.assign(state.begin(), state.end());
    }
    virtual void AgentStep(const std::vector<float>& action) { (void)action; }
    virtual void AgentOnDone() {}
    virtual void AgentReset() {}

  private:
    void Register();
    /// Adds to `CummulativeReward` the part of `reward` not counted yet, so that a reward that
    /// stands over several steps (frame skip) or is earned after the last step counts once.
    void CountReward();
    float countedReward_ = 0.f;
    bool registered_ = false;
};

}  // namespace tovek::game
