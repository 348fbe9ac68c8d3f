/*
 * Puts an advert request through three tests in order: elapsed game time, a random draw and the
 * service's readiness. Standard exceptions thrown by the service are logged here and do not reach
 * the caller.
 */
#include "game/match/pallum_ads_manager.h"

#include <exception>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/match/ad_service.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(PallumAdsManager, "PallumAdsManager") {
    fields.Field("adInterval", &PallumAdsManager::adInterval).Field("gameId", &PallumAdsManager::gameId);
}

float PallumAdsManager::Now() const {
    return clockOverride ? clockOverride() : world().clock().Now();
}
AdService& PallumAdsManager::Service() const {
    return serviceOverride ? *serviceOverride : AdService::Current();
}

void PallumAdsManager::onCreate() {
    if (!PublishInstance(this, true)) return;
    try {
        Service().Initialize(gameId);
    } catch (const std::exception& e) {
        Log::Error(std::string("An Error Happened about ads: ") + e.what(), &object());
    }
    // Reached even when Initialize threw. The first advert therefore waits a full interval after
    // creation.
    lastTimeShowingAd = Now();
}

void PallumAdsManager::ShowPallumVideo() {
    Log::Info("ShowPallumVideo", &object());
    const float now = Now();
    if (!(now > lastTimeShowingAd + adInterval)) return;
    try {
        const float r = drawOverride ? drawOverride() : Random::Value();
        if (r < kShowProbability && Service().IsReady(kPlacement)) {
            Service().Show(kPlacement);
            // Moved only after Show returns without throwing. A lost draw or an unready service
            // leaves the old time, so the next call may try again at once.
            lastTimeShowingAd = now;
        }
    } catch (const std::exception& e) {
        Log::Error("An Error Happened about ads", &object());
        Log::Info(e.what(), &object());
    }
}

}  // namespace tovek::game
