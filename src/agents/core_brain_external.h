// The External back-end: the brain's decisions come from the trainer through the academy's
// communicator.
#pragma once

#include "agents/core_brain.h"

namespace tovek::game {

class Communicator;

class CoreBrainExternal : public CoreBrain {
  public:
    Brain* brain = nullptr;
    Communicator* coord = nullptr;

    void SetBrain(Brain* b) override { brain = b; }
    void InitializeCoreBrain() override;
    void DecideAction() override;
    void SendState() override;
    void ReadSettings(const nlohmann::json& settings) override;
    std::unique_ptr<CoreBrain> Clone() const override { return std::make_unique<CoreBrainExternal>(); }
};

}  // namespace tovek::game
