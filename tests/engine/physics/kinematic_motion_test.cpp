// Kinematic bodies moving themselves by casts, the way fighters and arrows do: a skin-distance
// landing that settles exactly, walking along the floor into a wall, and an arrow stopping dead.
#include "engine/physics/physics_fixture.h"

namespace tovek::testing {
namespace {

constexpr float kShell = 0.01f;

/// One axis move with a skin distance: cast over the move plus the skin, stop the skin short.
float MoveAxis(BoxCollider2D* box, Body2D* body, Vec2 move, const QueryFilter2D& filter, CastHit2D* hits,
               int* count = nullptr) {
    float distance = move.Length();
    int n = box->Cast(move, filter, hits, 16, distance + kShell);
    for (int i = 0; i < n; ++i) distance = std::min(distance, hits[i].distance - kShell);
    body->SetPosition(body->position() + move.Normalized() * distance);
    if (count) *count = n;
    return distance;
}

TEST_F(PhysicsTest, AFallingBoxSettlesOneSkinAboveTheFloorAndStaysThere) {
    Box("floor", {0, -0.5f}, {20, 1}, "Level");
    auto* fighter = Box("fighter", {0, 3}, {0.8f, 1.5f}, "Player");
    fighter->offset = {0, 0.75f};  // feet at the object's origin
    Body2D* body = Body(fighter);
    QueryFilter2D filter;
    filter.SetLayerMask(Physics2D::GetLayerCollisionMask(Layer("Player")));

    float vy = 0.f;
    const float dt = 0.02f;
    int landedSteps = 0;
    for (int step = 0; step < 200; ++step) {
        vy += -9.81f * dt;
        int n = 0;
        MoveAxis(fighter, body, {0, vy * dt}, filter, hits, &n);
        if (n > 0) {
            ASSERT_EQ(n, 1);
            EXPECT_NEAR(hits[0].normal.y, 1.f, 1e-6f);
            EXPECT_NEAR(hits[0].point.y, 0.f, 1e-6f);  // the floor's top: the ground test needs it exact
            vy = 0.f;
            ++landedSteps;
        }
    }
    EXPECT_GT(landedSteps, 100);
    EXPECT_NEAR(body->position().y, kShell, 1e-5f);
    // Resting there, the next step's cast down reports the skin distance.
    ASSERT_EQ(fighter->Cast({0, -1}, filter, hits, 16, 0.05f), 1);
    EXPECT_NEAR(hits[0].distance, kShell, 1e-5f);
}

TEST_F(PhysicsTest, WalkingAlongTheFloorStopsOneSkinShortOfAWall) {
    Box("floor", {0, -0.5f}, {20, 1}, "Level");
    Box("wall", {3.5f, 1}, {1, 2}, "Level");  // left face at x = 3
    auto* fighter = Box("fighter", {0, kShell + 0.75f}, {0.8f, 1.5f}, "Player");
    Body2D* body = Body(fighter);
    QueryFilter2D filter;
    filter.SetLayerMask(Physics2D::GetLayerCollisionMask(Layer("Player")));
    for (int step = 0; step < 100; ++step) {
        MoveAxis(fighter, body, {7.f * 0.02f, 0}, filter, hits);
        MoveAxis(fighter, body, {0, -0.002f}, filter, hits);
    }
    EXPECT_NEAR(body->position().x, 3.f - 0.4f - kShell, 1e-5f);
    EXPECT_NEAR(body->position().y, kShell + 0.75f, 1e-5f);
}

TEST_F(PhysicsTest, AnArrowStopsExactlyAtTheStageItWouldPass) {
    Box("stage", {0.3f, 0}, {0.5f, 2}, "Level");  // left face 0.05 ahead of the arrow's tip
    Box("fighterInTheWay", {0.03f, 0}, {0.02f, 2}, "Player");
    auto* arrow = Box("arrow", {-0.25f, 0}, {0.5f, 0.06f}, "Arrow", true);
    Body2D* body = Body(arrow);
    QueryFilter2D filter;
    filter.useTriggers = true;
    filter.SetLayerMask(1u << Layer("Level"));
    Vec2 delta{0.3f, 0};
    int n = body->Cast(delta, filter, hits, 4, delta.Length());
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(hits[0].distance, 0.05f, 1e-5f);
    body->SetPosition(body->position() + delta.Normalized() * hits[0].distance);
    EXPECT_NEAR(arrow->WorldBounds().x + arrow->WorldBounds().width, 0.05f, 1e-5f);

    // Turned along a falling flight, it stops at the floor on its lowest corner.
    Box("floor", {0, -2.5f}, {20, 1}, "Level");
    arrow->object().SetPosition(Vec2{-3, 0});
    arrow->object().local.roll = -30.f;
    float lowest = -0.25f * 0.5f - 0.03f * 0.8660254f;  // half length x sin30 + half width x cos30
    n = body->Cast({0, -1}, filter, hits, 4, 5.f);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(hits[0].distance, 2.f + lowest, 1e-5f);
}

}  // namespace
}  // namespace tovek::testing
