// KrossDraw on a real Kross: the shot angle it picks, when it gives up, the jump read by level, the
// aim's 0.3 steps, and a committed shot that ends although the aim never equals the pose exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/animator.h"
#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/core/random.h"
#include "game/characters/kross.h"
#include "game/cpu/kross_draw.h"
#include "support/teams_fixture.h"

namespace tovek::game {
namespace {

using bt::TaskResult;
using State = KrossDraw::DecisionState;

class KrossDrawTest : public testing::TeamsTest {
  protected:
    void SetUp() override {
        Load({"jony", "kross", "ken"});
        kross = dynamic_cast<Kross*>(Pc(1, 1));
        ASSERT_TRUE(kross);
        kross->object().SetActive(true);
        kross->object().SetPosition(Vec3{0.f, 0.f, 0.f});
        kross->FaceRight(true);
        opponent = Pc(0, 0);
        tree = kross->object().GetComponent<bt::BehaviorTree>();
        tree->SetEnabled(true);
        ASSERT_TRUE(tree->LoadFromJson(Json::parse(R"({"variables": {"t": "object", "level": "int"},
            "root": {"type": "KrossDraw", "targetGo": {"var": "t"}, "cpuStrength": {"var": "level"}}})"),
                                       "kross draw"))
            << tree->loadError();
        tree->SetVariable<Object*>("t", &opponent->object());
        tree->SetVariable<int32_t>("level", 3);
        world.GetModule<bt::BehaviorTreeManager>().Tick();  // starts the task: angles built
        task = static_cast<KrossDraw*>(tree->root());
    }
    void Place(Vec2 at) { opponent->object().SetPosition(Vec3{at.x, at.y, 0.f}); }

    Kross* kross = nullptr;
    Player* opponent = nullptr;
    bt::BehaviorTree* tree = nullptr;
    KrossDraw* task = nullptr;
};

TEST_F(KrossDrawTest, PicksTheNearestShotAngleAndCancelsOutsideTheArcOrWithoutATarget) {
    const Vec2 level = task->MakeDrawVector("0", 2), rising = task->MakeDrawVector("45", 2),
               down = task->MakeDrawVector("-90", 2);
    struct Row {
        Vec2 at;
        bool facingRight;
        bool cancels;
        Vec2 aim;
    } rows[] = {{{5.f, 0.f}, true, false, level},   {{-5.f, 0.f}, false, false, level},
                {{4.f, 4.2f}, true, false, rising}, {{0.f, -4.f}, true, false, down},
                {{0.5f, 6.f}, true, true, {}},      {{-5.f, 0.f}, true, true, {}}};
    for (const Row& row : rows) {
        kross->FaceRight(row.facingRight);
        Place(row.at);
        task->decisionState = State::Draw;
        const Vec2 aim = task->Decision();
        EXPECT_EQ(task->decisionState == State::Cancel, row.cancels) << row.at;
        EXPECT_EQ(aim, row.cancels ? Vec2{} : row.aim) << row.at << " (level 3 never leads)";
    }
    kross->FaceRight(true);
    Place({5.f, 0.f});
    for (auto gone : {0, 1, 2}) {
        task->decisionState = State::Draw;
        opponent->object().SetActive(gone != 0);
        opponent->isFinished = gone == 2;
        if (gone == 1) tree->FindVariable("t")->Clear();
        EXPECT_EQ(task->Decision(), Vec2{});
        EXPECT_EQ(task->decisionState, State::Cancel) << "an absent target (case " << gone << ") puts the bow down";
        tree->SetVariable<Object*>("t", &opponent->object());
    }
}

TEST_F(KrossDrawTest, LeadsAnAirborneTargetOnlyFromTheJumpReadLevel) {
    const Vec2 lead = task->MakeDrawVector("45", 1);
    ASSERT_NEAR(lead.x, 0.35f, 1e-6f);
    const auto leadsOf200 = [&](int level) {
        tree->SetVariable<int32_t>("level", level);
        Random::Seed(7);
        int leads = 0;
        for (int i = 0; i < 200; ++i) {
            task->decisionState = State::Draw;
            leads += task->Decision() == lead;
        }
        return leads;
    };
    // Kross 5 to the left of the target at its height: the nearest shot angle is "0".
    const auto aimFromTheLeft = [&] {
        const Vec3 at = opponent->object().position();
        kross->object().SetPosition(Vec3{at.x - 5.f, at.y, 0.f});
    };
    // Standing on the stage it holds its double jumps, but leading it only sends the arrow over it.
    Frames(10);
    ASSERT_TRUE(opponent->grounded());
    aimFromTheLeft();
    EXPECT_EQ(leadsOf200(4), 0) << "a grounded target is shot straight at";
    EXPECT_EQ(leadsOf200(5), 0);

    // In the air with both double jumps: the target may jump, so level 4 leads it now and then.
    const Vec3 ground = opponent->object().position();
    opponent->object().SetPosition(Vec3{ground.x, ground.y + 3.f, 0.f});
    Frame();
    ASSERT_FALSE(opponent->grounded());
    ASSERT_EQ(opponent->numPossibleDoubleJump(), 2);
    aimFromTheLeft();
    EXPECT_EQ(leadsOf200(3), 0) << "level 3 never leads";
    EXPECT_GT(leadsOf200(4), 10) << "level 4 leads an airborne target that can still double jump";
}

TEST_F(KrossDrawTest, TheAimMovesAtMostPointThreePerTickAndACommittedShotEndsWithinTolerance) {
    kross->lastDraw = {};
    for (int i = 1; i <= 4; ++i) {
        const Vec2 before = kross->lastDraw;
        task->Draw({0.7f, 0.7f});
        EXPECT_LE((kross->lastDraw - before).Length(), 0.3f + 1e-5f);
        EXPECT_EQ(i == 4, (kross->lastDraw - Vec2{0.7f, 0.7f}).Length() < 1e-4f) << "reached on the fourth tick";
    }
    // Outside the aiming state: Running while a loaded bow comes up, Failure with nothing loaded.
    task->decisionState = State::Draw;
    world.GetModule<bt::BehaviorTreeManager>().Tick();
    EXPECT_EQ(tree->lastResult(), TaskResult::Failure) << "no arrow on the string";
    Frames(10);  // past the input buffer of the game's first moments
    kross->LoadArrow(TouchSample{});
    int comingUp = 0;
    for (int i = 0; i < 30 && !kross->IsDrawing(); ++i) {
        world.GetModule<bt::BehaviorTreeManager>().Tick();
        comingUp += tree->lastResult() == TaskResult::Running;
        EXPECT_TRUE(kross->isFirstFrameDrawing()) << "the drag's start waits for the aiming state";
        Frame();
    }
    ASSERT_TRUE(kross->IsDrawing()) << kross->animator->CurrentStateFullPath(0) << " active "
                                    << kross->object().ActiveInHierarchy();
    EXPECT_GT(comingUp, 0);
    // A full draw of 183 pixels never turns the pose back exactly (0.7 comes back a rounding off); the shot still ends.
    kross->maxDrawPixelDeltaPositionMagnitude = 183.f;
    kross->lastDraw = {};
    task->decisionState = State::Shoot;
    task->drawTarget = task->MakeDrawVector("45", 2);
    TaskResult r = TaskResult::Running;
    for (int i = 0; i < 10 && r == TaskResult::Running; ++i) {
        world.GetModule<bt::BehaviorTreeManager>().Tick();
        r = tree->lastResult();
    }
    EXPECT_EQ(r, TaskResult::Success);
}

}  // namespace
}  // namespace tovek::game
