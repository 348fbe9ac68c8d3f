// Ken, the character of postures and directional specials: outside its postures it runs, jumps and
// fast-falls with the standard swipes; in an "open" or "close" posture a swipe picks one of four
// specials by its dominant direction, seen from Ken's facing. Every release asks for the weak attack,
// which enters the open posture.
#pragma once

#include <cstdint>

#include "game/fighter/player.h"

namespace tovek::game {

/// The posture a posture state ends in.
enum class KenPosture : int32_t { Open = 0, Close = 1 };

class Ken : public Player {
    TOVEK_COMPONENT(Ken, Player)
    const int weak_attackAnimatorParamHash;
    const int forwardAnimatorParamHash;
    const int upAnimatorParamHash;
    const int backAnimatorParamHash;
    const int downAnimatorParamHash;
    const int openAnimatorTagHash;
    const int closeAnimatorTagHash;
    const int dolphinAnimatorTagHash;
    /// Pixels a swipe component must exceed to pick a special.
    float touchThresholdMC = 20.f;
    /// Applied each physics step to the animation-driven motion of "dolphin" states; lowered by
    /// DecayAnimationMoveVectorBehavior on each entry, back to 1 on landing.
    float dolphinDecay = 1.f;

    Ken();
    void SpecificInitPlayerHolder() override;
    void SpecificAnimationDecay() override;
    void SpecificOnTouchMoved(const TouchSample& touch) override;
    void SpecificOnTouchEnded(const TouchSample& touch) override;
    const char* CharacterName() const override { return "Ken"; }

    /// The special one swipe sample picks while Ken holds a posture.
    void MarvelousCombination(const TouchSample& touch);

  private:
    int CurrentTagHash() const;
};

}  // namespace tovek::game
