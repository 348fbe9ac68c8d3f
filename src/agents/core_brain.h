// The interface of a brain's back-ends: the object that turns the brain's agents' states into
// actions. Back-ends are plain objects owned by their brain; their settings come from the scene.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace tovek::game {

class Brain;

class CoreBrain {
  public:
    virtual ~CoreBrain() = default;
    virtual void SetBrain(Brain* b) = 0;
    virtual void InitializeCoreBrain() = 0;
    virtual void DecideAction() = 0;
    virtual void SendState() = 0;
    /// Draws the settings in an editing tool; nothing at run time.
    virtual void OnInspector() {}

    /// Reads the back-end's settings from its entry in the brain's "CoreBrains"; throws
    /// std::runtime_error naming the bad setting.
    virtual void ReadSettings(const nlohmann::json& settings) = 0;
    /// A copy with the same settings, bound to no brain.
    virtual std::unique_ptr<CoreBrain> Clone() const = 0;
};

}  // namespace tovek::game
