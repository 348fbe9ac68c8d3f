/*
 * Fetches the settings from the game context bound to the calling thread.
 */
#include "game/common/game_settings.h"

#include "engine/core/game_context.h"

namespace tovek::game {

GameSettings& GameSettings::Current() {
    return GameContext::Current().Get<GameSettings>();
}

}  // namespace tovek::game
