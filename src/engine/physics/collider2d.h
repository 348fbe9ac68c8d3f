// 2D bodies and colliders of the platform: boxes and circles on scene objects, kinematic bodies
// that move themselves by casting, and the query results they write into the caller's buffers.
#pragma once

#include <cstdint>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {

class Collider2D;
class Body2D;
class Physics2D;

/// One hit of a cast. Casts write these into the caller's buffer, nearest first.
struct CastHit2D {
    Vec2 point{};          ///< on the surface that was hit, world units
    Vec2 normal{};         ///< unit, from the hit surface towards the caster
    float distance = 0.f;  ///< how far the caster travels before touching; 0 when it starts touching
    float fraction = 0.f;  ///< distance / the cast's distance (0 for an unbounded cast)
    Collider2D* collider = nullptr;
    Body2D* rigidbody = nullptr;  ///< the hit collider's body, or none
};

/// Signed separation of two colliders.
struct ColliderDistance2D {
    float distance = 0.f;  ///< world units; negative = overlapping by that depth
    Vec2 normal{};         ///< unit, from the first collider towards the second
    Vec2 pointA{};         ///< on the first collider's surface
    Vec2 pointB{};         ///< on the second collider's surface
    bool isValid = false;  ///< false when either collider is not enabled
    bool isOverlapped() const { return distance < 0.f; }
};

/// What a query may report. The default reports every non-trigger collider.
struct QueryFilter2D {
    bool useTriggers = false;
    bool useLayerMask = false;
    uint32_t layerMask = ~0u;  ///< bit L = layer L; used only with `useLayerMask`

    void SetLayerMask(uint32_t mask) {
        layerMask = mask;
        useLayerMask = true;
    }
    /// Triggers included, every layer.
    static QueryFilter2D NoFilter() {
        QueryFilter2D f;
        f.useTriggers = true;
        return f;
    }
    bool Accepts(const Collider2D& collider) const;
};

/// A body that groups the colliders on its object and on children without a body of their own.
/// Bodies are never integrated here: kinematic and static bodies move only by `SetPosition`, and
/// the physics never pushes anything (Dynamic is accepted in data and behaves as Kinematic).
class Body2D : public Component {
    TOVEK_COMPONENT(Body2D, Component)

    Body2D();
    ~Body2D() override;
    void onDestroy() override;

    enum class BodyType { Dynamic, Kinematic, Static };
    BodyType bodyType = BodyType::Kinematic;
    /// A body that is not simulated takes part in no query, cast or trigger contact.
    bool simulated = true;

    Vec2 position() const;
    /// Moves the object at once; its colliders follow.
    void SetPosition(Vec2 worldPosition);

    /// Casts every enabled collider attached to this body (triggers too) along `direction` for at
    /// most `distance` units. The body's own colliders never hit. Each hit collider is reported once,
    /// at its nearest distance; the nearest `capacity` hits are written, sorted by distance.
    int Cast(Vec2 direction, const QueryFilter2D& filter, CastHit2D* results, int capacity, float distance) const;
};

/// Base of the collider shapes. Enabled = the component is enabled and its object active in the
/// hierarchy; only enabled colliders take part in queries and contacts. The collider's layer is
/// its object's layer.
class Collider2D : public Component {
    TOVEK_COMPONENT(Collider2D, Component)

    ~Collider2D() override;

    /// A trigger reports overlaps (`onTriggerEnter`) and never blocks casts that exclude triggers.
    bool isTrigger = false;
    /// Local offset of the shape's centre from the object, before the object's transform.
    Vec2 offset{};

    /// The nearest Body2D on this object or its parents, or none.
    Body2D* attachedRigidbody() const;

    /// Casts this collider's shape along `direction` for at most `distance` units. Colliders of
    /// the same body (or of the same object, without a body) never hit. A collider touching or
    /// overlapping at the start is reported at distance 0 with the separation direction as normal.
    /// Writes the nearest `capacity` hits, sorted by distance; returns how many were written.
    int Cast(Vec2 direction, const QueryFilter2D& filter, CastHit2D* results, int capacity, float distance) const;
    /// Colliders touching or overlapping this one, deepest first; returns how many were written.
    int Overlap(const QueryFilter2D& filter, Collider2D** results, int capacity) const;
    /// Signed separation from this collider to `other` (invalid when either is not enabled).
    ColliderDistance2D Distance(const Collider2D& other) const;
    /// The world-space bounding rectangle of the shape.
    Rect WorldBounds() const;

    void onEnable() override;
    void onDisable() override;

    /// Whether the collider has joined the world's physics (it is enabled).
    bool IsRegistered() const { return physics_ != nullptr; }
    /// True for boxes, false for circles.
    virtual bool IsBox() const = 0;

  protected:
    Collider2D() = default;

  private:
    friend class Physics2D;
    Physics2D* physics_ = nullptr;
    int entry_ = -1;  ///< index in the module's collider table while registered
};

/// A rectangle centred on `offset`, `size` wide and high before the object's scale. It turns with
/// the object's in-plane rotation and mirrors with its yaw.
class BoxCollider2D : public Collider2D {
    TOVEK_COMPONENT(BoxCollider2D, Collider2D)

    Vec2 size{1.f, 1.f};

    bool IsBox() const override { return true; }
};

/// A circle centred on `offset`; its radius is scaled by the larger of the object's x and y scales.
class CircleCollider2D : public Collider2D {
    TOVEK_COMPONENT(CircleCollider2D, Collider2D)

    float radius = 0.5f;

    bool IsBox() const override { return false; }
};

}  // namespace tovek
