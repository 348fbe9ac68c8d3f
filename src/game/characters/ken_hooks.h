// Ken's animation-state hooks: the sideways shift when a posture ends at a collider offset other than
// the next posture's, and the fading of the gliding special's motion from one entry to the next.
#pragma once

#include "engine/anim/state_hook.h"
#include "engine/scene/ref.h"
#include "game/characters/ken.h"

namespace tovek::game {

class KenTransfromFixBehavior : public StateHook {
    TOVEK_STATE_HOOK(KenTransfromFixBehavior, StateHook)
    /// The horizontal collider offset at which the posture's animation ends.
    float lastFrameColliderOffsetXX = 0.f;
    KenPosture endKenPosture = KenPosture::Open;
    float defaultOpenColliderOffsetXX = -0.01f;
    float defaultCloseColliderOffsetXX = 0.1f;
    const int hitstunAnimatorParamHash;

    KenTransfromFixBehavior();
    /// How far the object moves, facing right with scale 1; 0 for a posture outside the enum.
    float Shift() const;
    void onAnimStateExit(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
};

class DecayAnimationMoveVectorBehavior : public StateHook {
    TOVEK_STATE_HOOK(DecayAnimationMoveVectorBehavior, StateHook)
    Ref<Ken> ken;
    float decayMultiplier = 0.5f;

    void onAnimStateEnter(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
};

}  // namespace tovek::game
