// Asks for a video advert between sets: at most once per `adInterval` seconds of game time, and then
// only when a uniform draw comes out below 0.7. Lives from the menu's first load to the end of the
// application; later copies remove themselves.
#pragma once

#include <functional>
#include <string>

#include "engine/scene/component.h"
#include "engine/scene/single_instance.h"

namespace tovek::game {

class AdService;

class PallumAdsManager : public Component, public SingleInstance<PallumAdsManager> {
    TOVEK_COMPONENT(PallumAdsManager, Component)
    /// Game clock, seconds, at the last advert shown (at creation before the first).
    float lastTimeShowingAd = 0.f;
    /// Seconds of game time between two adverts at least.
    float adInterval = 600.f;
    /// The build's identifier for the advert service.
    std::string gameId = "tovek";
    static constexpr float kShowProbability = 0.7f;
    static constexpr const char* kPlacement = "video";

    /// Seams for tests: the clock and the draw from [0, 1]; empty means the game's own.
    std::function<float()> clockOverride;
    std::function<float()> drawOverride;
    /// The advert service; null means `AdService::Current()`.
    AdService* serviceOverride = nullptr;

    static PallumAdsManager* adsManager() { return instance(); }
    void onCreate() override;
    void ShowPallumVideo();

  private:
    float Now() const;
    AdService& Service() const;
};

}  // namespace tovek::game
