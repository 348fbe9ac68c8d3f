// The preferences that cross scene loads: mode, CPU level and the set's score.
#pragma once

#include <string>

#include "engine/scene/component.h"
#include "engine/scene/single_instance.h"

namespace tovek::game {

class GamePrefs : public Component, public SingleInstance<GamePrefs> {
    TOVEK_COMPONENT(GamePrefs, Component)
    int maxActChar = 2;
    int numGamesPlayerWon = 0;
    int numGamesAIWon = 0;
    bool isTraining = false;
    int iCpuLevel = 1;
    /// The learned fighter the menu chose as the opponent (a policy asset), its Ken at `iCpuLevel`;
    /// empty: the CPU's trees. Such a set unlocks nothing.
    std::string cpuPolicy;

    /// The live instance (`GamePrefs.gamePrefs`).
    static GamePrefs* gamePrefs() { return instance(); }
    void ResetWinCount() {
        numGamesPlayerWon = 0;
        numGamesAIWon = 0;
    }
    void onCreate() override;
};

}  // namespace tovek::game
