// Colliders and bodies as data: their fields from JSON, bad values named, animatable channels.
#include "engine/core/log.h"
#include "engine/physics/physics_fixture.h"
#include "engine/scene/fields.h"

namespace tovek::testing {
namespace {

// Feeds parsed JSON through ApplyFields and reads the components' members back, then writes the
// same kind of members through channels looked up by name. A LoadContext travels with each load:
// it supplies the world and the place to name in messages, and counts the values that were
// refused.
TEST_F(PhysicsTest, FieldsComeFromData) {
    Object* o = Place("box", {0, 0});
    auto* box = o->AddComponent<BoxCollider2D>();
    auto* body = o->AddComponent<Body2D>();
    LoadContext ctx;
    ctx.world = &world;
    ctx.where = "physics_fields.json: objects[0]";
    ApplyFields(*box, Json::parse(R"({"size": [2, 0.5], "offset": [0, 0.25], "isTrigger": true})"), ctx);
    ApplyFields(*body, Json::parse(R"({"bodyType": "Static", "simulated": false})"), ctx);
    EXPECT_EQ(ctx.errors, 0);
    EXPECT_EQ(box->size, (Vec2{2, 0.5f}));
    EXPECT_EQ(box->offset, (Vec2{0, 0.25f}));
    EXPECT_TRUE(box->isTrigger);
    EXPECT_EQ(body->bodyType, Body2D::BodyType::Static);
    EXPECT_FALSE(body->simulated);

    auto* circle = o->AddComponent<CircleCollider2D>();
    ApplyFields(*circle, Json::parse(R"({"radius": 0.7})"), ctx);
    // 0.7 has no exact binary form, so this comparison leaves room for rounding; 2, 0.5 and 0.25
    // above are exact and can be compared with ==.
    EXPECT_FLOAT_EQ(circle->radius, 0.7f);
}

TEST_F(PhysicsTest, AnUnknownBodyTypeIsNamedWithItsPlace) {
    auto* body = Place("body", {0, 0})->AddComponent<Body2D>();
    LoadContext ctx;
    ctx.world = &world;
    ctx.where = "physics_fields.json: objects[3].components[1]";
    LogCapture capture;
    ApplyFields(*body, Json::parse(R"({"bodyType": "Flying"})"), ctx);
    EXPECT_EQ(ctx.errors, 1);
    EXPECT_TRUE(capture.ContainsSubstring("Flying"));
    EXPECT_TRUE(capture.ContainsSubstring("objects[3].components[1]"));
    EXPECT_EQ(body->bodyType, Body2D::BodyType::Kinematic);  // unchanged
    // The context is reused, so the count goes from 1 to 2: a number where a name belongs is an
    // error just as an unknown name is.
    ApplyFields(*body, Json::parse(R"({"bodyType": 7})"), ctx);
    EXPECT_EQ(ctx.errors, 2);
}

TEST_F(PhysicsTest, AnimationChannelsDriveSizeOffsetAndRadius) {
    Object* o = Place("fighter", {0, 0});
    auto* box = o->AddComponent<BoxCollider2D>();
    const ComponentType& type = box->GetType();
    // Checked with ASSERT because the lines below dereference the result of FindChannel.
    for (const char* name : {"size.x", "size.y", "offset.x", "offset.y"})
        ASSERT_NE(type.FindChannel(name), nullptr) << name;
    type.FindChannel("size.y")->set(*box, 3.f);
    type.FindChannel("offset.x")->set(*box, 0.5f);
    // The x of 1 and the y offset of 0 are the component's defaults: setting one channel must
    // leave its sibling alone.
    EXPECT_EQ(box->size, (Vec2{1, 3}));
    EXPECT_EQ(box->offset, (Vec2{0.5f, 0}));
    // The next query sees the animated shape.
    EXPECT_NEAR(box->WorldBounds().height, 3.f, 1e-5f);
    auto* circle = o->AddComponent<CircleCollider2D>();
    ASSERT_NE(circle->GetType().FindChannel("radius"), nullptr);
}

}  // namespace
}  // namespace tovek::testing
