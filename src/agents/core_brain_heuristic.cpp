/*
 * Decides in-process for a brain's agents, in separate passes over buffers that are reused between
 * decisions. States and cameras are collected first, then the decision component fills an action
 * and a memory for each agent, and only then are the results handed out. Index i means the same
 * agent in every one of these lists, so registration must not change while a decision runs.
 */
#include "agents/core_brain_heuristic.h"

#include <nlohmann/json.hpp>

#include "agents/agent.h"
#include "agents/brain.h"
#include "agents/decision.h"
#include "agents/pallum_agents_exception.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/scene/object.h"

namespace tovek::game {

void CoreBrainHeuristic::ReadSettings(const nlohmann::json& settings) {
    if (!settings.is_object() || !settings.empty())
        throw std::runtime_error("the heuristic back-end has no settings (its decision is a component on the brain)");
}

std::unique_ptr<CoreBrain> CoreBrainHeuristic::Clone() const {
    // Nothing is copied: there are no settings, and the brain, the decision, the buffers and the
    // warning flags belong to one brain.
    return std::make_unique<CoreBrainHeuristic>();
}

void CoreBrainHeuristic::InitializeCoreBrain() {
    // A missing component is accepted here and becomes an error only at the first decision.
    decision = brain ? brain->object().GetComponent<Decision>() : nullptr;
}

void CoreBrainHeuristic::DecideAction() {
    if (!decision) throw PallumAgentsException("The Brain is set to Heuristic, but no decision script attached to it");
    brain->CollectStatesInto();
    brain->CollectObservationsInto();
    const auto& states = brain->stateBuffers();
    const auto& cameras = brain->cameraBuffers();
    const BrainParameters& p = brain->brainParameters;
    // A discrete action is a single number whatever `actionSize` is: with `actionSize` 4, a
    // continuous answer needs 4 numbers and a discrete one needs 1.
    const size_t actionLength = p.actionSpaceType == StateType::continuous ? static_cast<size_t>(p.actionSize) : 1;
    const size_t memoryLength = static_cast<size_t>(p.memorySize);
    const auto& agents = brain->agents;
    const size_t n = agents.size();
    // The buffers only grow. If 5 agents drop to 3, the last two entries stay allocated and the
    // loops, bounded by `n`, ignore them.
    if (actions_.size() < n) actions_.resize(n);
    if (memories_.size() < n) memories_.resize(n);

    // Every agent is decided from the memories it had before any agent's new memory is sent.
    for (size_t i = 0; i < n; ++i) {
        Agent* agent = agents[i].second;
        std::vector<float>& a = actions_[i];
        decision->DecideInto(states[i], cameras[i], agent->reward, agent->done, agent->memory, a);
        if (a.size() < actionLength) {
            // A short answer would be read past its end by the agent: it keeps what it had.
            if (!warnedAction_)
                Log::Warning("Decision of brain " + ShortName(brain->name()) + " returned " + std::to_string(a.size()) +
                                 " action numbers for agent " + ShortName(agent->name()) + ", expected " +
                                 std::to_string(actionLength) + "; the agent keeps its previous action",
                             &brain->object());
            // One flag serves all agents, so a decision that keeps answering short is logged once
            // per back-end, while the replacement below still happens each time.
            warnedAction_ = true;
            a.assign(agent->agentStoredAction.begin(), agent->agentStoredAction.end());
        }
    }
    for (size_t i = 0; i < n; ++i) {
        Agent* agent = agents[i].second;
        std::vector<float>& m = memories_[i];
        decision->MakeMemoryInto(states[i], cameras[i], agent->reward, agent->done, agent->memory, m);
        if (m.size() < memoryLength) {
            if (!warnedMemory_)
                Log::Warning("Decision of brain " + ShortName(brain->name()) + " returned " + std::to_string(m.size()) +
                                 " memory numbers for agent " + ShortName(agent->name()) + ", expected " +
                                 std::to_string(memoryLength) + "; the agent keeps its previous memory",
                             &brain->object());
            warnedMemory_ = true;
            m.assign(agent->memory.begin(), agent->memory.end());
        }
    }
    // Agents still hold their old memory during `UpdateAction`; the new memories follow in the
    // loop after it. Copying with `assign` leaves `memories_` its storage for the next decision.
    for (size_t i = 0; i < n; ++i) agents[i].second->UpdateAction(actions_[i]);
    for (size_t i = 0; i < n; ++i) {
        const std::vector<float>& m = memories_[i];
        agents[i].second->memory.assign(m.begin(), m.end());
    }
}

}  // namespace tovek::game
