// Jony, the close-combat character: the standard swipes, and an attack on every release — weak after
// a short rest of the finger, hard after a long one.
#pragma once

#include "game/fighter/player.h"

namespace tovek::game {

class Jony : public Player {
    TOVEK_COMPONENT(Jony, Player)
    float longTouchThreshold = 0.2f;
    const int weak_attackAnimatorParamHash;
    const int hard_attackAnimatorParamHash;

    Jony();
    void SpecificInitPlayerHolder() override;
    void SpecificOnTouchMoved(const TouchSample& touch) override;
    void SpecificOnTouchEnded(const TouchSample& touch) override;
    const char* CharacterName() const override { return "Jony"; }
    bool IsSmashReady() const override;
};

}  // namespace tovek::game
