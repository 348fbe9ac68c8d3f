// One switch for everything drawn only to sell the game (sparks, dust, markers, cues, side
// colours): `--no-effects` turns it off, and a run's trace must not change when it does. Each
// game's context holds its own.
#pragma once

#include "engine/core/game_context.h"

namespace tovek::game {

struct Effects {
    static bool enabled() { return Switch().on; }
    static void SetEnabled(bool on) { Switch().on = on; }

private:
    struct State {
        bool on = true;
    };
    static State& Switch() { return GameContext::Current().Get<State>(); }
};

}  // namespace tovek::game
