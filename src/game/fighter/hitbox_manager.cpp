/*
 * Turns a trigger contact into a hit on another fighter. The tuned direction and strength become
 * one velocity at creation, and each accepted contact packs the tuning into a fresh Impact, which
 * the victim's TakeHit receives together with the attacker. Repeated colliders, untagged objects,
 * the referee's rules and the attacker's own side filter contacts before that.
 */
#include "game/fighter/hitbox_manager.h"

#include <algorithm>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/random.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/fields.h"
#include "game/fighter/fight_referee.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(HitboxManager, "HitboxManager") {
    fields.Field("damage", &HitboxManager::damage)
        .Field("impactDirection", &HitboxManager::impactDirection)
        .Field("impactMagnitude", &HitboxManager::impactMagnitude)
        .Field("impactCoef", &HitboxManager::impactCoef)
        .Field("damageEffectPower", &HitboxManager::damageEffectPower)
        .Field("hitstun", &HitboxManager::hitstun)
        .Field("hitstunCoef", &HitboxManager::hitstunCoef)
        .Field("attackLag", &HitboxManager::attackLag)
        .Field("constantDuration", &HitboxManager::constantDuration)
        .Field("weakenCoef", &HitboxManager::weakenCoef)
        .Field("doFlip", &HitboxManager::doFlip)
        .Field("audioClip", &HitboxManager::audioClip)
        .Field("audioPitch", &HitboxManager::audioPitch)
        .Field("audioVolume", &HitboxManager::audioVolume);
}

void HitboxManager::onCreate() {
    // Only the angle of impactDirection counts: (3, 4) with magnitude 10 gives (6, 8).
    impactVelocity = impactDirection.Normalized() * impactMagnitude;
    if (Object* parent = object().parent()) {
        myPlayerController = parent->GetComponent<Player>();
        audioSource = parent->GetComponent<AudioSource>();
    }
}

void HitboxManager::onTriggerEnter(Collider2D& other) {
    const int32_t id = other.GetInstanceID();
    if (std::find(colliderIdList.begin(), colliderIdList.end(), id) != colliderIdList.end()) return;
    if (other.object().tag != "Player") return;
    const FightReferee* referee = FightReferee::Current();
    if (!referee || !referee->HitsCount()) return;
    if (!referee->OwnSideHits() && myPlayerController && myPlayerController->playerHolder) {
        // The fighters of the attacker's own holder. An attacker that is gone or has no holder
        // skips this check, so its hit still counts.
        const auto& own = myPlayerController->playerHolder->goList;
        if (std::any_of(own.begin(), own.end(), [&](const Ref<Object>& go) { return go.Get() == &other.object(); }))
            return;
    }
    // Recorded only after the filters above, so a contact they refuse can still land on a later
    // enter.
    colliderIdList.push_back(id);
    Player* victim = other.object().GetComponent<Player>();
    if (!victim || !victim->isUsingLocalPysics()) return;
    Vec2 v = impactVelocity;
    // The tuning assumes a fighter facing right. The flip works on a copy, so impactVelocity stays
    // valid for the next victim.
    if (doFlip && object().parent() && object().parent()->yaw() != 0.f) v.x = -v.x;
    if (audioClip && audioSource) {
        audioSource->PlayOneShot(audioClip);
        audioSource->pitch = audioPitch * Random::CosmeticRange(0.95f, 1.05f);
        audioSource->volume = audioVolume;
    }
    const Impact impact(damage, impactCoef, hitstun, hitstunCoef, attackLag, constantDuration, decayRate, v,
                        damageEffectPower, weakenCoef);
    victim->TakeHit(impact, myPlayerController);
}

}  // namespace tovek::game
