/*
 * Binds the preferences to their scene fields and settles the CPU level before the object is
 * published as the shared instance.
 */
#include "game/common/game_prefs.h"

#include "engine/scene/fields.h"
#include "game/common/game_settings.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(GamePrefs, "GamePrefs") {
    fields.Field("maxActChar", &GamePrefs::maxActChar)
        .Field("numGamesPlayerWon", &GamePrefs::numGamesPlayerWon)
        .Field("numGamesAIWon", &GamePrefs::numGamesAIWon)
        .Field("isTraining", &GamePrefs::isTraining)
        .Field("iCpuLevel", &GamePrefs::iCpuLevel);
}

// A settings level of 3 replaces the scene's, while -1 or 0 leaves it alone.
void GamePrefs::onCreate() {
    // The game's own level wins over the scene's.
    if (const int level = GameSettings::Current().cpuLevel; level >= 1) iCpuLevel = level;
    PublishInstance(this, true);
}

}  // namespace tovek::game
