// Hooks on the fighters' animation states that turn a state's life into the fighter's flags,
// velocity and sound.
#pragma once

#include <optional>

#include "engine/anim/state_hook.h"
#include "engine/core/math.h"
#include "engine/scene/ref.h"

namespace tovek::game {

// Each hook overrides just the state callbacks it needs: the jump squat works on enter and update,
// the velocity hook on enter, the guard hook on exit, the attack hook on both ends and the audio
// hook on all three. They share no state with one another. Those that need the fighter hold their
// own Ref<Player>, the kind of cache that CachedPlayer fills.
class Player;

/// Finds the fighter on the animator's object once and keeps it.
Player* CachedPlayer(Ref<Player>& cache, Animator& animator);

class JumpSquatBehaviour : public StateHook {
    TOVEK_STATE_HOOK(JumpSquatBehaviour, StateHook)
    float squatDuartion = 0.f;
    Ref<Player> playerController;
    float startTime = 0.f;

    void onAnimStateEnter(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
    void onAnimStateUpdate(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
};

class VelocityCancelBehavior : public StateHook {
    TOVEK_STATE_HOOK(VelocityCancelBehavior, StateHook)
    Ref<Player> player;
    // One factor per axis; the default of 1 on both is the neutral scale.
    Vec2 scaleVelocity{1.f, 1.f};
    bool cancelFastFall = true;

    void onAnimStateEnter(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
};

// The hash is optional so that "not looked up yet" stays distinct from 0, which
// MyUtils::HashAnimatorParam returns for a missing parameter.
class SwitchGuard : public StateHook {
    TOVEK_STATE_HOOK(SwitchGuard, StateHook)
    std::optional<int> guardParamHash;

    void onAnimStateExit(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
};

class SwitchIsAttacking : public StateHook {
    TOVEK_STATE_HOOK(SwitchIsAttacking, StateHook)
    Ref<Player> playerController;
    // Enter and exit each have their own switch and pair of values; the defaults are true on the
    // way in and false on the way out.
    bool switchOnEnter = true;
    bool isAttackingOnEnter = true;
    bool toOverlapStallOnEnter = true;
    bool swithcOnExit = true;
    bool isAttackingOnExit = false;
    bool toOverlapStallOnExit = false;

    void onAnimStateEnter(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
    void onAnimStateExit(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
};

}  // namespace tovek::game

namespace tovek {
class AudioClip;
class AudioSource;
}  // namespace tovek

namespace tovek::game {

class AudioPlayBehavior : public StateHook {
    TOVEK_STATE_HOOK(AudioPlayBehavior, StateHook)
    float audioStartTime = 0.f;
    // Plain pointers, unlike the Ref to the fighter: this class declares no destructor and frees
    // neither of them.
    AudioSource* audioSource = nullptr;
    const AudioClip* audioClip = nullptr;
    bool stopOnExit = false;
    Ref<Player> player;
    float pitch = 1.f;

    void onAnimStateEnter(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
    void onAnimStateUpdate(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
    void onAnimStateExit(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
};

}  // namespace tovek::game
