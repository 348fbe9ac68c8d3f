/*
 * Holds one advert service per game context and lets the house service turn the "video" placement
 * into a template built in the running world. Show repeats the placement and world checks of
 * IsReady but not the one for an advert already present, so asking IsReady first is what prevents
 * a second overlay.
 */
#include "game/match/ad_service.h"

#include "engine/core/game_context.h"

#include <stdexcept>

#include "engine/core/quote.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "game/match/house_advert.h"

namespace tovek::game {
namespace {

struct Installed {
    std::unique_ptr<AdService> service = std::make_unique<HouseAdService>();
};
std::unique_ptr<AdService>& Slot() {
    return GameContext::Current().Get<Installed>().service;
}

}  // namespace

AdService& AdService::Current() {
    return *Slot();
}

std::unique_ptr<AdService> AdService::Set(std::unique_ptr<AdService> service) {
    // Null is replaced before the swap, so the slot stays filled and Current can dereference it
    // unchecked.
    if (!service) service = std::make_unique<HouseAdService>();
    // The parameter now owns the previous service; references obtained earlier from Current last
    // only as long as the caller keeps it.
    std::swap(Slot(), service);
    return service;
}

bool HouseAdService::IsReady(const std::string& placement) {
    World* world = World::Current();
    return placement == "video" && world && !world->FindComponent<HouseAdvert>();
}

void HouseAdService::Show(const std::string& placement) {
    if (placement != "video") throw std::runtime_error("no house advert for placement " + QuoteText(placement));
    World* world = World::Current();
    if (!world) throw std::runtime_error("no running scene to show the house advert in");
    if (!SceneBuilder::Instantiate(*world, kTemplate))
        throw std::runtime_error(std::string("the template \"") + kTemplate + "\" cannot be built");
}

}  // namespace tovek::game
