// The world's 2D collision module: the registry of enabled colliders, the broadphase, the layer
// collision matrix, circle overlaps and the trigger contacts reported after every physics step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/world.h"

namespace tovek {

/// One enabled collider as the debug view draws it, in world space.
struct DebugShape {
    enum class Kind { Box, Circle };
    Kind kind = Kind::Box;
    Vec2 corners[4]{};  ///< boxes: counter-clockwise from the lower-left before rotation
    Vec2 center{};
    float radius = 0.f;  ///< circles only
    bool isTrigger = false;
    int layer = 0;
    const Collider2D* collider = nullptr;
};

/// The world's module, `World::GetModule<Physics2D>()`. Colliders join it while enabled.
///
/// Triggers: after every `onFixedStep` of a step, each pair of colliders (at least one a trigger,
/// not on the same body, their layers colliding) that began to overlap since the previous pass is
/// reported once: `onTriggerEnter(other)` on the enabled components of each collider's object,
/// each told the other's collider. A pair that stays overlapped is not reported again; once it
/// separates, or either collider is disabled, it may report again. Touching is not overlapping.
///
/// Queries write into the caller's buffer, return the count and allocate nothing once warm.
class Physics2D : public WorldSystem {
  public:
    explicit Physics2D(World& world);
    ~Physics2D() override;
    Physics2D(const Physics2D&) = delete;
    Physics2D& operator=(const Physics2D&) = delete;

    /// The project's gravity, world units/s².
    static Vec2 gravity();
    /// Colliders (triggers included) on the layers of `layerMask` that touch or overlap the circle,
    /// on the current world; deepest first.
    static int OverlapCircle(Vec2 point, float radius, uint32_t layerMask, Collider2D** results, int capacity);
    /// The layers that layer `layer` collides with (bit L = layer L); 0 for a layer out of range.
    static uint32_t GetLayerCollisionMask(int layer);
    /// True when the project's collision matrix says layers `a` and `b` never collide.
    static bool GetIgnoreLayerCollision(int a, int b);

    /// The same circle query on this world.
    int QueryCircle(Vec2 point, float radius, uint32_t layerMask, Collider2D** results, int capacity);
    /// Replaces `out` with every enabled collider's shape, for the renderer's debug view.
    void CollectDebugShapes(std::vector<DebugShape>& out) const;
    /// Enabled colliders now registered.
    int ColliderCount() const;

    void PostFixedStep(World& world) override;

  private:
    friend class Collider2D;
    friend class Body2D;
    void Register(Collider2D& collider);
    void Unregister(Collider2D& collider);
    /// Casts one collider, or every collider attached to `body` when `single` is none.
    int CastShapes(const Collider2D* single, const Body2D* body, Vec2 direction, const QueryFilter2D& filter,
                   CastHit2D* results, int capacity, float distance);
    int OverlapCollider(const Collider2D& collider, const QueryFilter2D& filter, Collider2D** results, int capacity);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovek
