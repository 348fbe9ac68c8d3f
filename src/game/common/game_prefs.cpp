#include "game/common/game_prefs.h"

#include "engine/core/game_context.h"

#include "engine/scene/fields.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(GamePrefs, "GamePrefs") {
    fields.Field("maxActChar", &GamePrefs::maxActChar)
        .Field("numGamesPlayerWon", &GamePrefs::numGamesPlayerWon)
        .Field("numGamesAIWon", &GamePrefs::numGamesAIWon)
        .Field("isTraining", &GamePrefs::isTraining)
        .Field("iCpuLevel", &GamePrefs::iCpuLevel);
}

int& GamePrefs::forcedCpuLevel() {
    struct Forced {
        int level = -1;
    };
    return GameContext::Current().Get<Forced>().level;
}

void GamePrefs::onCreate() {
    if (forcedCpuLevel() >= 1) iCpuLevel = forcedCpuLevel();
    PublishInstance(this, true);
}

}  // namespace tovek::game
