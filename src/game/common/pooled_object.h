// Deactivates its object a fixed time after each activation: a safety net for short-lived objects
// (arrows) that something else normally ends sooner.
#pragma once

#include "engine/scene/component.h"

namespace tovek::game {

class PooledObject : public Component {
    TOVEK_COMPONENT(PooledObject, Component)
    /// Game-time seconds from activation to self-deactivation.
    float activeDuration = 2.f;

    void onEnable() override;
    void onDisable() override;
    void DisableMyself();
};

}  // namespace tovek::game
