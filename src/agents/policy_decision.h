// A trained policy as the decision of a heuristic brain: each agent's state goes through the
// exported network and the highest-scoring output of each head is its action. The policy is read
// once, when the component is created; a policy that does not fit the brain fails then, by name.
#pragma once

#include <string>
#include <vector>

#include "agents/decision.h"
#include "agents/policy_network.h"

namespace tovek::game {

class PolicyDecision : public Decision {
    TOVEK_COMPONENT(PolicyDecision, Decision)

    /// An asset name ("policies/fighter.json") or a file path.
    std::string policy;

    void onCreate() override;
    /// Loads `name` now; false with the error logged and kept in `loadError()`.
    bool SetPolicy(const std::string& name);
    const PolicyNetwork& network() const { return network_; }
    const std::string& loadError() const { return loadError_; }

    std::vector<float> Decide(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward,
                              bool done, const std::vector<float>& memory) override;
    std::vector<float> MakeMemory(const std::vector<float>& state, const std::vector<Camera*>& observation,
                                  float reward, bool done, const std::vector<float>& memory) override;
    /// The heuristic back-end's path: the network writes straight into the caller's buffer.
    void DecideInto(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward, bool done,
                    const std::vector<float>& memory, std::vector<float>& action) override;
    void MakeMemoryInto(const std::vector<float>& state, const std::vector<Camera*>& observation, float reward,
                        bool done, const std::vector<float>& memory, std::vector<float>& newMemory) override;

  private:
    PolicyNetwork network_;
    std::string loadError_;
};

}  // namespace tovek::game
