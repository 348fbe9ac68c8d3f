// Casts against hand-computed geometry: distances, normals and contact points to 1e-5.
#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/physics/physics_fixture.h"

namespace tovek::testing {
namespace {

constexpr float kTol = 1e-5f;
constexpr float kR2 = 0.70710678f;  // 1/sqrt(2)

// A box reads size and a circle reads radius; roll is in degrees and is applied to either.
struct ShapeSpec {
    bool box;
    Vec2 position;
    Vec2 size;  ///< boxes
    float radius = 0.f;
    float roll = 0.f;
};
// The values follow ShapeSpec's field order; swapping radius and roll there would still compile
// but give wrong shapes.
ShapeSpec B(Vec2 p, Vec2 s, float roll = 0.f) {
    return {true, p, s, 0.f, roll};
}
ShapeSpec C(Vec2 p, float r) {
    return {false, p, {}, r, 0.f};
}

// distance is the longest move allowed, and direction need not have unit length. The expect fields
// are read only when hit is true, so misses leave them at their defaults.
struct CastCase {
    const char* name;
    ShapeSpec caster;
    ShapeSpec target;
    Vec2 direction;
    float distance;
    bool hit;
    float expectDistance = 0.f;
    Vec2 expectNormal{};
    Vec2 expectPoint{};
};

// The floor: top face at y = 0, from x = -5 to 5.
const ShapeSpec kFloor = B({0.f, -0.5f}, {10.f, 1.f});
// Its faces lie at -0.5 and 0.5 on both axes.
const ShapeSpec kUnit = B({0.f, 0.f}, {1.f, 1.f});

// Distances run along the direction, and face contacts report the middle of the overlap. In
// DiagonalOntoTopNearCorner the caster's bottom drops from 1.7 to 0.5, so it travels 1.2 *
// sqrt(2). Its centre is then at x = -0.8 and its right edge at -0.3, so it overlaps the target
// from -0.5 to -0.3, with the middle at -0.4. Shapes that touch or overlap at the start hit at
// distance 0 whatever the direction, with the normal that separates them:
// BoxSunkAtStartCastSideways moves along x but gets {0, 1}.
const CastCase kCases[] = {
    {"BoxDownOntoFloor", B({0, 2}, {1, 1}), kFloor, {0, -1}, 5.f, true, 1.5f, {0, 1}, {0, 0}},
    {"BoxDownNotLongEnough", B({0, 2}, {1, 1}), kFloor, {0, -1}, 1.49f, false},
    {"BoxDownReachesExactly", B({0, 2}, {1, 1}), kFloor, {0, -1}, 1.5f, true, 1.5f, {0, 1}, {0, 0}},
    {"BoxResting001AboveFloor", B({2, 0.51f}, {1, 1}), kFloor, {0, -1}, 0.02f, true, 0.01f, {0, 1}, {2, 0}},
    {"BoxDirectionIsNormalised", B({0, 2}, {1, 1}), kFloor, {0, -8}, 5.f, true, 1.5f, {0, 1}, {0, 0}},
    {"BoxMovingAwayMisses", B({0, 2}, {1, 1}), kFloor, {0, 1}, 5.f, false},
    {"BoxSlidingAboveFloorMisses", B({0, 0.51f}, {1, 1}), kFloor, {1, 0}, 0.5f, false},
    {"BoxTouchingAtStartCastUp", B({1, 0.5f}, {1, 1}), kFloor, {0, 1}, 1.f, true, 0.f, {0, 1}, {1, 0}},
    {"BoxSunkAtStartCastSideways", B({0, 0.3f}, {1, 1}), kFloor, {1, 0}, 1.f, true, 0.f, {0, 1}, {0, 0}},
    {"BoxZeroMoveTouching", B({0, 0.5f}, {1, 1}), kFloor, {0, 0}, 0.01f, true, 0.f, {0, 1}, {0, 0}},
    {"BoxZeroMoveClear", B({0, 0.52f}, {1, 1}), kFloor, {0, 0}, 0.01f, false},
    // Diagonal casts at a unit box: onto its top face near the corner, into its side, and past it.
    {"DiagonalOntoTopNearCorner",
     B({-2, 2.2f}, {1, 1}),
     kUnit,
     {1, -1},
     5.f,
     true,
     1.2f * 1.41421356f,
     {0, 1},
     {-0.4f, 0.5f}},
    {"DiagonalIntoSide", B({-3, 2}, {1, 1}), kUnit, {1, -1}, 5.f, true, 2.f * 1.41421356f, {-1, 0}, {-0.5f, 0}},
    {"DiagonalPastCorner", B({-4, 1.5f}, {1, 1}), kUnit, {1, -1}, 10.f, false},
    // A box turned 45 degrees lands on its lowest corner, 0.6/sqrt(2) below its centre.
    {"RotatedBoxLandsOnCorner",
     B({0, 2}, {1, 0.2f}, 45.f),
     kFloor,
     {0, -1},
     5.f,
     true,
     2.f - 0.6f * kR2,
     {0, 1},
     {-0.4f * kR2, 0}},
    // A rotated box cast flat along its own axis into a wall turned the same way.
    {"RotatedBoxIntoRotatedWall",
     B({0, 0}, {1, 0.2f}, 30.f),
     B({3.f * 0.8660254f, 3.f * 0.5f}, {1, 4}, 30.f),
     {0.8660254f, 0.5f},
     5.f,
     true,
     2.f,
     {-0.8660254f, -0.5f},
     {2.5f * 0.8660254f, 2.5f * 0.5f}},
    {"CircleDownOntoFloor", C({0, 2}, 0.5f), kFloor, {0, -1}, 5.f, true, 1.5f, {0, 1}, {0, 0}},
    // Circle at a box corner: centre 0.3 above the top, so it meets the corner at dx = 0.4.
    {"CircleAtBoxCorner", C({-2, 0.8f}, 0.5f), kUnit, {1, 0}, 5.f, true, 1.1f, {-0.8f, 0.6f}, {-0.5f, 0.5f}},
    {"CirclePassesOverCorner", C({-2, 1.01f}, 0.5f), kUnit, {1, 0}, 5.f, false},
    {"BoxIntoCircle", B({-3, 0}, {1, 1}), C({0, 0}, 0.5f), {1, 0}, 5.f, true, 2.f, {-1, 0}, {-0.5f, 0}},
    // Box corner against a circle: the corner (-2.5 + d, -0.3) reaches it where dx^2 = 0.25 - 0.09.
    {"BoxCornerIntoCircle",
     B({-3, -0.8f}, {1, 1}),
     C({0, 0}, 0.5f),
     {1, 0},
     5.f,
     true,
     2.1f,
     {-0.8f, -0.6f},
     {-0.4f, -0.3f}},
    {"CircleIntoCircle", C({-3, 0.6f}, 0.5f), C({0, 0}, 0.5f), {1, 0}, 5.f, true, 2.2f, {-0.8f, 0.6f}, {-0.4f, 0.3f}},
    {"CircleOverlappingAtStart", C({0.5f, 0}, 0.5f), C({0, 0}, 0.5f), {0, 1}, 5.f, true, 0.f, {1, 0}, {0.5f, 0}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the struct's raw bytes.
void PrintTo(const CastCase& k, std::ostream* os) {
    *os << k.name;
}

// Joins the physics scene helpers with the table parameter; despite its name it runs the circle
// cases too.
class BoxCast : public PhysicsTest, public ::testing::WithParamInterface<CastCase> {
  protected:
    Collider2D* Make(const char* name, const ShapeSpec& s) {
        // Both branches are cast to the base pointer because the conditional operator needs one
        // common type.
        Collider2D* c = s.box ? static_cast<Collider2D*>(Box(name, s.position, s.size))
                              : static_cast<Collider2D*>(Circle(name, s.position, s.radius));
        c->object().local.roll = s.roll;
        return c;
    }
};

TEST_P(BoxCast, MatchesHandComputedGeometry) {
    const CastCase& k = GetParam();
    Collider2D* caster = Make("caster", k.caster);
    Collider2D* target = Make("target", k.target);
    // Only these two colliders exist in the scene, so a correct cast returns 0 or 1; the caster
    // must not report itself.
    int n = caster->Cast(k.direction, QueryFilter2D{}, hits, 16, k.distance);
    if (!k.hit) {
        EXPECT_EQ(n, 0) << "hit at " << hits[0].distance;
        return;
    }
    ASSERT_EQ(n, 1);
    const CastHit2D& h = hits[0];
    EXPECT_EQ(h.collider, target);
    EXPECT_NEAR(h.distance, k.expectDistance, kTol);
    EXPECT_NEAR(h.normal.x, k.expectNormal.x, kTol);
    EXPECT_NEAR(h.normal.y, k.expectNormal.y, kTol);
    EXPECT_NEAR(h.point.x, k.expectPoint.x, kTol);
    EXPECT_NEAR(h.point.y, k.expectPoint.y, kTol);
    // fraction is the share of the allowed move: 1.5 of 5 gives 0.3.
    EXPECT_NEAR(h.fraction, k.expectDistance / k.distance, kTol);
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BoxCast, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CastCase>& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, CornerMeetingCornerExactlyIsAHitAtThatCorner) {
    auto* caster = Box("caster", {-2, 2}, {1, 1});
    Box("target", {0, 0}, {1, 1});
    ASSERT_EQ(caster->Cast({1, -1}, QueryFilter2D{}, hits, 16, 5.f), 1);
    // The caster's corner goes from (-1.5, 1.5) to the target's at (-0.5, 0.5): one unit on each
    // axis, so sqrt(2) in all.
    EXPECT_NEAR(hits[0].distance, 1.41421356f, kTol);
    EXPECT_NEAR(hits[0].point.x, -0.5f, kTol);
    EXPECT_NEAR(hits[0].point.y, 0.5f, kTol);
    // Either face of the corner is a fair normal, as long as it opposes the motion.
    EXPECT_NEAR(hits[0].normal.Length(), 1.f, kTol);
    EXPECT_LT(Vec2::Dot(hits[0].normal, Vec2{1, -1}), 0.f);
}

TEST_F(PhysicsTest, CastHitsAreSortedByDistanceAndCappedToTheNearest) {
    auto* caster = Box("caster", {0, 0}, {1, 1});
    // Created out of distance order, so results left in creation order would fail.
    auto* far = Box("far", {6, 0}, {1, 1});
    auto* near = Box("near", {2, 0}, {1, 1});
    auto* middle = Box("middle", {4, 0}, {1, 1});
    int n = caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 10.f);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(hits[0].collider, near);
    EXPECT_EQ(hits[1].collider, middle);
    EXPECT_EQ(hits[2].collider, far);
    EXPECT_NEAR(hits[0].distance, 1.f, kTol);
    EXPECT_NEAR(hits[1].distance, 3.f, kTol);
    EXPECT_NEAR(hits[2].distance, 5.f, kTol);

    // With room for two, the farthest hit is dropped, not whichever was found last.
    n = caster->Cast({1, 0}, QueryFilter2D{}, hits, 2, 10.f);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(hits[0].collider, near);
    EXPECT_EQ(hits[1].collider, middle);
}

TEST_F(PhysicsTest, CastFilterSkipsTriggersAndMaskedLayers) {
    auto* caster = Box("caster", {0, 0}, {1, 1}, "Player");
    auto* trigger = Box("trigger", {2, 0}, {1, 1}, "Hitbox", true);
    auto* level = Box("level", {4, 0}, {1, 1}, "Level");
    auto* ui = Box("ui", {6, 0}, {1, 1}, "UI");

    // The default filter leaves out the trigger but keeps both layers.
    int n = caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 10.f);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(hits[0].collider, level);
    EXPECT_EQ(hits[1].collider, ui);

    QueryFilter2D levelOnly;
    // The mask has one bit per layer index, so this lets through Level alone.
    levelOnly.SetLayerMask(1u << Layer("Level"));
    n = caster->Cast({1, 0}, levelOnly, hits, 16, 10.f);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hits[0].collider, level);

    n = caster->Cast({1, 0}, QueryFilter2D::NoFilter(), hits, 16, 10.f);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(hits[0].collider, trigger);
}

TEST_F(PhysicsTest, OwnBodyNeverHitsItself) {
    auto* main = Box("fighter", {0, 0}, {1, 2}, "Player");
    Body2D* body = Body(main);
    // Parenting the hitbox under main puts it on main's body, as the attachedRigidbody check
    // confirms. It spans x from -0.5 to 1.5 and so overlaps main from the start.
    Object* hitboxObject = Place("hitbox", {0.5f, 0}, "Hitbox", &main->object());
    auto* hitbox = hitboxObject->AddComponent<BoxCollider2D>();
    hitbox->size = {2, 1};
    hitbox->isTrigger = true;
    auto* wall = Box("wall", {3, 0}, {1, 4}, "Level");

    EXPECT_EQ(hitbox->attachedRigidbody(), body);
    // NoFilter admits triggers, so it is the shared body, not the filter, that keeps the
    // overlapping hitbox out of the result.
    int n = main->Cast({1, 0}, QueryFilter2D::NoFilter(), hits, 16, 5.f);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hits[0].collider, wall);
    EXPECT_EQ(hits[0].rigidbody, nullptr);

    // The body casts both colliders: the hitbox reaches the wall first (its right edge is at 1.5).
    n = body->Cast({1, 0}, QueryFilter2D::NoFilter(), hits, 16, 5.f);
    // One hit for the wall, not one per casting collider: main alone would reach it after 2.5 -
    // 0.5 = 2, and the nearer 1 is kept.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hits[0].collider, wall);
    EXPECT_NEAR(hits[0].distance, 1.f, kTol);
}

TEST_F(PhysicsTest, BodyCastReportsOtherBodies) {
    auto* arrow = Box("arrow", {0, 0}, {0.5f, 0.1f}, "Arrow", true);
    Body2D* arrowBody = Body(arrow);
    auto* fighter = Box("fighter", {2, 0}, {1, 2}, "Player");
    Body2D* fighterBody = Body(fighter);
    auto* level = Box("level", {4, 0}, {1, 4}, "Level");

    int n = arrowBody->Cast({1, 0}, QueryFilter2D::NoFilter(), hits, 4, 5.f);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(hits[0].rigidbody, fighterBody);
    // The fighter's left face at 1.5 less the arrow's right edge at 0.25.
    EXPECT_NEAR(hits[0].distance, 1.25f, kTol);
    EXPECT_EQ(hits[1].collider, level);

    // Switching simulation off works both ways: such a body finds nothing when it casts, and its
    // colliders are not found by others, as the second half shows.
    arrowBody->simulated = false;
    EXPECT_EQ(arrowBody->Cast({1, 0}, QueryFilter2D::NoFilter(), hits, 4, 5.f), 0);
    arrowBody->simulated = true;
    fighterBody->simulated = false;
    n = arrowBody->Cast({1, 0}, QueryFilter2D::NoFilter(), hits, 4, 5.f);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hits[0].collider, level);
}

TEST_F(PhysicsTest, YawMirrorsTheColliderOffset) {
    auto* box = Box("fighter", {0, 0}, {1, 1});
    box->offset = {1.f, 0.25f};
    Rect right = box->WorldBounds();
    // x and y are the lower-left corner: 1 - 0.5 = 0.5 and 0.25 - 0.5 = -0.25.
    EXPECT_NEAR(right.x, 0.5f, kTol);
    EXPECT_NEAR(right.y, -0.25f, kTol);

    // Half a turn about the vertical axis takes the offset from x = 1 to x = -1; y and the size
    // stay as they were.
    box->object().local.yaw = 180.f;
    Rect left = box->WorldBounds();
    EXPECT_NEAR(left.x, -1.5f, kTol);
    EXPECT_NEAR(left.y, -0.25f, kTol);
    EXPECT_NEAR(left.width, 1.f, kTol);

    // Casting left now starts from the mirrored box: its left face is at -1.5.
    auto* wall = Box("wall", {-4, 0}, {1, 4});
    int n = box->Cast({-1, 0}, QueryFilter2D{}, hits, 16, 5.f);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hits[0].collider, wall);
    // From the mirrored left face at -1.5 to the wall's right face at -3.5.
    EXPECT_NEAR(hits[0].distance, 2.f, kTol);
    EXPECT_NEAR(hits[0].normal.x, 1.f, kTol);
}

TEST_F(PhysicsTest, ScaleAndParentTransformShapeTheCollider) {
    Object* parent = Place("parent", {10, 0});
    parent->local.scale = {2.f, 3.f, 1.f};
    Object* child = Place("child", {1, 0}, "Default", parent);
    auto* box = child->AddComponent<BoxCollider2D>();
    box->size = {1, 1};
    auto* circle = child->AddComponent<CircleCollider2D>();
    circle->radius = 0.5f;
    Rect r = box->WorldBounds();
    EXPECT_NEAR(r.x, 11.f, kTol);  // child at 10 + 2*1, box 2 wide
    EXPECT_NEAR(r.width, 2.f, kTol);
    EXPECT_NEAR(r.height, 3.f, kTol);
    EXPECT_NEAR(circle->WorldBounds().width, 3.f, kTol);  // radius takes the larger scale
}

TEST_F(PhysicsTest, DisabledAndInactiveCollidersTakeNoPart) {
    auto* caster = Box("caster", {0, 0}, {1, 1});
    auto* wall = Box("wall", {3, 0}, {1, 4});
    wall->SetEnabled(false);
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 5.f), 0);
    // Hitting again once enabled shows that the miss before came from the switch and not from the
    // geometry; the active flag is tested the same way.
    wall->SetEnabled(true);
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 5.f), 1);
    wall->object().SetActive(false);
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 5.f), 0);
    wall->object().SetActive(true);
    caster->SetEnabled(false);
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 5.f), 0);
    // The wall is active again here, so the disabled caster alone makes the result invalid.
    EXPECT_FALSE(caster->Distance(*wall).isValid);
}

TEST_F(PhysicsTest, CollidersThatMoveAreFoundWhereTheyAreNow) {
    auto* caster = Box("caster", {0, 0}, {1, 1});
    auto* wall = Box("wall", {50, 0}, {1, 4});
    // The wall starts out of reach, then moves once through its body and once through its object.
    // No simulation step runs between a move and its cast, so the cast has to use the current
    // transforms.
    Body(wall)->SetPosition({3, 0});
    int n = caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 5.f);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(hits[0].distance, 2.f, kTol);
    wall->object().SetPosition(Vec2{-30, 0});
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 5.f), 0);
}

TEST_F(PhysicsTest, BadCastArgumentsReturnNothingOrOnlyContacts) {
    auto* caster = Box("caster", {0, 0}, {1, 1});
    Box("wall", {3, 0}, {1, 4});
    // A null buffer, no capacity, a negative distance and a NaN distance each give 0 hits, though
    // the wall is in the way.
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, nullptr, 16, 5.f), 0);
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 0, 5.f), 0);
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, -5.f), 0);
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, std::nanf("")), 0);
    int n = caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, INFINITY);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(hits[0].distance, 2.f, kTol);
    // A finite distance divided by an infinite one is exactly 0, so the fraction says nothing of
    // how far the hit is.
    EXPECT_EQ(hits[0].fraction, 0.f);
}

}  // namespace
}  // namespace tovek::testing

namespace tovek::testing {
namespace {

TEST_F(PhysicsTest, AColliderAtANonFinitePlaceIsLeftOutWithOneWarning) {
    auto* caster = Box("caster", {0, 0}, {1, 1});
    auto* lost = Box("lost", {3, 0}, {1, 4});
    Box("wall", {5, 0}, {1, 4});
    // The capture must exist before the first cast that meets the NaN, or the single warning would
    // be missed.
    LogCapture capture;
    lost->object().local.position.x = std::nanf("");
    // Three casts meet the same bad collider, yet the count below must be 1. Each still finds the
    // wall behind it, at 4.5 - 0.5 = 4.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 10.f), 1);
        EXPECT_NEAR(hits[0].distance, 4.f, 1e-5f);
    }
    EXPECT_EQ(capture.Count(LogLevel::Warning), 1);
    EXPECT_TRUE(capture.ContainsSubstring("lost"));
    EXPECT_FALSE(caster->Distance(*lost).isValid);
    // Being left out is not permanent: with a finite place again the collider is hit along with
    // the wall, making 2.
    lost->object().local.position.x = 3.f;
    EXPECT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 10.f), 2);
}

}  // namespace
}  // namespace tovek::testing
