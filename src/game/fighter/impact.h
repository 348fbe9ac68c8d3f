// One received hit: damage, knockback, hit-stun and lag, and how the knockback decays.
#pragma once

#include "engine/core/math.h"

namespace tovek::game {

struct Impact {
    float damage = 0.f;
    float impactCoef = 0.f;
    float hitstun = 0.f;
    float hitstunCoef = 0.f;
    float attackLag = 0.f;
    Vec2 impactVelocity{};
    float constantDuration = 0.f;
    float groundDecayRate = 0.f;
    float startTime = 0.f;
    bool isFirstGrounded = true;
    float heaviness = 0.f;
    float aerialDecayRate = 0.f;
    float damageEffectPower = 0.f;

    /// The neutral impact: gravity and no knockback.
    Impact() = default;
    /// The hit constructor: `weakenCoef` (clamped to 0..1) scales damage, hit-stun, lag and knockback.
    Impact(float damage, float impactCoef, float hitstun, float hitstunCoef, float attackLag, float constantDuration,
           float decayRate, Vec2 impactVelocity, float damageEffectPower, float weakenCoef);

    bool IsConst(float now) const { return now - startTime < constantDuration; }
    void Decay(bool grounded, float deltaTime);
    /// First landing after the hit: a slow sideways knockback is cut.
    void Grounded();
    void Jump() { impactVelocity.x *= 0.5f; }

    /// Scales the hit by the victim's heaviness and accumulated damage (this hit included).
    void ComputeDamageEffect(float victimHeaviness, float cumulativeDamage);
    /// Bends the knockback towards the sideways part of the victim's last finger movement.
    void ComputeDI(float DIsensitivity, Vec2 lastTouchDeltaPosition);
};

}  // namespace tovek::game
