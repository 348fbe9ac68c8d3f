// An attack's hitbox: a trigger collider on a child of the attacking fighter. When it touches another
// fighter it builds an Impact from its tuning and hands it to the victim.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {
class AudioClip;
class AudioSource;
}  // namespace tovek

namespace tovek::game {

class Player;

class HitboxManager : public Component {
    TOVEK_COMPONENT(HitboxManager, Component)
    float damage = 0.f;
    Vec2 impactDirection{};
    float impactMagnitude = 0.f;
    float impactCoef = 0.f;
    float damageEffectPower = 0.f;
    float hitstun = 0.f;
    float hitstunCoef = 0.f;
    float attackLag = 0.f;
    float constantDuration = 0.f;
    float weakenCoef = 1.f;
    float decayRate = 25.f;
    bool doFlip = true;
    Vec2 impactVelocity{};
    /// Colliders already hit since the hitbox was last enabled.
    std::vector<int32_t> colliderIdList;
    /// The attacker; a shooter may go before its arrows do, so this reads empty then.
    Ref<Player> myPlayerController;
    const AudioClip* audioClip = nullptr;
    AudioSource* audioSource = nullptr;
    float audioPitch = 1.f;
    float audioVolume = 1.f;

    HitboxManager() { colliderIdList.reserve(16); }
    void onCreate() override;
    void onTriggerEnter(Collider2D& other) override;
    void onDisable() override { colliderIdList.clear(); }
};

}  // namespace tovek::game
