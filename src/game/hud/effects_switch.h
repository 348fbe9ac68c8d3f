// One switch for everything drawn only to sell the game (sparks, dust, markers, cues, side
// colours): `--no-effects` turns it off, and a run's trace must not change when it does.
#pragma once

#include "engine/scene/world.h"

namespace tovek::game {

struct Effects {
    static bool enabled() { return enabled_; }
    static void SetEnabled(bool on) { enabled_ = on; }
    /// Whether the frame-by-frame work behind the effects runs in `world`: they are on and somebody
    /// will see a picture of it (a headless run without one spends nothing on its looks).
    static bool Running(const World& world) { return enabled_ && world.presented(); }

private:
    static inline bool enabled_ = true;
};

}  // namespace tovek::game
