/*
 * Decides for a brain's agents in-process, through a Decision component on the brain's own object.
 * InitializeCoreBrain looks the component up and must run before DecideAction, which throws
 * without it. DecideAction collects what the agents report once, computes an action and a memory
 * per agent from that snapshot, and sends both maps at the end.
 */
#include "game/agents/core_brain_heuristic.h"

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/scene/object.h"
#include "game/agents/agent.h"
#include "game/agents/brain.h"
#include "game/agents/decision.h"
#include "game/agents/pallum_agents_exception.h"

namespace tovek::game {

// Accepts an empty JSON object and nothing else: a null value throws as well.
void CoreBrainHeuristic::ReadSettings(const nlohmann::json& settings) {
    if (!settings.is_object() || !settings.empty())
        throw std::runtime_error("the heuristic back-end has no settings (its decision is a component on the brain)");
}

// The copy is default-constructed, so neither the decision found here nor the warning flags carry
// over.
std::unique_ptr<CoreBrain> CoreBrainHeuristic::Clone() const { return std::make_unique<CoreBrainHeuristic>(); }

void CoreBrainHeuristic::InitializeCoreBrain() { decision = brain ? brain->object().GetComponent<Decision>() : nullptr; }

void CoreBrainHeuristic::DecideAction() {
    if (!decision) throw PallumAgentsException("The Brain is set to Heuristic, but no decision script attached to it");
    auto states = brain->CollectStates();
    auto observations = brain->CollectObservations();
    auto rewards = brain->CollectRewards();
    auto dones = brain->CollectDones();
    auto memories = brain->CollectMemories();
    const BrainParameters& p = brain->brainParameters;
    // With actionSize 2, a continuous brain needs two numbers per agent and any other needs one.
    const size_t actionLength = p.actionSpaceType == StateType::continuous ? static_cast<size_t>(p.actionSize) : 1;
    const size_t memoryLength = static_cast<size_t>(p.memorySize);

    AgentMap<std::vector<float>> actions;
    for (const auto& [id, agent] : brain->agents) {
        std::vector<float> a = decision->Decide(states[id], observations[id], rewards[id], dones[id], memories[id]);
        if (a.size() < actionLength) {
            // A short answer would be read past its end by the agent: it keeps what it had.
            if (!warnedAction_)
                Log::Warning("Decision of brain " + brain->name() + " returned " + std::to_string(a.size()) +
                                 " action numbers for agent " + agent->name() + ", expected " +
                                 std::to_string(actionLength) + "; the agent keeps its previous action",
                             &brain->object());
            // The flag is shared by the brain's agents, so later short actions are replaced
            // without a message. Memories have their own flag.
            warnedAction_ = true;
            a = agent->agentStoredAction;
        }
        actions.emplace(id, std::move(a));
    }
    AgentMap<std::vector<float>> newMemories;
    // MakeMemory sees the same old memory as Decide did, because nothing is sent until both loops
    // are done.
    for (const auto& [id, agent] : brain->agents) {
        std::vector<float> m = decision->MakeMemory(states[id], observations[id], rewards[id], dones[id], memories[id]);
        if (m.size() < memoryLength) {
            if (!warnedMemory_)
                Log::Warning("Decision of brain " + brain->name() + " returned " + std::to_string(m.size()) +
                                 " memory numbers for agent " + agent->name() + ", expected " +
                                 std::to_string(memoryLength) + "; the agent keeps its previous memory",
                             &brain->object());
            warnedMemory_ = true;
            m = memories[id];
        }
        newMemories.emplace(id, std::move(m));
    }
    brain->SendActions(actions);
    brain->SendMemories(newMemories);
}

}  // namespace tovek::game
