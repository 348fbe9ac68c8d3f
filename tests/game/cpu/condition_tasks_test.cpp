// The CPU's condition tasks as a tree asset uses them: what each answers, and Failure for a missing piece.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "game/cpu/cpu_task_fixture.h"
#include "game/cpu/in_sight.h"

namespace tovek::game {
namespace {

using bt::TaskResult;
using testing::CpuTaskTest;
// The tests mainly build a one-task tree, point its variables at objects placed round the fighter
// and tick it, reading the answer as S or F. Tables of rows pair settings with the expected
// answer, often right at the edge of a comparison. Failure is the answer both for a condition that
// does not hold and for a missing target or fighter, so log checks tell some of these apart.
constexpr TaskResult S = TaskResult::Success, F = TaskResult::Failure;

class CpuConditions : public CpuTaskTest {};

// The limit is bracketed by (2, 1.9), about 43.5 degrees off and seen, and (0, 2), 90 degrees off
// and not seen. A target on the fighter has no direction and counts as seen either way.
TEST_F(CpuConditions, InSightSeesWhatLiesWithinItsAngleOfTheFacing) {
    const Vec3 me = jony->object().position();
    struct Row {
        Vec2 offset;
        bool facingRight;
        TaskResult result;
    } rows[] = {{{2, 0}, true, S},  {{-2, 0}, true, F},  {{0, 2}, true, F}, {{2, 1.9f}, true, S},
                {{2, 0}, false, F}, {{-2, 0}, false, S}, {{0, 0}, true, S}, {{0, 0}, false, S}};
    bt::BehaviorTree* tree = Tree(jony, R"({"type": "InSight", "targetGo": {"var": "t"}})");
    for (const Row& row : rows) {
        jony->FaceRight(row.facingRight);
        ASSERT_TRUE(tree->SetVariable<Object*>("t", Point({me.x + row.offset.x, me.y + row.offset.y})));
        EXPECT_EQ(Tick(tree), row.result) << row.offset << " facing right " << row.facingRight;
    }
    auto* task = static_cast<InSight*>(tree->root());
    EXPECT_EQ(task->AngleTo(me), 0.f) << "a target on the fighter itself is straight ahead, not NaN";
}

TEST_F(CpuConditions, InSightAndCompareDistanceKeepTheLastPositionWithBothTargetsOrNone) {
    const Vec3 me = jony->object().position();
    for (const char* task : {R"({"type": "InSight", "targetGo": {"var": "t"}, "targetTransform": {"var": "u"}})",
                             R"({"type": "CompareDistance", "operation": 0, "distance": 1, "targetGo": {"var": "t"},
                                 "targetTransform": {"var": "u"}})"}) {
        bt::BehaviorTree* tree = Tree(jony, task);
        tree->SetVariable<Object*>("t", Point({me.x + 0.5f, me.y}));
        EXPECT_EQ(Tick(tree), S) << task;
        // This point would fail both tasks: it lies behind the fighter and 5 away, beyond the
        // distance of 1. Success below therefore comes from the position kept from t.
        tree->SetVariable<Object*>("u", Point({me.x - 5.f, me.y}));
        // Made after the first tick, so the message checked below can only come from the tick with
        // both set.
        LogCapture log;
        EXPECT_EQ(Tick(tree), S) << "both set: the stale position is used";
        EXPECT_TRUE(log.ContainsSubstring("not both"));
        tree->FindVariable("t")->Clear();
        tree->FindVariable("u")->Clear();
        EXPECT_EQ(Tick(tree), S) << "none set: the stale position is used";
    }
}

TEST_F(CpuConditions, CompareDistanceComparesTheDistanceToTheTarget) {
    const Vec3 me = jony->object().position();
    // The target is 2 away. Operations 0 and 5 are strict, so both fail against 2, while 1 and 4
    // accept equality and 3 fails on it. 9 names no comparison and fails.
    struct Row {
        int operation;
        float distance;
        TaskResult result;
    } rows[] = {{0, 3.f, S}, {0, 2.f, F}, {1, 2.f, S}, {4, 2.f, S}, {5, 2.f, F}, {5, 1.f, S}, {3, 2.f, F}, {9, 1.f, F}};
    for (const Row& row : rows) {
        bt::BehaviorTree* tree =
            Tree(jony, R"({"type": "CompareDistance", "targetTransform": {"var": "u"}, "operation": )" +
                           std::to_string(row.operation) + R"(, "distance": )" + std::to_string(row.distance) + "}");
        // Straight above, so a task that looked at x alone would measure 0 instead of 2.
        tree->SetVariable<Object*>("u", Point({me.x, me.y + 2.f}));
        EXPECT_EQ(Tick(tree), row.result) << row.operation << " " << row.distance;
    }
}

TEST_F(CpuConditions, CompareTransformComparesOwnCoordinatesWithTheTargetOrFixedValues) {
    jony->object().SetPosition(Vec2{-1.f, 0.f});
    // Without a target the fighter's own coordinate is compared with the fixed x or y; with one,
    // with the target's coordinate plus the offset, as in 2 - 3.5 = -1.5. Axis 2 and operation 6
    // fall outside the known values and fail.
    struct Row {
        const char* settings;
        bool withTarget;
        TaskResult result;
    } rows[] = {{R"("axis": 0, "operation": 0, "x": 0)", false, S},
                {R"("axis": 0, "operation": 5, "x": 0)", false, F},
                {R"("axis": 1, "operation": 0, "y": 1)", false, S},
                {R"("axis": 0, "operation": 0, "targetGo": {"var": "t"})", true, S},                  // -1 < 2
                {R"("axis": 0, "operation": 0, "targetGo": {"var": "t"}, "offset": -3.5)", true, F},  // -1 < -1.5
                {R"("axis": 1, "operation": 4, "targetGo": {"var": "t"}, "offset": -3)", true, S},    // 0 >= -0.5
                {R"("axis": 2, "operation": 0, "x": 0)", false, F},
                {R"("axis": 0, "operation": 6, "x": 0)", false, F}};
    for (const Row& row : rows) {
        bt::BehaviorTree* tree = Tree(jony, std::string(R"({"type": "CompareTransform", )") + row.settings + "}");
        if (row.withTarget) tree->SetVariable<Object*>("t", Point({2.f, 2.5f}));
        EXPECT_EQ(Tick(tree), row.result) << row.settings;
    }
}

TEST_F(CpuConditions, CompareTransformsColliderCorrectionFollowsTheFacing) {
    jony->object().SetPosition(Vec2{0.f, 0.f});
    jony->mainCollider->offset.x = jony->defaultMainColliderOffset.x + 0.5f;  // an animation shifted it forward
    // The collider's shift beyond its default offset is added to the position facing right and
    // subtracted facing left. With the object at x 0, 0.5 > 0.25 holds and -0.5 > 0.25 does not;
    // without the correction both ticks would fail.
    bt::BehaviorTree* tree = Tree(jony, R"({"type": "CompareTransform", "axis": 0, "operation": 5, "x": 0.25})");
    jony->FaceRight(true);
    EXPECT_EQ(Tick(tree), S) << "facing right the body sits at +0.5";
    jony->FaceRight(false);
    EXPECT_EQ(Tick(tree), F) << "facing left the same offset puts it at -0.5";
}

TEST_F(CpuConditions, CompareTransformTargetsComparesTheTargetWithTheReferencePoint) {
    // The target stands on the left of the comparison, and the offset moves the reference: 2 - 1.5
    // = 0.5. A missing reference logs an error but falls back to the fixed x, 3 < 5, whereas a
    // missing target fails.
    struct Row {
        const char* settings;
        bool withReference, withTarget;
        TaskResult result;
        const char* error;
    } rows[] = {{R"("axis": "X", "operation": "GreaterThan")", true, true, S, nullptr},               // 3 > 1
                {R"("axis": "Y", "operation": "GreaterThan")", true, true, F, nullptr},               // 0 > 2
                {R"("axis": "Y", "operation": "LessThan", "offset": -1.5)", true, true, S, nullptr},  // 0 < 0.5
                {R"("axis": "X", "operation": "LessThan", "x": 5)", false, true, S, "You gotta set targetTransform"},
                {R"("axis": "X", "operation": "LessThan")", true, false, F, "You gotta set targetGo"},
                {R"("axis": 3, "operation": "LessThan")", true, true, F, nullptr}};
    for (const Row& row : rows) {
        bt::BehaviorTree* tree =
            Tree(jony, std::string(R"({"type": "CompareTransformTargets", "targetTransform": {"var": "u"},
            "targetGo": {"var": "t"}, )") +
                           row.settings + "}");
        if (row.withReference) tree->SetVariable<Object*>("u", Point({1.f, 2.f}));
        if (row.withTarget) tree->SetVariable<Object*>("t", Point({3.f, 0.f}));
        LogCapture log;
        EXPECT_EQ(Tick(tree), row.result) << row.settings;
        if (row.error) {
            EXPECT_TRUE(log.Contains(row.error, LogLevel::Error)) << row.settings;
        }
    }
}

TEST_F(CpuConditions, EnumerationsReadByNameOrNumberAndBadNamesAreLoadErrors) {
    auto* tree = jony->object().AddComponent<bt::BehaviorTree>();
    LogCapture log;
    // "Less" is only the beginning of LessThan: a name has to match in full, and the error gives
    // the path of the field.
    EXPECT_FALSE(tree->LoadFromJson(Json::parse(R"({"root": {"type": "CompareDistance", "operation": "Less"}})"), "t"));
    EXPECT_NE(tree->loadError().find("root.operation: expected one of LessThan"), std::string::npos)
        << tree->loadError();
    EXPECT_FALSE(tree->LoadFromJson(Json::parse(R"({"root": {"type": "DIBD", "diType": "Panic"}})"), "t"));
    EXPECT_NE(tree->loadError().find("expected one of Survival, Random"), std::string::npos) << tree->loadError();
}

TEST_F(CpuConditions, TargetDamageGreaterThanIsStrict) {
    bt::BehaviorTree* tree =
        Tree(jony, R"({"type": "TargetDamageGreaterThan", "targetGo": {"var": "t"}, "damageThreshold": 50})");
    EXPECT_EQ(Tick(tree), F) << "no target";
    tree->SetVariable<Object*>("t", Point({0, 0}));
    EXPECT_EQ(Tick(tree), F) << "a target that is not a fighter";
    tree->SetVariable<Object*>("t", &target->object());
    // 50 against a threshold of 50 is the edge that must fail; 50.1 is just over it.
    for (auto [damage, result] : {std::pair{50.f, F}, {50.1f, S}, {0.f, F}}) {
        target->cumulativeDamage = damage;
        EXPECT_EQ(Tick(tree), result) << damage;
    }
}

TEST_F(CpuConditions, TasksWithoutTheirFighterFailAndTheTreeGoesOn) {
    Object* bare = world.CreateObject("Bare");
    // The first task's x < 100 would hold for an object anywhere left of 100, so its Failure comes
    // from the missing fighter and not from the condition.
    for (const char* root : {R"({"type": "CompareTransform", "axis": 0, "operation": 0, "x": 100})",
                             R"({"type": "DIBD", "upperRight": {"var": "u"}, "lowerLeft": {"var": "l"}})"}) {
        // The second round finds the tree the first one added and loads over it, so the object
        // does not end up with two.
        auto* tree = bare->GetComponent<bt::BehaviorTree>();
        if (!tree) tree = bare->AddComponent<bt::BehaviorTree>();
        ASSERT_TRUE(tree->LoadFromJson(
            Json::parse(std::string(R"({"variables": {"u": "object", "l": "object"}, "root": )") + root + "}"),
            "bare"));
        LogCapture log;
        EXPECT_EQ(Tick(tree), F) << root;
        EXPECT_TRUE(log.Contains("player IS NULL", LogLevel::Warning)) << root;
        EXPECT_EQ(Tick(tree), F) << root;
        EXPECT_TRUE(tree->enabled());
    }
}

TEST_F(CpuConditions, BernoulliSucceedsWithItsProbability) {
    // The tree's p is bound to this global, so the last row's task reads 0.3 through the variable.
    world.GetModule<bt::BehaviorTreeManager>().globals().Set("MultiFocusProb", 0.3f);
    // p is pasted into the JSON as it stands, so a row can give a number or a variable reference.
    // Over 1000 draws the rate at 0.5 has a standard deviation of about 0.016, so 0.04 allows
    // about 2.5 of them; 0 and 1 leave nothing to chance and get no tolerance.
    struct Row {
        const char* p;
        double rate, tolerance;
    } rows[] = {{"0", 0.0, 0.0}, {"1", 1.0, 0.0}, {"0.5", 0.5, 0.04}, {R"({"var": "p"})", 0.3, 0.04}};
    for (const Row& row : rows) {
        auto* tree = jony->object().GetComponent<bt::BehaviorTree>();
        if (!tree) tree = jony->object().AddComponent<bt::BehaviorTree>();
        tree->SetEnabled(true);  // the template's tree is off until a CPU side takes the fighter
        ASSERT_TRUE(tree->LoadFromJson(
            Json::parse(std::string(R"({"variables": {"p": {"type": "float", "global": "MultiFocusProb"}},
            "root": {"type": "Bernoulli", "successProbability": )") +
                        row.p + "}}"),
            "bernoulli"));
        int successes = 0;
        for (int i = 0; i < 1000; ++i) successes += Tick(tree) == S;
        EXPECT_NEAR(successes / 1000.0, row.rate, row.tolerance) << row.p;
    }
}

}  // namespace
}  // namespace tovek::game
