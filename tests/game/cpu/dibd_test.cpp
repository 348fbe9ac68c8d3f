// The CPU's directional influence: the Survival direction's geometry and limits, the random policy,
// and a real hit whose knockback it bends.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/random.h"
#include "game/cpu/cpu_task_fixture.h"
#include "game/cpu/dibd.h"
#include "game/match/fixed_step_behaviour_manager.h"

namespace tovek::game {
namespace {

using bt::TaskResult;
using testing::CpuTaskTest;

// Tests the direction that the DIBD task gives a fighter under knockback, at three depths. Two
// tests call SurvivalInput directly, with chosen or random launches. Two more tick the task as a
// one-node tree and read what it left in lastTouchDeltaPosition. The last lands a real hit, lets
// the tree run through the hit lag and compares the flight's angle to the corner before and after.
// diType 0 picks the Survival policy, 1 the random one.
class Dibd : public CpuTaskTest {
  protected:
    DIBD task;
};

// The escape point sits one unit above the corner: for ur = (10, 5) the rows' e is (10, 6). In the
// first row the fighter stands at (0, 6), so e lies straight along the launch.
TEST_F(Dibd, SurvivalGeometry) {
    const Vec2 ur{10.f, 5.f}, ll{-10.f, -5.f};
    struct Row {
        const char* what;
        Vec2 v, position;
        float sensitivity;
        Vec2 expected;  // NaN: only checked for finiteness and unit length
    } rows[] = {
        // e = (10, 6) along the launch: c = 1, no turn; across the launch on e's side: (0, 1)
        {"along the launch", {5.f, 0.f}, {0.f, 6.f}, 0.3f, {0.f, 1.f}},
        // e parallel to the launch from the origin: dot(e, p) = 0 leaves the knockback unbent
        {"dot(e, p) = 0", {10.f, 6.f}, {0.f, 0.f}, 0.3f, {0.f, 0.f}},
        // sensitivity 0 or NaN: no bend of the across-direction instead of an infinite angle
        {"sensitivity 0", {5.f, 0.f}, {0.f, 0.f}, 0.f, {0.f, 1.f}},
        {"sensitivity NaN", {5.f, 0.f}, {0.f, 0.f}, NAN, {0.f, 1.f}},
        {"no launch", {0.f, 0.f}, {1.f, 1.f}, 0.3f, {0.f, 0.f}},
        {"a NaN launch", {NAN, 1.f}, {1.f, 1.f}, 0.3f, {0.f, 0.f}},
    };
    for (const Row& row : rows) {
        const Vec2 out = task.SurvivalInput(row.v, row.position, ur, ll, row.sensitivity);
        // No comparison with NaN holds, so a NaN result fails here and the degenerate rows also
        // prove the output finite.
        EXPECT_NEAR(out.x, row.expected.x, 1e-5f) << row.what;
        EXPECT_NEAR(out.y, row.expected.y, 1e-5f) << row.what;
    }
    // Straight up (v.x = 0) aims at the upper-left escape point.
    task.SurvivalInput({0.f, 8.f}, {0.f, 0.f}, ur, ll, 0.3f);
    // x = -10 comes from the lower-left corner and y = 5 + 1 from the upper-right one; seen from
    // the origin that is (-10, 6), about (-0.857, 0.514) once normalised.
    EXPECT_NEAR(task.vD_normed.x, Vec2(-10.f, 6.f).Normalized().x, 1e-6f);
    EXPECT_NEAR(task.vD_normed.y, Vec2(-10.f, 6.f).Normalized().y, 1e-6f);
}

TEST_F(Dibd, SurvivalIsAFiniteUnitVectorForAnyLaunch) {
    for (int i = 0; i < 2000; ++i) {
        const Vec2 v{Random::Range(-30.f, 30.f), Random::Range(-30.f, 30.f)};
        const Vec2 pos{Random::Range(-12.f, 12.f), Random::Range(-6.f, 8.f)};
        const Vec2 out = task.SurvivalInput(v, pos, {10.f, 5.f}, {-10.f, -5.f}, Random::Range(0.f, 2.f));
        ASSERT_TRUE(std::isfinite(out.x) && std::isfinite(out.y)) << v << pos;
        const float l = out.Length();
        // Zero is a valid answer, as for no launch; any other result must have length 1 within
        // float rounding.
        ASSERT_TRUE(l == 0.f || std::fabs(l - 1.f) < 1e-4f) << v << pos << " gives " << out;
    }
}

constexpr const char* kDiTree =
    R"({"type": "DIBD", "diType": %d, "upperRight": {"var": "u"}, "lowerLeft": {"var": "l"}})";

std::string DiTree(int type) {
    char buf[200];
    std::snprintf(buf, sizeof buf, kDiTree, type);
    return buf;
}

TEST_F(Dibd, RandomSpreadsOverBothSignsAndSucceedsAtOnceOutsideHitLag) {
    bt::BehaviorTree* tree = Tree(target, DiTree(1));
    int positiveX = 0, positiveY = 0;
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(Tick(tree), TaskResult::Success) << "not in hit lag: written once, done";
        const Vec2 d = target->lastTouchDeltaPosition;
        ASSERT_TRUE(d.x >= -1.f && d.x <= 1.f && d.y >= -1.f && d.y <= 1.f);
        positiveX += d.x > 0.f;
        positiveY += d.y > 0.f;
    }
    // Over 400 even draws the share's standard deviation is 0.5 / 20 = 0.025, so 0.08 allows about
    // three of them: 168 to 232 positives pass.
    EXPECT_NEAR(positiveX / 400.0, 0.5, 0.08);
    EXPECT_NEAR(positiveY / 400.0, 0.5, 0.08);
}

TEST_F(Dibd, SurvivalWithoutTheCornersFailsAndWritesNothing) {
    bt::BehaviorTree* tree = Tree(target, DiTree(0));
    // Neither policy yields a vector of length 5, so a write before the failure would show.
    target->lastTouchDeltaPosition = {3.f, 4.f};
    EXPECT_EQ(Tick(tree), TaskResult::Failure);
    EXPECT_EQ(target->lastTouchDeltaPosition, Vec2(3.f, 4.f));
}

TEST_F(Dibd, ARealHitIsBentTowardsTheEscapeCornerAndTheTaskRunsThroughTheHitLag) {
    struct Row {
        int type;
        bool bendsTowardsCorner;
    } rows[] = {{0, true}, {1, false}};
    for (const Row& row : rows) {
        SetUp();  // a fresh stage for each policy
        world.CreateObject("Relay")->AddComponent<FixedStepBehaviourManager>();
        Object* ur = Point({12.f, 8.f}, "UpperRight");
        Object* ll = Point({-12.f, -6.f}, "LowerLeft");
        bt::BehaviorTree* tree = Tree(target, DiTree(row.type));
        tree->SetVariable<Object*>("u", ur);
        tree->SetVariable<Object*>("l", ll);
        const Vec2 launch{9.f, 3.f};
        const Vec3 at = target->object().position();
        // y is 8 + 1: the escape point, not the corner object itself.
        const Vec2 toCorner = (Vec2{12.f, 9.f} - Vec2{at.x, at.y}).Normalized();
        target->TakeHit(Impact(10.f, 0.f, 0.3f, 0.f, 0.1f, 0.f, 25.f, launch, 1.f, 1.f), jony);
        int running = 0;
        for (int i = 0; i < 30 && target->duringHitLag(); ++i) {
            // The loop never calls Tick, so the tree's results here come from the stage's own
            // steps.
            Steps(1);
            running += tree->lastResult() == TaskResult::Running;
        }
        ASSERT_FALSE(target->duringHitLag());
        EXPECT_GT(running, 0) << "the task runs while the hit lag lasts";
        const Vec2 after = target->currentImpact().impactVelocity;
        ASSERT_TRUE(std::isfinite(after.x) && std::isfinite(after.y));
        const float before = std::acos(Vec2::Dot(launch.Normalized(), toCorner));
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
        const float now = std::acos(Clamp(Vec2::Dot(after.Normalized(), toCorner), -1.f, 1.f));
        // The random policy may turn the flight either way, so its row has no angle to check.
        if (row.bendsTowardsCorner) {
            EXPECT_LT(now, before) << "Survival turns the flight towards the upper corner";
            EXPECT_LE(before - now, std::atan(0.3f) + 1e-4f) << "by at most the DI's reach";
        }
    }
}

}  // namespace
}  // namespace tovek::game
