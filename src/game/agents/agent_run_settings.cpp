/*
 * Keeps one process-wide settings object, built with its defaults on first use.
 */
#include "game/agents/agent_run_settings.h"

namespace tovek::game {

AgentRunSettings& AgentRunSettings::Current() {
    static AgentRunSettings settings;
    return settings;
}

}  // namespace tovek::game
