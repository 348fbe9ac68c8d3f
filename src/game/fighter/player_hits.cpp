// The hits a fighter takes and deals: damage, knockback scaling, and the lag routines.
#include "engine/anim/animator.h"
#include "engine/scene/world.h"
#include "game/common/my_utils.h"
#include "game/fighter/player.h"

namespace tovek::game {

// Runs the whole reaction to a hit: damage is counted and scaled, the attacker freezes, then this
// fighter goes through hit lag and, from there, hitstun.
void Player::TakeHit(const Impact& impact, Player* takeHitPc) {
    if (animator) animator->SetBool(hitstunAnimatorParamHash, true);
    hasTakenHit = true;
    horizontalAccel = 0.f;
    currentGravityModifier = originalGravityModifier;
    // Scaling works on the fighter's own copy, so the caller's impact stays as it was. The total
    // already includes this hit: at 30, a hit of 10 is scaled with 40.
    currentImpact_ = impact;
    cumulativeDamage += impact.damage;
    currentImpact_.ComputeDamageEffect(heaviness, cumulativeDamage);
    for (auto& fn : onHitTaken) fn(currentImpact_);
    if (takeHitPc && currentImpact_.attackLag > 0.f) takeHitPc->CallAttackLag(currentImpact_.attackLag);
    velocity = {};
    CallHitLag(takeHitPc);
    if (mainCollider) {
        const Vec2 o = mainCollider->offset;
        const Vec3 scale = object().local.scale;
        // Collider shift from its default, in scaled units: offset 0.5, default 0.2 and scale 2
        // give 0.6.
        residualMainColliderOffset = {scale.x * (o.x - defaultMainColliderOffset.x),
                                      scale.y * (o.y - defaultMainColliderOffset.y)};
    }
    // A fighter with no double jump left gets one back; a count of 1 or 2 stays.
    if (numPossibleDoubleJump_ == 0) numPossibleDoubleJump_ = 1;
}

void Player::AnnounceKnockOut() {
    for (auto& fn : onKnockedOut) fn();
}

void Player::CallHitLag(Player* takeHitPc) {
    // An old hitstun left running could end during the new lag and give movement back too early.
    StopSequence(currentHitStunSequence);
    StopSequence(currentHitLagSequence);
    currentHitLagSequence = StartSequence(HitLagCancelableSequence(Ref<Player>(takeHitPc)));
}

TimedSequence Player::HitLagCancelableSequence(Ref<Player> takeHitPc) {
    canMove_ = false;
    duringHitLag_ = true;
    co_await MyUtils::WaitForSecondsFixed(currentImpact_.attackLag);
    duringHitLag_ = false;
    // Computed after the wait, so touch movement during the lag still counts.
    currentImpact_.ComputeDI(DIsensitivity, lastTouchDeltaPosition);
    velocity.y = currentImpact_.impactVelocity.y;
    currentImpact_.startTime = Now();
    lastHitPc = takeHitPc.Get();
    CallHitStun();
}

void Player::CallHitStun() {
    StopSequence(currentHitStunSequence);
    currentHitStunSequence = StartSequence(HitStunCancelableSequence());
}

TimedSequence Player::HitStunCancelableSequence() {
    canMove_ = false;
    co_await MyUtils::WaitForSecondsFixed(currentImpact_.hitstun);
    // Movement, blocked since the lag began, returns only here.
    canMove_ = true;
    if (animator) animator->SetBool(hitstunAnimatorParamHash, false);
}

void Player::CallAttackLag(float duration) {
    // The playback speed is saved once per fighter, before its first ever attack lag, so a paused
    // (zero) speed is never taken for the real one.
    if (everAttackLagged_) {
        // A new lag replaces the old one: 0.3 s started 0.1 s into another ends at 0.4 s.
        StopSequence(currentAttackLagSequence);
    } else {
        originalSpeed = animator ? animator->speed : 1.f;
        everAttackLagged_ = true;
    }
    currentAttackLagSequence = StartSequence(AttackLagCancelableSequence(duration, originalSpeed));
}

TimedSequence Player::AttackLagCancelableSequence(float duration, float speed) {
    if (animator) animator->speed = 0.f;
    duringAttackLag_ = true;
    co_await MyUtils::WaitForSecondsFixed(duration);
    if (animator) animator->speed = speed;
    duringAttackLag_ = false;
}

}  // namespace tovek::game
