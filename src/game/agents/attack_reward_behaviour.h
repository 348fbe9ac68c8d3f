// Hooks on the fighters' attack states: each time such a state is entered by a fighter whose side
// has a learning agent, that agent earns a small reward. A human's fighter has no agent and earns
// nothing.
#pragma once

#include "engine/anim/state_hook.h"
#include "engine/scene/ref.h"

namespace tovek::game {

class AgentsController;

class AttackRewardBehaviour : public StateHook {
    TOVEK_STATE_HOOK(AttackRewardBehaviour, StateHook)
    Ref<AgentsController> agent;

    void onAnimStateEnter(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
    virtual void SpecificReward() {}
};

/// Jony's jab: +0.02.
class YankyJabBehaviour : public AttackRewardBehaviour {
    TOVEK_STATE_HOOK(YankyJabBehaviour, AttackRewardBehaviour)
    void SpecificReward() override;
};

/// Jony's smash: +0.05.
class YankySmashBehaviour : public AttackRewardBehaviour {
    TOVEK_STATE_HOOK(YankySmashBehaviour, AttackRewardBehaviour)
    void SpecificReward() override;
};

/// Kross drawing the bow: +0.02.
class ArrowDrawBehaviour : public AttackRewardBehaviour {
    TOVEK_STATE_HOOK(ArrowDrawBehaviour, AttackRewardBehaviour)
    void SpecificReward() override;
};

}  // namespace tovek::game
