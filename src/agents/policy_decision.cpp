/*
 * Lets a trained network choose the actions of a brain's agents. SetPolicy, called by onCreate or
 * directly, loads the network and compares its sizes with the brain on the same object; any
 * failure leaves an empty network and a text in loadError_. DecideInto does the work, Decide wraps
 * it for callers that want a new vector, and both throw while no network is loaded. Memory passes
 * through unchanged.
 */
#include "agents/policy_decision.h"

#include "agents/brain.h"
#include "agents/pallum_agents_exception.h"
#include "engine/core/log.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(PolicyDecision, "PolicyDecision") {
    fields.Field("policy", &PolicyDecision::policy);
}

void PolicyDecision::onCreate() {
    if (policy.empty()) {
        loadError_ = "PolicyDecision on " + object().name() + " names no policy";
        Log::Error(loadError_, &object());
        return;
    }
    SetPolicy(policy);
}

bool PolicyDecision::SetPolicy(const std::string& name) {
    policy = name;
    loadError_.clear();
    std::string error;
    if (!network_.LoadFile(name, error)) {
        loadError_ = error;
    } else if (Brain* brain = object().GetComponent<Brain>()) {
        const BrainParameters& p = brain->brainParameters;
        // A head yields one action number, so a discrete brain needs one head and a continuous
        // brain one per action. Without a Brain on the object this check is skipped, and
        // DecideInto still compares the state size.
        const size_t actions = p.actionSpaceType == StateType::continuous ? static_cast<size_t>(p.actionSize) : 1;
        if (network_.stateSize() != static_cast<size_t>(p.stateSize) || network_.headCount() != actions)
            loadError_ = name + ": the policy takes " + std::to_string(network_.stateSize()) + " states and gives " +
                         std::to_string(network_.headCount()) + " actions; brain " + brain->name() + " has " +
                         std::to_string(p.stateSize) + " and " + std::to_string(actions);
    }
    if (!loadError_.empty()) {
        // Drops a network that loaded but does not fit, and also an earlier one, which LoadFile
        // leaves in place when it fails before parsing succeeds.
        network_ = PolicyNetwork();
        Log::Error("policy not loaded: " + loadError_, &object());
        return false;
    }
    return true;
}

std::vector<float> PolicyDecision::Decide(const std::vector<float>& state, const std::vector<Camera*>& observation,
                                          float reward, bool done, const std::vector<float>& memory) {
    std::vector<float> action;
    DecideInto(state, observation, reward, done, memory, action);
    return action;
}

void PolicyDecision::DecideInto(const std::vector<float>& state, const std::vector<Camera*>&, float, bool,
                                const std::vector<float>&, std::vector<float>& action) {
    if (!network_.loaded())
        throw PallumAgentsException("the brain's PolicyDecision has no policy: " +
                                    (loadError_.empty() ? std::string("none loaded") : loadError_));
    // The network reads stateSize() numbers through a bare pointer, so a shorter state would be
    // read past its end.
    if (state.size() != network_.stateSize())
        throw PallumAgentsException("PolicyDecision " + network_.label() + " takes " +
                                    std::to_string(network_.stateSize()) + " states, the agent gave " +
                                    std::to_string(state.size()));
    // The back-end's buffer keeps its size from step to step: only the first decision sizes it.
    action.resize(network_.headCount());
    // Writes one number per head, which is why the buffer is sized first.
    network_.Decide(state.data(), action.data());
}

std::vector<float> PolicyDecision::MakeMemory(const std::vector<float>&, const std::vector<Camera*>&, float, bool,
                                              const std::vector<float>& memory) {
    return memory;
}

void PolicyDecision::MakeMemoryInto(const std::vector<float>&, const std::vector<Camera*>&, float, bool,
                                    const std::vector<float>& memory, std::vector<float>& newMemory) {
    newMemory.assign(memory.begin(), memory.end());
}

}  // namespace tovek::game
