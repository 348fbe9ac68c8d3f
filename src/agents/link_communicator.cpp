/*
 * Exchanges one brain's decisions with a trainer through the shared link. SubscribeBrain publishes
 * the brain's sizes and InitializeCommunicator the academy; after that GiveBrainInfo fills the
 * link's arrays and ApplyDecision hands the link's actions to the agents. ApplyDecision finds an
 * agent's numbers by the id order GiveBrainInfo recorded, so for the driven brain GiveBrainInfo
 * has to run first. The command and the reset seed are cleared as they are read, while the reset
 * parameters stay in the link.
 */
#include "agents/link_communicator.h"

#include <cmath>

#include "agents/academy.h"
#include "agents/agent.h"
#include "agents/brain.h"
#include "agents/pallum_agents_exception.h"

namespace tovek::game {

void LinkCommunicator::SubscribeBrain(Brain* brain) {
    // The first brain keeps the link; a later one must not overwrite the sizes published for it.
    if (driven_) return;
    driven_ = brain;
    const BrainParameters& p = brain->brainParameters;
    link_.brain = brain->name();
    link_.stateSize = p.stateSize;
    link_.actionSize = p.actionSpaceType == StateType::continuous ? p.actionSize : 1;
}

void LinkCommunicator::InitializeCommunicator() {
    link_.academy = academy_;
}

ExternalCommand LinkCommunicator::GetCommand() {
    if (!link_.command) throw PallumAgentsException("the trainer in this process has sent no command");
    const ExternalCommand c = *link_.command;
    // Cleared after the copy, so a command is carried out once and CommandReady() turns false
    // until the next one.
    link_.command.reset();
    return c;
}

std::unordered_map<std::string, float> LinkCommunicator::GetResetParameters() {
    for (const auto& [key, value] : link_.resetParameters)
        if (!std::isfinite(value))
            throw PallumAgentsException("the reset parameters: parameter \"" + key + "\" must be a finite number");
    // As the socket's trainer does: leaving inference mode makes the next reset apply the training
    // configuration.
    if (academy_->isInference != !link_.trainModel) academy_->windowResize = true;
    // Set after the comparison above, which needs the old mode.
    academy_->isInference = !link_.trainModel;
    return link_.resetParameters;
}

std::optional<uint64_t> LinkCommunicator::TakeResetSeed() {
    std::optional<uint64_t> s = link_.resetSeed;
    link_.resetSeed.reset();
    return s;
}

void LinkCommunicator::GiveBrainInfo(Brain* brain) {
    if (brain != driven_) return;
    const BrainParameters& p = brain->brainParameters;
    if (!p.cameraResolutions.empty())
        throw PallumAgentsException("brain " + brain->name() +
                                    " has cameras, which a trainer in this process cannot take");
    // Refreshes the buffers read below, where states[i] belongs to agents[i].
    brain->CollectStatesInto();
    link_.agentIds.resize(0);
    link_.states.resize(0);
    link_.rewards.resize(0);
    link_.dones.resize(0);
    const std::vector<std::vector<float>>& states = brain->stateBuffers();
    for (size_t i = 0; i < brain->agents.size(); ++i) {
        const auto& [id, agent] = brain->agents[i];
        link_.agentIds.push_back(id);
        for (float f : states[i]) {
            if (!std::isfinite(f))
                throw PallumAgentsException("agent " + agent->name() + " of brain " + brain->name() +
                                            " reported a state that is not a finite number");
            link_.states.push_back(f);
        }
        link_.rewards.push_back(agent->reward);
        link_.dones.push_back(agent->done ? 1 : 0);
    }
    link_.academyDone = academy_->done;
    // Counted once the arrays are complete; a state refused above leaves the count as it was.
    ++link_.decisions;
}

void LinkCommunicator::ApplyDecision(Brain* brain) {
    const BrainParameters& p = brain->brainParameters;
    const size_t per = p.actionSpaceType == StateType::continuous ? static_cast<size_t>(p.actionSize) : 1;
    for (const auto& [id, agent] : brain->agents) {
        // The link's actions are the only numbers applied here, so memory and value are set to
        // zero.
        agent->memory.assign(static_cast<size_t>(p.memorySize), 0.f);
        agent->value = 0.f;
        if (brain != driven_) {
            agent->agentStoredAction.assign(per, 0.f);
            continue;
        }
        // The agents in the order the states went out; one that came since has no numbers.
        size_t i = 0;
        while (i < link_.agentIds.size() && link_.agentIds[i] != id) ++i;
        // With 2 numbers per agent, the agent at i = 1 owns actions 2 and 3, so the link must hold
        // at least 4.
        if (i == link_.agentIds.size() || (i + 1) * per > link_.actions.size())
            throw PallumAgentsException("brain " + brain->name() + " has no action for agent " + agent->name() +
                                        " (id " + std::to_string(id) + ")");
        agent->agentStoredAction.assign(link_.actions.begin() + static_cast<ptrdiff_t>(i * per),
                                        link_.actions.begin() + static_cast<ptrdiff_t>((i + 1) * per));
    }
}

}  // namespace tovek::game
