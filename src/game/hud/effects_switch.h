// One switch for everything drawn only to sell the game (sparks, dust, markers, cues, side
// colours): `--no-effects` turns it off, and a run's trace must not change when it does. Each
// game's context holds its own.
#pragma once

#include "engine/core/game_context.h"
#include "engine/scene/world.h"

namespace tovek::game {

struct Effects {
    static bool enabled() { return Switch().on; }
    static void SetEnabled(bool on) { Switch().on = on; }
    /// Whether the frame-by-frame work behind the effects runs in `world`: they are on and somebody
    /// will see a picture of it (a headless run without one spends nothing on its looks).
    static bool Running(const World& world) { return Switch().on && world.presented(); }

  private:
    struct State {
        bool on = true;
    };
    static State& Switch() { return GameContext::Current().Get<State>(); }
};

}  // namespace tovek::game
