// The key-table back-end: actions from the keys held down, for trying an environment by hand.
#pragma once

#include <vector>

#include "agents/core_brain.h"
#include "engine/input/input.h"

namespace tovek::game {

struct DiscretePlayerAction {
    Key key = Key::Unknown;
    int32_t value = 0;
};

struct ContinuousPlayerAction {
    Key key = Key::Unknown;
    int32_t index = 0;
    float value = 0.f;
};

class CoreBrainPlayer : public CoreBrain {
  public:
    std::vector<ContinuousPlayerAction> continuousPlayerActions;
    std::vector<DiscretePlayerAction> discretePlayerActions;
    int32_t defaultAction = -1;
    Brain* brain = nullptr;

    void SetBrain(Brain* b) override { brain = b; }
    void InitializeCoreBrain() override {}
    void DecideAction() override;
    void SendState() override {}
    void ReadSettings(const nlohmann::json& settings) override;
    std::unique_ptr<CoreBrain> Clone() const override;

  private:
    /// The action every agent gets, reused from step to step.
    std::vector<float> action_;
};

/// A key by its name ("A", "7", "Space", "Left", "F1", ...); false for an unknown name.
bool ParseKeyName(const std::string& name, Key& out);

}  // namespace tovek::game
