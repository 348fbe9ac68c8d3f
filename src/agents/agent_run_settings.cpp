/*
 * Fetches the run's settings from the current GameContext, which holds them.
 */
#include "agents/agent_run_settings.h"

#include "engine/core/game_context.h"

namespace tovek::game {

AgentRunSettings& AgentRunSettings::Current() {
    return GameContext::Current().Get<AgentRunSettings>();
}

}  // namespace tovek::game
