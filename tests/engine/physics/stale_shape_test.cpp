// Shapes are kept between queries: every change a shape depends on must show in the next query,
// whichever of the transform chain, offset, size, layer, trigger flag or body it was, and whether
// the query scans a few colliders or walks the tree of many.
#include <functional>
#include <ostream>
#include <string>

#include "engine/physics/physics_fixture.h"

namespace tovek::testing {
namespace {

constexpr float kTol = 1e-5f;

/// A caster (with a body) at the origin and a wall that is the child of a parent at x = 3.
struct Scene {
    BoxCollider2D* caster;
    Object* parent;
    BoxCollider2D* wall;
};

struct StaleCase {
    const char* name;
    std::function<void(Scene&)> change;
    int hits;        ///< of a cast right for 5 units that skips triggers
    float distance;  ///< of the first hit, when there is one
};

const StaleCase kCases[] = {
    {"ParentMoves", [](Scene& s) { s.parent->local.position.x = 4.f; }, 1, 3.f},
    {"ParentScales", [](Scene& s) { s.parent->local.scale.x = 3.f; }, 1, 1.f},
    {"ParentTurnsAQuarter", [](Scene& s) { s.parent->local.roll = 90.f; }, 1, 0.5f},  // 4 tall becomes 4 wide
    {"WallMovesInItsParent", [](Scene& s) { s.wall->object().local.position.x = -1.f; }, 1, 1.f},
    {"WallMovesOntoTheCaster", [](Scene& s) { s.wall->object().local.position.x = -3.f; }, 1, 0.f},
    {"OffsetChanges",
     [](Scene& s) {
         s.wall->offset = {1.f, 0.f};
     },
     1, 3.f},
    {"SizeChanges",
     [](Scene& s) {
         s.wall->size = {3.f, 4.f};
     },
     1, 1.f},
    {"LayerLeavesTheMask", [](Scene& s) { s.wall->object().layer = Layers::NameToLayer("Level"); }, 0, 0.f},
    {"BecomesATrigger", [](Scene& s) { s.wall->isTrigger = true; }, 0, 0.f},
    {"JoinsTheCastersBody", [](Scene& s) { s.wall->object().SetParent(&s.caster->object()); }, 0, 0.f},
    {"ParentGetsABodyThatIsNotSimulated", [](Scene& s) { s.parent->AddComponent<Body2D>()->simulated = false; }, 0,
     0.f},
    {"MovesToANewParent",
     [](Scene& s) {
         Object* other = s.parent->world().CreateObject("other");
         other->local.position = {5.5f, 0.f, 0.f};
         s.wall->object().SetParent(other, false);
     },
     1, 4.5f},
};

void PrintTo(const StaleCase& c, std::ostream* os) {
    *os << c.name;
}

class StaleShape : public PhysicsTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleShape, TheNextQuerySeesTheChange) {
    Scene s;
    s.caster = Box("caster", {0, 0}, {1, 1});
    Body(s.caster);
    s.parent = Place("parent", {3, 0});
    s.wall = Place("wall", {0, 0}, "Default", s.parent)->AddComponent<BoxCollider2D>();
    s.wall->size = {1.f, 4.f};
    QueryFilter2D filter;
    filter.SetLayerMask(1u << Layer("Default"));
    ASSERT_EQ(s.caster->Cast({1, 0}, filter, hits, 16, 5.f), 1);
    ASSERT_NEAR(hits[0].distance, 2.f, kTol);

    GetParam().change(s);
    int n = s.caster->Cast({1, 0}, filter, hits, 16, 5.f);
    ASSERT_EQ(n, GetParam().hits);
    if (n > 0) {
        EXPECT_EQ(hits[0].collider, s.wall);
        EXPECT_NEAR(hits[0].distance, GetParam().distance, kTol);
    }
    // Overlap and circle queries read the same kept shapes.
    Collider2D* found[4];
    const bool touchesCaster = n > 0 && GetParam().distance == 0.f;
    EXPECT_EQ(s.caster->Overlap(filter, found, 4), touchesCaster ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleShape, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysicsTest, ACircleQueryFindsAColliderWhoseParentMovedOntoIt) {
    Object* parent = Place("parent", {10, 0});
    auto* box = Place("box", {0, 0}, "Default", parent)->AddComponent<BoxCollider2D>();
    Collider2D* found[4];
    const uint32_t all = ~0u;
    EXPECT_EQ(Physics2D::OverlapCircle({0, 0}, 0.25f, all, found, 4), 0);
    parent->local.position.x = 0.f;
    ASSERT_EQ(Physics2D::OverlapCircle({0, 0}, 0.25f, all, found, 4), 1);
    EXPECT_EQ(found[0], box);
}

TEST_F(PhysicsTest, AShapeUnderADeepChainOfParentsFollowsTheTopOne) {
    Object* top = Place("top", {0, 0});
    Object* o = top;
    for (int i = 0; i < 9; ++i) o = Place("link", {0, 0}, "Default", o);
    auto* box = o->AddComponent<BoxCollider2D>();
    Collider2D* found[4];
    top->local.position.x = 20.f;
    ASSERT_EQ(Physics2D::OverlapCircle({20, 0}, 0.25f, ~0u, found, 4), 1);
    EXPECT_EQ(found[0], box);
    top->local.position.x = 40.f;
    EXPECT_EQ(Physics2D::OverlapCircle({20, 0}, 0.25f, ~0u, found, 4), 0);
}

// A query looks only at what it may report; a collider that moved while no query could see it (on
// another layer, or a trigger) is found where it is as soon as one can, scanned or in the tree.
TEST_F(PhysicsTest, AColliderThatMovedUnseenIsFoundWhereItIsOnceAQueryMaySeeIt) {
    struct Hide {
        const char* how;
        void (*hide)(BoxCollider2D&, bool hidden);
    };
    const Hide hides[] = {
        {"on another layer",
         [](BoxCollider2D& b, bool h) { b.object().layer = Layers::NameToLayer(h ? "Level" : "Default"); }},
        {"a trigger", [](BoxCollider2D& b, bool h) { b.isTrigger = h; }},
    };
    for (const Hide& h : hides)
        for (int far : {0, 80}) {
            SCOPED_TRACE(std::string(h.how) + (far ? ", in the tree" : ", scanned"));
            auto* caster = Box("caster", {0, 0}, {1, 1});
            Body(caster);
            auto* wall = Box("wall", {6, 0}, {1, 4});
            for (int i = 0; i < far; ++i) Box("far", {100.f + 2.f * static_cast<float>(i), 50.f}, {1, 1});
            QueryFilter2D filter;
            filter.SetLayerMask(1u << Layer("Default"));
            ASSERT_EQ(caster->Cast({1, 0}, filter, hits, 16, 10.f), 1);
            h.hide(*wall, true);
            EXPECT_EQ(caster->Cast({1, 0}, filter, hits, 16, 10.f), 0);
            wall->object().local.position.x = 2.f;
            EXPECT_EQ(caster->Cast({1, 0}, filter, hits, 16, 10.f), 0);
            Collider2D* found[4];
            EXPECT_EQ(caster->Overlap(filter, found, 4), 0);
            h.hide(*wall, false);
            ASSERT_EQ(caster->Cast({1, 0}, filter, hits, 16, 10.f), 1);
            EXPECT_EQ(hits[0].collider, wall);
            EXPECT_NEAR(hits[0].distance, 1.f, kTol);
            EXPECT_EQ(Physics2D::OverlapCircle({2, 1.5f}, 0.1f, 1u << Layer("Default"), found, 4), 1);
            world.ClearScene();
            world.EndOfFrame();
        }
}

// Two colliders of one body never meet; once the body is destroyed (its memory still there until
// the frame ends) they are two bodiless colliders that do.
TEST_F(PhysicsTest, CollidersOfADestroyedBodyMeetAtOnce) {
    Object* root = Place("root", {0, 0});
    Body2D* body = root->AddComponent<Body2D>();
    auto* left = Place("left", {0, 0}, "Default", root)->AddComponent<BoxCollider2D>();
    Place("right", {3, 0}, "Default", root)->AddComponent<BoxCollider2D>();
    EXPECT_EQ(left->Cast({1, 0}, QueryFilter2D{}, hits, 16, 5.f), 0);
    world.Destroy(body);
    ASSERT_EQ(left->Cast({1, 0}, QueryFilter2D{}, hits, 16, 5.f), 1);
    EXPECT_NEAR(hits[0].distance, 2.f, kTol);
    EXPECT_EQ(hits[0].rigidbody, nullptr);
}

// Few colliders are scanned one by one, many go through the tree: both must find the same.
TEST_F(PhysicsTest, QueriesAgreeWhetherTheColliderCountIsSmallOrLarge) {
    for (int far : {0, 80}) {
        auto* caster = Box("caster", {0, 0}, {1, 1});
        Body(caster);
        Box("near", {3, 0}, {1, 4});
        auto* mover = Box("mover", {6, 0}, {1, 4});
        for (int i = 0; i < far; ++i) Box("far", {100.f + 2.f * static_cast<float>(i), 50.f}, {1, 1});
        ASSERT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 10.f), 2) << far;
        EXPECT_NEAR(hits[0].distance, 2.f, kTol);
        EXPECT_NEAR(hits[1].distance, 5.f, kTol);
        mover->object().local.position.x = 1.5f;  // now in front of "near"
        ASSERT_EQ(caster->Cast({1, 0}, QueryFilter2D{}, hits, 16, 10.f), 2) << far;
        EXPECT_EQ(hits[0].collider, mover);
        EXPECT_NEAR(hits[0].distance, 0.5f, kTol);
        Collider2D* found[4];
        EXPECT_EQ(Physics2D::OverlapCircle({3, 0}, 0.1f, ~0u, found, 4), 1) << far;
        EXPECT_EQ(Physics2D::OverlapCircle({140, 50}, 0.1f, ~0u, found, 4), far > 0 ? 1 : 0);
        world.ClearScene();
        world.EndOfFrame();
    }
}

}  // namespace
}  // namespace tovek::testing
