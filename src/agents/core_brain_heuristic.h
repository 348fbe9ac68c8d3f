// The heuristic back-end: a `Decision` component on the brain's object decides every agent.
#pragma once

#include <vector>

#include "agents/core_brain.h"
#include "engine/scene/ref.h"

namespace tovek::game {

class Decision;

class CoreBrainHeuristic : public CoreBrain {
  public:
    Brain* brain = nullptr;
    Ref<Decision> decision;

    void SetBrain(Brain* b) override { brain = b; }
    void InitializeCoreBrain() override;
    void DecideAction() override;
    void SendState() override {}
    void ReadSettings(const nlohmann::json& settings) override;
    std::unique_ptr<CoreBrain> Clone() const override;

  private:
    /// Per agent, in the brain's registration order; reused so a warm decision allocates nothing.
    std::vector<std::vector<float>> actions_;
    std::vector<std::vector<float>> memories_;
    bool warnedAction_ = false;
    bool warnedMemory_ = false;
};

}  // namespace tovek::game
