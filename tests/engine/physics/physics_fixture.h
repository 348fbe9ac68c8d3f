// A world with helpers that place boxes, circles and bodies in a line of code each.
#pragma once

#include <gtest/gtest.h>

#include "engine/physics/collider2d.h"
#include "engine/physics/physics2d.h"
#include "engine/scene/layers.h"
#include "support/world_fixture.h"

namespace tovek::testing {

// Builds small physics scenes on top of the world fixture. Box and Circle each create a new object
// through Place and hang one collider on it; Body then adds a body to that collider's object,
// kinematic unless told otherwise. Positions are local, so with a parent they are relative to it.
class PhysicsTest : public WorldTest {
  protected:
    Object* Place(const char* name, Vec2 position, const char* layer = "Default", Object* parent = nullptr) {
        Object* o = world.CreateObject(name, parent);
        o->local.position = {position.x, position.y, 0.f};
        o->layer = Layers::NameToLayer(layer);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_GE(o->layer, 0) << "unknown layer " << layer;
        return o;
    }
    BoxCollider2D* Box(const char* name, Vec2 position, Vec2 size, const char* layer = "Default",
                       bool trigger = false) {
        auto* box = Place(name, position, layer)->AddComponent<BoxCollider2D>();
        box->size = size;
        box->isTrigger = trigger;
        return box;
    }
    CircleCollider2D* Circle(const char* name, Vec2 position, float radius, const char* layer = "Default",
                             bool trigger = false) {
        auto* circle = Place(name, position, layer)->AddComponent<CircleCollider2D>();
        circle->radius = radius;
        circle->isTrigger = trigger;
        return circle;
    }
    static Body2D* Body(Collider2D* collider, Body2D::BodyType type = Body2D::BodyType::Kinematic) {
        auto* rb = collider->object().AddComponent<Body2D>();
        rb->bodyType = type;
        return rb;
    }
    static int Layer(const char* name) { return Layers::NameToLayer(name); }

    // Shared by the casts of a test: each cast writes from the start, so read the results before
    // casting again.
    CastHit2D hits[16];
};

}  // namespace tovek::testing
