// Circle and collider overlaps, separation of two colliders, and the layer collision matrix.
#include "engine/physics/physics_fixture.h"

namespace tovek::testing {
namespace {

// Checks the signed distance between two colliders, the overlap queries, the layer matrix and the
// debug shape list. The separation cases are table rows run through one parameterized test; the
// rest place a small scene and state the depths that decide the result. Overlap results come
// deepest first, so the positions are chosen to give each collider a clearly different depth.
constexpr float kTol = 1e-5f;

// One pair for the Separation test: a true flag makes a 1 x 1 box, a false one a circle of radius
// 0.5, each centred on its position.
struct SeparationCase {
    const char* name;
    bool boxA;
    Vec2 a;
    bool boxB;
    Vec2 b;
    // Negative when the shapes overlap. For a circle centred at x = 0.3 in a unit box, the nearest
    // face is 0.2 away and the radius adds 0.5, giving -0.7.
    float distance;
    Vec2 normal;
};

// Unit boxes (1 x 1) and circles of radius 0.5, A first.
const SeparationCase kSeparations[] = {
    {"BoxesOverlapSideways", true, {0, 0}, true, {0.8f, 0.1f}, -0.2f, {1, 0}},
    {"BoxesOverlapFromBelow", true, {0, 0}, true, {0.1f, -0.7f}, -0.3f, {0, -1}},
    {"BoxesApartSideways", true, {0, 0}, true, {3, 0.2f}, 2.f, {1, 0}},
    {"BoxesApartCornerToCorner", true, {0, 0}, true, {2, 2}, 1.41421356f, {0.70710678f, 0.70710678f}},
    {"BoxesTouching", true, {0, 0}, true, {1, 0.5f}, 0.f, {1, 0}},
    {"BoxAndCircleApartAtCorner", true, {0, 0}, false, {0.5f + 0.6f, 0.5f + 0.8f}, 0.5f, {0.6f, 0.8f}},
    {"CircleCentreInsideBox", false, {0.3f, 0}, true, {0, 0}, -0.7f, {-1, 0}},
    {"CirclesOverlap", false, {0, 0}, false, {0, 0.6f}, -0.4f, {0, 1}},
};

// GoogleTest finds this by argument lookup and prints the row's name in failures instead of its
// raw bytes.
void PrintTo(const SeparationCase& k, std::ostream* os) {
    *os << k.name;
}

class Separation : public PhysicsTest, public ::testing::WithParamInterface<SeparationCase> {};

TEST_P(Separation, IsSignedWithNormalFromFirstToSecond) {
    const SeparationCase& k = GetParam();
    // The cast gives both branches of the conditional one type; a box pointer and a circle pointer
    // do not convert to each other.
    Collider2D* a = k.boxA ? static_cast<Collider2D*>(Box("a", k.a, {1, 1})) : Circle("a", k.a, 0.5f);
    Collider2D* b = k.boxB ? static_cast<Collider2D*>(Box("b", k.b, {1, 1})) : Circle("b", k.b, 0.5f);
    ColliderDistance2D d = a->Distance(*b);
    ASSERT_TRUE(d.isValid);
    EXPECT_NEAR(d.distance, k.distance, kTol);
    // Touching is not overlapping: a distance of 0 expects false here.
    EXPECT_EQ(d.isOverlapped(), k.distance < 0);
    EXPECT_NEAR(d.normal.x, k.normal.x, kTol);
    EXPECT_NEAR(d.normal.y, k.normal.y, kTol);
    // The two points are `distance` apart along the normal.
    Vec2 gap = d.pointB - d.pointA;
    // In an overlap the gap runs against the normal. For boxes at x = 0 and x = 0.8 the faces are
    // at 0.5 and 0.3, so the gap is -0.2 along x.
    EXPECT_NEAR(gap.x, k.normal.x * k.distance, kTol);
    EXPECT_NEAR(gap.y, k.normal.y * k.distance, kTol);
    // Moving A by the signed distance along the normal leaves the two just touching.
    a->object().SetPosition(a->object().position().xy() + d.normal * d.distance);
    // With the same two boxes, A moves to x = -0.2 and its right face comes to 0.3, where B's left
    // face is.
    EXPECT_NEAR(a->Distance(*b).distance, 0.f, kTol);
}

INSTANTIATE_TEST_SUITE_P(Cases, Separation, ::testing::ValuesIn(kSeparations),
                         [](const ::testing::TestParamInfo<SeparationCase>& info) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(PhysicsTest, OverlapCirclePicksOnlyTheLayersAskedFor) {
    auto* player = Box("player", {0.3f, 0}, {1, 1}, "Player");
    auto* ui = Circle("ui", {-0.5f, 0}, 0.3f, "UI", true);
    Box("level", {0, -0.4f}, {4, 0.5f}, "Level");
    Box("default", {0, 0.5f}, {0.5f, 0.5f});
    Box("farPlayer", {3, 0}, {1, 1}, "Player");
    Collider2D* found[4] = {};
    // The level and default boxes also reach into this circle, so the mask alone keeps them out,
    // while farPlayer is on a wanted layer but too far away. The player goes 0.9 deep (radius 0.7
    // plus 0.2 to its left face), the ui circle 0.5.
    int n = Physics2D::OverlapCircle({0, 0}, 0.7f, Layers::GetMask({"Player", "UI"}), found, 4);
    ASSERT_EQ(n, 2);
    // Deepest first: the box covers the centre, the trigger circle only reaches into it.
    EXPECT_EQ(found[0], player);
    EXPECT_EQ(found[1], ui);
}

TEST_F(PhysicsTest, OverlapCircleReportsAtMostCapacity) {
    for (int i = 0; i < 5; ++i) Circle("touchable", {0.1f * static_cast<float>(i), 0}, 0.2f, "Player");
    Collider2D* found[4] = {};
    // All five circles reach in, with centres from 0 to 0.4. The return value is the number
    // written, not the number that overlap.
    EXPECT_EQ(Physics2D::OverlapCircle({0, 0}, 0.7f, Layers::GetMask({"Player"}), found, 4), 4);
    // The one left out is the one reaching in least: the furthest from the centre.
    for (Collider2D* c : found) EXPECT_LT(c->object().position().x, 0.35f);
}

TEST_F(PhysicsTest, OverlapOfAColliderFindsTheDeepestFirstAndSkipsItsOwnBody) {
    auto* fighter = Box("fighter", {0, 0.4f}, {1, 1}, "Player");
    Body(fighter);
    // A child without a body of its own belongs to the fighter's body, so it must stay out of the
    // results even with no filter.
    Object* hitboxObject = Place("hitbox", {0, 0}, "Hitbox", &fighter->object());
    hitboxObject->AddComponent<BoxCollider2D>()->isTrigger = true;
    auto* shallow = Box("floor", {0, -0.5f}, {10, 1}, "Level");  // sunk 0.1
    auto* deep = Box("wall", {0.8f, 0}, {1, 4}, "Level");        // sunk 0.2
    auto* trigger = Box("zone", {0, 0}, {1, 1}, "Boundary", true);
    QueryFilter2D filter;
    filter.SetLayerMask(Physics2D::GetLayerCollisionMask(Layer("Player")));
    Collider2D* found[4] = {};
    // The zone overlaps too and its layer may meet the player's, but it is a trigger and this
    // filter leaves triggers out.
    int n = fighter->Overlap(filter, found, 4);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(found[0], deep);
    EXPECT_EQ(found[1], shallow);
    // Without a filter the zone joins the wall and the floor; the hitbox would make it four.
    EXPECT_EQ(fighter->Overlap(QueryFilter2D::NoFilter(), found, 4), 3);
    EXPECT_EQ(found[0], trigger);  // sunk 0.6 into the zone

    Collider2D* one[1] = {};
    // Room for one must still yield the deepest, so the ordering has to come before the cut to
    // capacity.
    ASSERT_EQ(fighter->Overlap(filter, one, 1), 1);
    EXPECT_EQ(one[0], deep);
    ColliderDistance2D d = fighter->Distance(*one[0]);
    EXPECT_NEAR(d.distance, -0.2f, kTol);
    EXPECT_NEAR(d.normal.x, 1.f, kTol);
}

TEST_F(PhysicsTest, LayerMatrixFollowsTheProjectSettings) {
    const int player = Layer("Player"), level = Layer("Level"), hitbox = Layer("Hitbox");
    const uint32_t mask = Physics2D::GetLayerCollisionMask(player);
    EXPECT_EQ(mask & (1u << player), 0u);  // "Player" with "Player" is ignored
    EXPECT_NE(mask & (1u << level), 0u);
    EXPECT_NE(mask & (1u << hitbox), 0u);
    // The pair is asked both ways round because the matrix must be symmetric.
    EXPECT_TRUE(Physics2D::GetIgnoreLayerCollision(hitbox, level));
    EXPECT_TRUE(Physics2D::GetIgnoreLayerCollision(level, hitbox));
    EXPECT_FALSE(Physics2D::GetIgnoreLayerCollision(hitbox, player));
    // A layer outside 0 to 31 has no bit in the mask and yields an empty one.
    EXPECT_EQ(Physics2D::GetLayerCollisionMask(-1), 0u);
    EXPECT_EQ(Physics2D::GetLayerCollisionMask(32), 0u);
}

TEST_F(PhysicsTest, DebugShapesListEveryEnabledCollider) {
    auto* box = Box("box", {1, 2}, {2, 1}, "Level");
    auto* circle = Circle("circle", {-1, 0}, 0.25f, "Hitbox", true);
    Box("off", {0, 0}, {1, 1})->SetEnabled(false);
    // Starts with three stale entries: a final size of 2 shows that collecting replaces what was
    // there instead of appending.
    std::vector<DebugShape> shapes(3);
    world.GetModule<Physics2D>().CollectDebugShapes(shapes);
    ASSERT_EQ(shapes.size(), 2u);
    // The order of the shapes is not promised, so each is found by its collider.
    const DebugShape& b = shapes[0].collider == box ? shapes[0] : shapes[1];
    const DebugShape& c = shapes[0].collider == box ? shapes[1] : shapes[0];
    EXPECT_EQ(b.kind, DebugShape::Kind::Box);
    EXPECT_EQ(b.layer, Layer("Level"));
    // Corner 0 is the lower left: 1 - 2/2 = 0 and 2 - 1/2 = 1.5. Corner 2 is the one diagonally
    // opposite.
    EXPECT_NEAR(b.corners[0].x, 0.f, kTol);
    EXPECT_NEAR(b.corners[0].y, 1.5f, kTol);
    EXPECT_NEAR(b.corners[2].x, 2.f, kTol);
    EXPECT_NEAR(b.corners[2].y, 2.5f, kTol);
    EXPECT_EQ(c.collider, circle);
    EXPECT_EQ(c.kind, DebugShape::Kind::Circle);
    EXPECT_TRUE(c.isTrigger);
    EXPECT_NEAR(c.radius, 0.25f, kTol);
}

}  // namespace
}  // namespace tovek::testing
