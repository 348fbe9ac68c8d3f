// An arrow's hitbox: it sits on the arrow's own root, hits any fighter but its shooter, and throws
// the victim along the arrow's flight.
#pragma once

#include "game/fighter/hitbox_manager.h"

namespace tovek::game {

class ArrowController;

class ArrowHitboxManager : public HitboxManager {
    TOVEK_COMPONENT(ArrowHitboxManager, HitboxManager)
    /// Arrow velocity to impact velocity.
    float impactMultiplier = 0.1f;
    ArrowController* arrowController = nullptr;

    void onCreate() override;
    void onStart() override;
    void onTriggerEnter(Collider2D& other) override;
};

}  // namespace tovek::game
