/*
 * Turns game progress into named level events. The public methods pick the event name, one Send
 * builds the level name through NameConvert, and the other hands both to the current
 * AnalyticsService with the game clock's time. An event is dropped when no level name can be built
 * or no service is current.
 */
#include "game/match/pallum_analytics_manager.h"

#include "engine/core/log.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/match/analytics_service.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(PallumAnalyticsManager, "PallumAnalyticsManager") {}

void PallumAnalyticsManager::onCreate() {
    PublishInstance(this, true);
}

std::optional<std::string> PallumAnalyticsManager::NameConvert(int maxActChar, int iCpuLeves) const {
    auto it = maxActCharDict.find(maxActChar);
    if (it == maxActCharDict.end()) {
        Log::Warning("PallumAnalyticsManager: no level name for " + std::to_string(maxActChar) +
                         " characters a side; the event is not sent",
                     &object());
        return std::nullopt;
    }
    return it->second + std::to_string(iCpuLeves);
}

void PallumAnalyticsManager::Send(const char* event, int maxActChar, int iCpuLevel) {
    // The string argument selects the other overload, so this does not call itself.
    if (auto name = NameConvert(maxActChar, iCpuLevel)) Send(event, *name);
}

void PallumAnalyticsManager::Send(const char* event, const std::string& level) {
    if (AnalyticsService* service = AnalyticsService::Current())
        service->LevelEvent(event, level, world().clock().Now());
}

void PallumAnalyticsManager::LevelStart(int maxActChar, int iCpuLevel) {
    Send("LevelStart", maxActChar, iCpuLevel);
}
void PallumAnalyticsManager::LevelFail(int maxActChar, int iCpuLevel) {
    Send("LevelFail", maxActChar, iCpuLevel);
}
void PallumAnalyticsManager::LevelComplete(int maxActChar, int iCpuLevel) {
    Send("LevelComplete", maxActChar, iCpuLevel);
}
void PallumAnalyticsManager::LevelUp(int maxActChar, int iCpuLevel) {
    Send("LevelUp", maxActChar, iCpuLevel);
}
void PallumAnalyticsManager::Training() {
    // Bypasses NameConvert, as training has no numbered level. The event name is the same as for a
    // match, so the level text is what tells the two apart.
    Send("LevelStart", "Training Mode");
}

}  // namespace tovek::game
