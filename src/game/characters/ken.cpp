/*
 * Routes Ken's touches by the tag of his current animation. In an open or close state a swipe
 * picks one of four directional combo moves; in any other state it takes the standard path. A
 * release plays the weak attack in either case, and the dolphin state damps his animation
 * movement.
 */
#include "game/characters/ken.h"

#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/hash.h"
#include "engine/scene/fields.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Ken, "Ken") {
    fields.Field("touchThresholdMC", &Ken::touchThresholdMC).Field("dolphinDecay", &Ken::dolphinDecay);
}

Ken::Ken()
    : weak_attackAnimatorParamHash(NameHash("weak_attack")),
      forwardAnimatorParamHash(NameHash("forward")),
      upAnimatorParamHash(NameHash("up")),
      backAnimatorParamHash(NameHash("back")),
      downAnimatorParamHash(NameHash("down")),
      openAnimatorTagHash(NameHash("open")),
      closeAnimatorTagHash(NameHash("close")),
      dolphinAnimatorTagHash(NameHash("dolphin")) {}

int Ken::CurrentTagHash() const {
    // Without an animator the tag reads as 0, a value that stands for no state here.
    return animator ? animator->CurrentStateInfo(0).tagHash : 0;
}

void Ken::SpecificInitPlayerHolder() {
    playerHolder->kenGo = &object();
    playerHolder->kenPc = this;
    playerHolder->Register(*this);
    isStarter = playerHolder->IsStarter();
}

void Ken::SpecificAnimationDecay() {
    // The factor compounds with each call: at 0.5, two calls leave a quarter of the movement.
    if (CurrentTagHash() == dolphinAnimatorTagHash) animationMoveVector = animationMoveVector * dolphinDecay;
}

void Ken::SpecificOnTouchMoved(const TouchSample& touch) {
    const int tag = CurrentTagHash();
    if (tag == openAnimatorTagHash || tag == closeAnimatorTagHash)
        MarvelousCombination(touch);
    else
        ProcessStandardTouchMoved(touch);
}

void Ken::MarvelousCombination(const TouchSample& touch) {
    // Mirrors x so that positive means forward: facing left, a swipe of -30 becomes +30.
    const float s = IsLookingRignt() ? 1.f : -1.f;
    const Vec2 v{s * touch.deltaPosition.x, touch.deltaPosition.y};
    const float t = touchThresholdMC;
    // The larger axis decides alone, and a tie counts as horizontal. With threshold 10, (12, 5)
    // plays forward and (12, -15) down; a swipe of exactly 10 plays nothing.
    if (std::fabs(v.x) >= std::fabs(v.y)) {
        if (v.x > t)
            CallPAPSequence(forwardAnimatorParamHash);
        else if (v.x < -t)
            CallPAPSequence(backAnimatorParamHash);
    } else {
        if (v.y > t)
            CallPAPSequence(upAnimatorParamHash);
        else if (v.y < -t)
            CallPAPSequence(downAnimatorParamHash);
    }
}

void Ken::SpecificOnTouchEnded(const TouchSample& touch) {
    FilpOnEnd(lastTouchDeltaPosition.x + touch.deltaPosition.x);
    CallPAPSequence(weak_attackAnimatorParamHash);
}

}  // namespace tovek::game
