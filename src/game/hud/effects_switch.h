// One switch for everything drawn only to sell the game (sparks, dust, markers, cues, side
// colours): `--no-effects` turns it off, and a run's trace must not change when it does. It is the
// game's setting (GameSettings::effects), so each game's context holds its own.
#pragma once

#include "engine/scene/world.h"
#include "game/common/game_settings.h"

namespace tovek::game {

struct Effects {
    static bool enabled() { return GameSettings::Current().effects; }
    /// Whether the frame-by-frame work behind the effects runs in `world`: they are on and somebody
    /// will see a picture of it (a headless run without one spends nothing on its looks).
    static bool Running(const World& world) { return enabled() && world.presented(); }
};

}  // namespace tovek::game
