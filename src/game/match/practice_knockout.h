// The practice stage's knock-out rule until the match controller takes over: before the match
// countdown ends a fighter that leaves through the blast zone comes back on its spawn point; after
// it, the fighter is out for good, its badge shakes and darkens, and its side sends in the next one
// (the waiting badges count down; a CPU side's agent drags one in).
#pragma once

#include "engine/scene/component.h"

namespace tovek::game {

class Boundary;
class Player;

class PracticeKnockout : public Component {
    TOVEK_COMPONENT(PracticeKnockout, Component)
    Ref<Boundary> boundary;
    bool isLogEnabled = false;
    int knockOutCount = 0;
    int respawnCount = 0;

    void onStart() override;
    /// The blast zone reported one of `pc`'s colliders.
    void OnFighterLeft(Player& pc);
    void KnockOut(Player& pc);
    void SendBack(Player& pc);
};

}  // namespace tovek::game
