/*
 * Computes how strong a hit is and how its knockback fades. The constructor applies the weakening,
 * then ComputeDamageEffect scales by the victim and sets heaviness and the air decay rate. Until
 * it has run both are zero and Decay removes nothing.
 */
#include "game/fighter/impact.h"

#include <algorithm>
#include <cmath>

namespace tovek::game {

Impact::Impact(float damage_, float impactCoef_, float hitstun_, float hitstunCoef_, float attackLag_,
               float constantDuration_, float decayRate, Vec2 impactVelocity_, float damageEffectPower_,
               float weakenCoef)
    : impactCoef(impactCoef_),
      hitstunCoef(hitstunCoef_),
      constantDuration(constantDuration_),
      groundDecayRate(decayRate),
      damageEffectPower(damageEffectPower_) {
    const float w = std::clamp(weakenCoef, 0.f, 1.f);
    damage = w * damage_;
    hitstun = w * hitstun_;
    attackLag = w * attackLag_;
    impactVelocity = impactVelocity_ * w;
}

void Impact::Decay(bool grounded, float dt) {
    float& x = impactVelocity.x;
    if (x == 0.f) return;
    // In the air the loss shrinks with the square of the speed: at half the launch speed it is a
    // quarter of the launch rate.
    float rate = grounded ? heaviness * groundDecayRate * dt : x * x * aerialDecayRate * dt;
    // A knockback with no sideways part left after scaling has an unbounded air decay rate.
    if (!std::isfinite(rate)) rate = std::fabs(x);
    if (x > 0.f)
        x = std::clamp(x - rate, 0.f, x);
    else
        x = std::clamp(x + rate, x, 0.f);
}

void Impact::Grounded() {
    if (!isFirstGrounded) return;
    if (std::fabs(impactVelocity.x) < 1.f) impactVelocity.x = 0.f;
    isFirstGrounded = false;
}

void Impact::ComputeDamageEffect(float victimHeaviness, float cumulativeDamage) {
    heaviness = victimHeaviness;
    // At 100 damage f is 1 whatever the power, so an impactCoef of 2 triples the knockback before
    // heaviness divides it.
    const float f = std::pow(cumulativeDamage / 100.f, damageEffectPower);
    impactVelocity = impactVelocity * (impactCoef * f + 1.f) / heaviness;
    aerialDecayRate = groundDecayRate / (impactVelocity.x * impactVelocity.x);
    hitstun = std::clamp(hitstun * (hitstunCoef * f + 1.f), 0.f, 2.f * hitstun);
    attackLag = std::clamp(attackLag * (hitstunCoef * f + 1.f), 0.f, 3.f * attackLag);
}

void Impact::ComputeDI(float s, Vec2 t) {
    const Vec2 v = impactVelocity;
    const Vec2 p{-v.y, v.x};
    const float c = Vec2::Dot(p.Normalized(), t.Normalized());
    const Vec2 w = v + p * (c * s);
    const float wl = w.Length();
    // A zero knockback stays zero: there is no direction to bend.
    if (wl <= 0.f || !std::isfinite(wl)) return;
    // Restores the old length, so the knockback turns without gaining speed: (10, 0) with c = 1
    // and s = 0.5 points along (10, 5) but stays 10 long.
    impactVelocity = w * (v.Length() / wl);
}

}  // namespace tovek::game
