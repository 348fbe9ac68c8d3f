/*
 * Binds a brain to the communicator held by its academy, then passes each state report and each
 * decision on to it. The brain must be set before initialization, which finds the academy through
 * the brain's object. Until initialization has succeeded, `coord` is null and both forwarding
 * methods do nothing.
 */
#include "agents/core_brain_external.h"

#include <nlohmann/json.hpp>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/external_communicator.h"
#include "agents/link_communicator.h"
#include "agents/pallum_agents_exception.h"
#include "engine/core/quote.h"
#include "engine/scene/object.h"

namespace tovek::game {

void CoreBrainExternal::ReadSettings(const nlohmann::json& settings) {
    if (!settings.is_object() || !settings.empty())
        throw std::runtime_error("the External back-end has no settings (the port comes from --port)");
}

void CoreBrainExternal::InitializeCoreBrain() {
    Object* parent = brain->object().parent();
    Academy* academy = parent ? parent->GetComponent<Academy>() : nullptr;
    if (!academy)
        throw PallumAgentsException("External brain " + ShortName(brain->name()) +
                                    " must be a direct child of the academy's object");
    // The first External brain to get here creates the communicator and later ones find it set, so
    // brains under one academy share it.
    if (!academy->communicator) {
        // A trainer in this process (the run's link) or one at the end of a socket.
        if (TrainerLink* link = AgentRunSettings::Current().link)
            academy->communicator = std::make_unique<LinkCommunicator>(academy, *link);
        else
            academy->communicator = std::make_unique<ExternalCommunicator>(academy);
    }
    // Borrowed: the academy owns the communicator, so this pointer is good only while the academy
    // keeps it.
    coord = academy->communicator.get();
    coord->SubscribeBrain(brain);
}

void CoreBrainExternal::SendState() {
    if (coord) coord->GiveBrainInfo(brain);
}

void CoreBrainExternal::DecideAction() {
    if (coord) coord->ApplyDecision(brain);
}

}  // namespace tovek::game
