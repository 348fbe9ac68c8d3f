// The settings a game is played with, given once by whoever starts it (the executable from its
// command line, a host for each of its games) before the first scene wakes. One per game context,
// so that games in one process each keep their own; the game's classes only read them.
#pragma once

#include <string>

namespace tovek::game {

struct GameSettings {
    /// 0 or 1: the human's port in place of the spawner's draw (which is still drawn); -1: the draw.
    int humanPort = -1;
    /// 1..5: the CPU level every GamePrefs takes as it is made; -1: the scene's own.
    int cpuLevel = -1;
    /// The Arena's opponent ("cpu", "idle" or "self"); empty: the scene's own.
    std::string opponent;
    /// The folder of the Arena's policy opponents (k.json for the reset parameter k); empty: none.
    std::string opponentPolicyDir;
    /// Every game end reloads the scene after a pause, the set's last one too.
    bool reloadOnGameEnd = false;
    /// Everything drawn only to sell the game (see Effects); false draws none of it.
    bool effects = true;

    /// The settings of the game bound to this thread (GameContext::Current()).
    static GameSettings& Current();
};

}  // namespace tovek::game
