// An arrow's flight: gravity, a cast against the stage each step, sticking in the first surface it
// meets, turning its nose along its flight, and its removal. Whatever deactivates it (its own
// removal, the blast zone, a safety timer) ends it: an arrow its shooter keeps goes back to the
// shooter's quiver, inactive, and is no longer the shooter's current arrow; any other is destroyed.
#pragma once

#include <array>

#include "engine/core/math.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/component.h"

namespace tovek::game {

class Kross;

class ArrowController : public Component {
    TOVEK_COMPONENT(ArrowController, Component)
    Body2D* rb2d = nullptr;
    /// World units per second; the shooter sets it right after creating the arrow.
    Vec2 velocity{};
    /// Seconds a stuck arrow stays before it goes.
    float waitBeforeInactive = 0.5f;
    QueryFilter2D contactFilter;
    static constexpr int kHitBufferSize = 4;
    std::array<CastHit2D, kHitBufferSize> hitBuffer{};
    int hitBufferCount = 0;  ///< the valid hits of the current step (`hitBufferList`), first in the array
    bool isOnSurface = false;
    bool isOperating = false;
    /// The shooter that keeps this arrow for its later shots; empty: the arrow is destroyed when it ends.
    Ref<Kross> keeper;

    void onCreate() override;
    void onEnable() override { isOnSurface = false; }
    void onDisable() override;
    void onFixedStep() override;
    void onFrame() override;

    /// Moves the body by `deltaPosition`, stopping exactly at the nearest stage surface on the way.
    void Movement(Vec2 deltaPosition);
    /// The in-plane rotation (degrees) that turns the world x axis into `direction`.
    static float RollAlong(Vec2 direction);

  private:
    TimedSequence DestroySequence();
};

}  // namespace tovek::game
