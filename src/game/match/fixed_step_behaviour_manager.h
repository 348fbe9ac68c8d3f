// The step relay: ties the CPU's behaviour trees to the physics step, so that they decide at the rate
// at which touches are processed and fighters move, however many steps a frame holds.
#pragma once

#include "engine/scene/component.h"

namespace tovek::game {

class FixedStepBehaviourManager : public Component {
    TOVEK_COMPONENT(FixedStepBehaviourManager, Component)

    /// Ticks every enabled tree of the world once (a second relay in the same step does nothing).
    void onFixedStep() override;
};

}  // namespace tovek::game
