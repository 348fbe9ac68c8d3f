// Bodies and colliders as components: their data fields and the thin calls into the world's
// physics module, which owns the broadphase and does the geometry.
#include "engine/physics/collider2d.h"

#include <stdexcept>
#include <string>

#include "engine/core/quote.h"
#include "engine/physics/internal/body_generation.h"
#include "engine/physics/physics2d.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"
#include "engine/scene/world.h"

namespace tovek {

// Tests triggers first, then the layer. `layerMask` counts only while `useLayerMask` is set, so a
// mask of 5 lets through layers 0 and 2. The world's queries apply the same rule through their own
// `AcceptsNow`, so a change to one must be made in the other.
bool QueryFilter2D::Accepts(const Collider2D& collider) const {
    if (!useTriggers && collider.isTrigger) return false;
    if (useLayerMask) {
        int layer = collider.object().layer;
        // The range test comes before the shift, because shifting a 32-bit value by a negative
        // amount or by 32 or more is undefined.
        if (layer < 0 || layer >= 32 || ((layerMask >> layer) & 1u) == 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Body2D

TOVEK_DEFINE_COMPONENT(Body2D, "Body2D") {
    fields
        .Custom("bodyType",
                [](Body2D& rb, const Json& j, LoadContext&) {
                    // The index of a name is cast straight to `BodyType`, so this order must match
                    // the enumerators.
                    static const char* const kNames[] = {"Dynamic", "Kinematic", "Static"};
                    if (j.is_string()) {
                        const std::string& s = j.get_ref<const std::string&>();
                        for (int i = 0; i < 3; ++i)
                            if (s == kNames[i]) {
                                rb.bodyType = static_cast<BodyType>(i);
                                return;
                            }
                        throw std::runtime_error("unknown body type " + QuoteText(s) +
                                                 " (expected \"Dynamic\", \"Kinematic\" or \"Static\")");
                    }
                    // The numeric form is the enumerator's value: 2 reads as Static. Other numbers
                    // fall through to the error below.
                    if (j.is_number_integer() && j.get<int>() >= 0 && j.get<int>() <= 2) {
                        rb.bodyType = static_cast<BodyType>(j.get<int>());
                        return;
                    }
                    throw std::runtime_error("expected \"Dynamic\", \"Kinematic\" or \"Static\"");
                })
        .Field("simulated", &Body2D::simulated);
}

// A new body may be nearer to some collider than the one it found earlier. The changed count makes
// `Stale` report those entries, and `SyncEntry` then repeats the parent walk.
Body2D::Body2D() {
    ++physics::BodyGeneration();
}

Body2D::~Body2D() {
    ++physics::BodyGeneration();
}

// Destroyed, the body is no longer any collider's: the colliders look again before the next query
// instead of each asking at every query whether the body they found still lives.
void Body2D::onDestroy() {
    ++physics::BodyGeneration();
}

Vec2 Body2D::position() const {
    return object().position().xy();
}

// Only the transform changes here. The next query or trigger pass sees that it differs from the
// remembered one and remakes the shapes.
void Body2D::SetPosition(Vec2 worldPosition) {
    object().SetPosition(worldPosition);
}

// Passing null for the single collider makes `CastShapes` bring the whole table up to date and
// cast each entry whose body is this one.
int Body2D::Cast(Vec2 direction, const QueryFilter2D& filter, CastHit2D* results, int capacity, float distance) const {
    if (!simulated || !IsAlive()) return 0;
    Physics2D* physics = world().FindModule<Physics2D>();
    if (!physics) return 0;  // no collider has ever been enabled in this world
    return physics->CastShapes(nullptr, this, direction, filter, results, capacity, distance);
}

// ---------------------------------------------------------------------------------------------
// Collider2D

TOVEK_DEFINE_COMPONENT(Collider2D, "Collider2D") {
    fields.Field("isTrigger", &Collider2D::isTrigger).Animated("offset", &Collider2D::offset);
}

// The module's table holds a raw pointer to the collider, so a registered one must leave before
// its memory goes. `physics_` is already null after `onDisable` or once the module itself is
// destroyed.
Collider2D::~Collider2D() {
    if (physics_) physics_->Unregister(*this);
}

// The walk starts at the collider's own object, so a body there wins over one on a parent. A body
// that is not simulated is still returned, and it keeps its colliders out of queries.
Body2D* Collider2D::attachedRigidbody() const {
    for (const Object* o = &object(); o; o = o->parent())
        if (Body2D* rb = o->GetComponent<Body2D>()) return rb;
    return nullptr;
}

void Collider2D::onEnable() {
    world().GetModule<Physics2D>().Register(*this);
}

void Collider2D::onDisable() {
    if (physics_) physics_->Unregister(*this);
}

int Collider2D::Cast(Vec2 direction, const QueryFilter2D& filter, CastHit2D* results, int capacity,
                     float distance) const {
    // An unregistered collider has `entry_` at -1, which `CastShapes` would use as an index into
    // the table.
    if (!physics_) return 0;
    return physics_->CastShapes(this, nullptr, direction, filter, results, capacity, distance);
}

int Collider2D::Overlap(const QueryFilter2D& filter, Collider2D** results, int capacity) const {
    if (!physics_) return 0;
    return physics_->OverlapCollider(*this, filter, results, capacity);
}

TOVEK_DEFINE_COMPONENT(BoxCollider2D, "BoxCollider2D") {
    fields.Animated("size", &BoxCollider2D::size);
}

TOVEK_DEFINE_COMPONENT(CircleCollider2D, "CircleCollider2D") {
    fields.Animated("radius", &CircleCollider2D::radius);
}

}  // namespace tovek
