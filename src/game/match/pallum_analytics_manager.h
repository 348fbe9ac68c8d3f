// Reports the player's progress through the CPU levels as level events. Lives from the menu's first
// load to the end of the application; later copies remove themselves.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine/scene/component.h"
#include "engine/scene/single_instance.h"

namespace tovek::game {

class PallumAnalyticsManager : public Component, public SingleInstance<PallumAnalyticsManager> {
    TOVEK_COMPONENT(PallumAnalyticsManager, Component)
    std::map<int, std::string> maxActCharDict{{1, "Singles"}, {2, "Doubles"}};

    /// `PallumAnalyticsManager.analyticsManager`: the live instance.
    static PallumAnalyticsManager* analyticsManager() { return instance(); }
    void onCreate() override;

    void LevelStart(int maxActChar, int iCpuLevel);
    void LevelFail(int maxActChar, int iCpuLevel);
    void LevelComplete(int maxActChar, int iCpuLevel);
    void LevelUp(int maxActChar, int iCpuLevel);
    void Training();
    /// "Singles3", "Doubles1"; nothing (with a warning) for other character counts, such as the menu
    /// demo's three.
    std::optional<std::string> NameConvert(int maxActChar, int iCpuLeves) const;

  private:
    void Send(const char* event, int maxActChar, int iCpuLevel);
    void Send(const char* event, const std::string& level);
};

}  // namespace tovek::game
