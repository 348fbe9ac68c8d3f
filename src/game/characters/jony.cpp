/*
 * Maps Jony's touches to moves: swipes take the standard path, and a release first settles the
 * facing, then plays the hard or weak attack by how long the finger rested. The same threshold
 * drives the smash-ready query.
 */
#include "game/characters/jony.h"

#include "engine/core/hash.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Jony, "Jony") {
    fields.Field("longTouchThreshold", &Jony::longTouchThreshold);
}

Jony::Jony()
    : weak_attackAnimatorParamHash(NameHash("weak_attack")), hard_attackAnimatorParamHash(NameHash("hard_attack")) {}

void Jony::SpecificInitPlayerHolder() {
    playerHolder->jonyGo = &object();
    playerHolder->jonyPc = this;
    playerHolder->Register(*this);
    isStarter = playerHolder->IsStarter();
}

void Jony::SpecificOnTouchMoved(const TouchSample& touch) {
    ProcessStandardTouchMoved(touch);
}

void Jony::SpecificOnTouchEnded(const TouchSample& touch) {
    FilpOnEnd(lastTouchDeltaPosition.x + touch.deltaPosition.x);
    CallPAPSequence(HasRestedFor(longTouchThreshold) ? hard_attackAnimatorParamHash : weak_attackAnimatorParamHash);
}

// True only while the finger is down and he can move: with threshold 0.2, a rest begun at 3.0 is
// ready at 3.25, not at 3.1.
bool Jony::IsSmashReady() const {
    return isTouched() && canMove() && world().clock().Now() - touchStillStartTime >= longTouchThreshold;
}

}  // namespace tovek::game
