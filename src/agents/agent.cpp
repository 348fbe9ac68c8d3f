/*
 * Ties an agent to its brain and keeps its books for one episode. Registering puts the agent in
 * the brain's list under its object's instance id and sizes the action and memory buffers from the
 * brain's parameters. The brain then stores an action with UpdateAction, and Step plays it, counts
 * the step and adds new reward to the total.
 */
#include "agents/agent.h"

#include <algorithm>

#include "agents/brain.h"
#include "engine/render/camera.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Agent, "Agent") {
    fields.Field("brain", &Agent::brain)
        .Field("observations", &Agent::observations)
        .Field("maxStep", &Agent::maxStep)
        .Field("resetOnDone", &Agent::resetOnDone);
}

void Agent::Register() {
    Brain* b = brain.Get();
    // AddAgent throws on a duplicate id, so registered_ is set only after it succeeds.
    if (!b || registered_) return;
    b->AddAgent(this);
    registered_ = true;
    agentStoredAction.assign(static_cast<size_t>(std::max(0, b->brainParameters.actionSize)), 0.f);
    memory.assign(static_cast<size_t>(std::max(0, b->brainParameters.memorySize)), 0.f);
}

void Agent::onEnable() {
    id = object().GetInstanceID();
    Register();
    InitializeAgent();
}

void Agent::onDisable() {
    RemoveBrain();
}

void Agent::GiveBrain(Brain* b) {
    // Leaves the old brain while the reference still points to it.
    RemoveBrain();
    brain = b;
    if (!b) return;
    // A disabled agent registers when it is enabled; registering now would add it twice.
    if (IsActiveAndEnabled()) {
        id = object().GetInstanceID();
        Register();
    } else {
        agentStoredAction.assign(static_cast<size_t>(std::max(0, b->brainParameters.actionSize)), 0.f);
        memory.assign(static_cast<size_t>(std::max(0, b->brainParameters.memorySize)), 0.f);
    }
}

void Agent::RemoveBrain() {
    if (Brain* b = brain.Get(); b && registered_) b->RemoveAgent(id);
    registered_ = false;
}

void Agent::CountReward() {
    // If reward stands at 1 for two steps, they add 1 and then 0; a rise to 1.5 adds 0.5.
    CummulativeReward += reward - countedReward_;
    countedReward_ = reward;
}

void Agent::Step() {
    AgentStep(agentStoredAction);
    ++stepCounter;
    CountReward();
    // With maxStep 3 the fourth step sets done; 0 means no limit.
    if (maxStep > 0 && stepCounter > maxStep) done = true;
}

void Agent::Reset() {
    Brain* b = brain.Get();
    memory.assign(b ? static_cast<size_t>(std::max(0, b->brainParameters.memorySize)) : memory.size(), 0.f);
    CummulativeReward = 0.f;
    // The reward still standing belongs to the episode that just ended.
    countedReward_ = reward;
    stepCounter = 0;
    AgentReset();
}

void Agent::UpdateAction(const std::vector<float>& a) {
    agentStoredAction = a;
}

void Agent::ResetReward() {
    CountReward();
    reward = 0.f;
    countedReward_ = 0.f;
}

}  // namespace tovek::game
