// The settings of an embedded trained model. No brain type selects this back-end and it decides
// nothing: it only keeps the settings a scene gives it, so that they survive a round trip.
#pragma once

#include <string>
#include <vector>

#include "agents/core_brain.h"

namespace tovek::game {

enum class tensorType { Integer = 0, FloatingPoint = 1 };

struct TensorFlowAgentPlaceholder {
    std::string name;
    tensorType valueType = tensorType::FloatingPoint;
    float minValue = 0.f;
    float maxValue = 0.f;
};

class CoreBrainInternal : public CoreBrain {
  public:
    std::vector<uint8_t> graphModel;
    std::string graphScope;
    std::vector<TensorFlowAgentPlaceholder> graphPlaceholders;
    std::string BatchSizePlaceholderName = "batch_size";
    std::string StatePlaceholderName = "state";
    std::string RecurrentInPlaceholderName = "recurrent_in";
    std::string RecurrentOutPlaceholderName = "recurrent_out";
    std::vector<std::string> ObservationPlaceholderName;
    std::string ActionPlaceholderName = "action";
    std::string DonePlaceholderName = "done";
    Brain* brain = nullptr;

    void SetBrain(Brain* b) override { brain = b; }
    void InitializeCoreBrain() override {}
    void DecideAction() override {}
    void SendState() override {}
    void ReadSettings(const nlohmann::json& settings) override;
    std::unique_ptr<CoreBrain> Clone() const override;
};

}  // namespace tovek::game
