// One switch for everything drawn only to sell the game (sparks, dust, markers, cues, side
// colours): `--no-effects` turns it off, and a run's trace must not change when it does.
#pragma once

namespace tovek::game {

struct Effects {
    static bool enabled() { return enabled_; }
    static void SetEnabled(bool on) { enabled_ = on; }

private:
    static inline bool enabled_ = true;
};

}  // namespace tovek::game
