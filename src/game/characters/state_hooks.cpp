/*
 * Lets animation states act on the fighter as they start, run and end: the hooks write movement
 * and attack flags, scale velocity, clear the guard parameter and drive a sound source. Hooks that
 * need the Player find it on the animator's object and keep a reference for later calls. Values
 * carried between calls, such as the squat's start time, live in the hook, so entry must come
 * before update.
 */
#include "game/characters/state_hooks.h"

#include "engine/anim/animator.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/common/my_utils.h"
#include "game/fighter/player.h"

namespace tovek::game {

// A failed lookup leaves the cache empty, so the next call tries again. The result can be null,
// and callers that use it must test it.
Player* CachedPlayer(Ref<Player>& cache, Animator& animator) {
    if (!cache) cache = animator.object().GetComponent<Player>();
    return cache.Get();
}

// ---- JumpSquatBehaviour ---------------------------------------------------------------------------

TOVEK_DEFINE_STATE_HOOK(JumpSquatBehaviour, "JumpSquatBehaviour") {}

void JumpSquatBehaviour::onAnimStateEnter(Animator& animator, const AnimStateInfo& info, int) {
    if (!playerController) {
        // At state speed 1 the squat lasts 0.05 seconds, at speed 2 it lasts 0.025.
        CachedPlayer(playerController, animator);
        // The squat's length is fixed by the state's speed at its first entry.
        squatDuartion = 0.05f / info.speed;
    }
    startTime = animator.world().clock().Now();
}

void JumpSquatBehaviour::onAnimStateUpdate(Animator& animator, const AnimStateInfo&, int) {
    Player* pc = playerController.Get();
    // The flag is set again on each update past the limit, and this hook does not clear it.
    if (pc && animator.world().clock().Now() - startTime > squatDuartion) pc->isJumpingFromSquat = true;
}

// ---- VelocityCancelBehavior -----------------------------------------------------------------------

TOVEK_DEFINE_STATE_HOOK(VelocityCancelBehavior, "VelocityCancelBehavior") {
    fields.Field("scaleVelocity", &VelocityCancelBehavior::scaleVelocity)
        .Field("cancelFastFall", &VelocityCancelBehavior::cancelFastFall);
}

void VelocityCancelBehavior::onAnimStateEnter(Animator& animator, const AnimStateInfo&, int) {
    Player* pc = CachedPlayer(player, animator);
    if (!pc) return;
    // The axes scale separately: a factor of (0, 1) turns a velocity of (6, -4) into (0, -4),
    // stopping the run but keeping the fall.
    pc->velocity = {pc->velocity.x * scaleVelocity.x, pc->velocity.y * scaleVelocity.y};
    if (cancelFastFall) pc->hasFastFallen = false;
}

// ---- SwitchGuard -----------------------------------------------------------------------------------

TOVEK_DEFINE_STATE_HOOK(SwitchGuard, "SwitchGuard") {}

void SwitchGuard::onAnimStateExit(Animator& animator, const AnimStateInfo&, int) {
    // Looked up once: a missing parameter is reported that one time and then addresses nothing.
    if (!guardParamHash) guardParamHash = MyUtils::HashAnimatorParam(animator, "guard");
    if (*guardParamHash != 0) animator.SetBool(*guardParamHash, false);
}

// ---- SwitchIsAttacking -----------------------------------------------------------------------------

TOVEK_DEFINE_STATE_HOOK(SwitchIsAttacking, "SwitchIsAttacking") {
    fields.Field("switchOnEnter", &SwitchIsAttacking::switchOnEnter)
        .Field("isAttackingOnEnter", &SwitchIsAttacking::isAttackingOnEnter)
        .Field("toOverlapStallOnEnter", &SwitchIsAttacking::toOverlapStallOnEnter)
        .Field("swithcOnExit", &SwitchIsAttacking::swithcOnExit)
        .Field("isAttackingOnExit", &SwitchIsAttacking::isAttackingOnExit)
        .Field("toOverlapStallOnExit", &SwitchIsAttacking::toOverlapStallOnExit);
}

void SwitchIsAttacking::onAnimStateEnter(Animator& animator, const AnimStateInfo&, int) {
    if (!switchOnEnter) return;
    if (Player* pc = CachedPlayer(playerController, animator)) {
        // Both flags are assigned, not toggled, so entering the state twice in a row gives the
        // same result as entering once.
        pc->SetIsAttacking(isAttackingOnEnter);
        pc->toOverlapStall = toOverlapStallOnEnter;
    }
}

void SwitchIsAttacking::onAnimStateExit(Animator& animator, const AnimStateInfo&, int) {
    if (!swithcOnExit) return;
    if (Player* pc = CachedPlayer(playerController, animator)) {
        pc->SetIsAttacking(isAttackingOnExit);
        pc->toOverlapStall = toOverlapStallOnExit;
    }
}

// ---- AudioPlayBehavior -----------------------------------------------------------------------------

TOVEK_DEFINE_STATE_HOOK(AudioPlayBehavior, "AudioPlayBehavior") {
    fields.Field("audioStartTime", &AudioPlayBehavior::audioStartTime)
        .Field("audioClip", &AudioPlayBehavior::audioClip)
        .Field("stopOnExit", &AudioPlayBehavior::stopOnExit)
        .Field("pitch", &AudioPlayBehavior::pitch);
}

void AudioPlayBehavior::onAnimStateEnter(Animator& animator, const AnimStateInfo&, int) {
    if (!audioSource) {
        // Tried again at every entry until a source is found.
        player = animator.object().GetComponent<Player>();
        audioSource = animator.object().GetComponent<AudioSource>();
        if (!audioSource) {
            Log::Error("audioSource == null", &animator.object());
            return;
        }
    }
    // The source belongs to the object, so something else may have changed it since the last
    // entry; clip, start time and pitch are therefore all written again before Play. The random
    // factor varies the pitch by up to 5 percent either way, so a pitch of 2 plays between 1.9 and
    // 2.1.
    audioSource->clip = audioClip;
    audioSource->time = audioStartTime;
    audioSource->pitch = pitch * Random::CosmeticRange(0.95f, 1.05f);
    audioSource->Play();
}

void AudioPlayBehavior::onAnimStateUpdate(Animator&, const AnimStateInfo&, int) {
    // The volume follows the player's coefficient while the state runs; without a Player it is
    // left as it was.
    if (audioSource && player) audioSource->volume = player->hitboxAudioCoef;
}

void AudioPlayBehavior::onAnimStateExit(Animator&, const AnimStateInfo&, int) {
    // With stopOnExit off, the clip may play on after the state has ended.
    if (stopOnExit && audioSource) audioSource->Stop();
}

}  // namespace tovek::game
