// Practice rules: a fighter that leaves through the blast zone comes back on its port's spawn point
// with its damage reset, so one can train a move again and again; anything else that leaves (a
// stray arrow) is deactivated.
#pragma once

#include "engine/scene/component.h"

namespace tovek::game {

class Boundary;
class Player;

class SandboxRules : public Component {
    TOVEK_COMPONENT(SandboxRules, Component)
    Ref<Boundary> boundary;
    bool isLogEnabled = false;
    /// How many fighters have been sent back so far.
    int respawnCount = 0;

    void onStart() override;
    void Respawn(Player& pc);
};

}  // namespace tovek::game
