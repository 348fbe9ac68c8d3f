/*
 * Turns the arrow's flight velocity into the impact that its hits carry. The controller is looked
 * up once at creation, and each contact that isn't the shooter refreshes the impact before the
 * base class handles the hit.
 */
#include "game/characters/arrow_hitbox_manager.h"

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/fields.h"
#include "game/characters/arrow_controller.h"
#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(ArrowHitboxManager, "ArrowHitboxManager") {
    fields.Field("impactMultiplier", &ArrowHitboxManager::impactMultiplier);
}

void ArrowHitboxManager::onCreate() {
    HitboxManager::onCreate();
    arrowController = object().GetComponent<ArrowController>();
    audioSource = object().GetComponent<AudioSource>();
}

void ArrowHitboxManager::onStart() {
    if (!myPlayerController) Log::Error("myPlayerController == null", &object());
}

void ArrowHitboxManager::onTriggerEnter(Collider2D& other) {
    // An arrow without a shooter has no one to spare.
    if (Player* shooter = myPlayerController.Get(); shooter && &other.object() == &shooter->object()) return;
    // Set before the base call and read at contact time, since gravity changes the velocity every
    // step: (20, -5) at 0.1 gives (2, -0.5).
    if (arrowController) impactVelocity = arrowController->velocity * impactMultiplier;
    HitboxManager::onTriggerEnter(other);
}

}  // namespace tovek::game
