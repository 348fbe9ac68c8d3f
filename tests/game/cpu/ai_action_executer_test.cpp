// The CPU's virtual finger: every movement action moves the fighter exactly as a finger making the
// same touches does; held actions repeat, End lifts the finger, replace actions drag a badge.
#include <cmath>

#include "engine/anim/animator.h"
#include "game/agents/agents_controller.h"
#include "game/common/game_prefs.h"
#include "game/cpu/ai_action_executer.h"
#include "game/input/touch_controller.h"
#include "support/teams_fixture.h"

namespace tovek::game {
namespace {

using Executer = testing::TeamsTest;

// Checks the executer's touch, drag and focus actions by stepping frames and reading the fighter's
// state. In the first test a Pose is recorded after every frame of a scripted finger run and again
// of an executer run in a freshly loaded scene, and the two lists must match exactly, floats
// included. In the later tests a touch action takes effect only in a step, while a replace action
// starts its drag at once.
struct Pose {
    float x, y, vx, vy, yaw;
    std::string state;
    bool operator==(const Pose&) const = default;
};
Pose PoseOf(const Player* pc) {
    const Vec3 p = pc->object().position();
    return {p.x, p.y, pc->velocity.x, pc->velocity.y, pc->object().yaw(), pc->animator->CurrentStateFullPath(0)};
}

TEST_F(Executer, EveryMovementActionMovesTheFighterAsAFingerMakingTheSameTouchesStepByStep) {
    constexpr int kHeld = 10, kAfter = 25;
    for (int action = 0; action < kNumTouchActions; ++action) {
        if (action == static_cast<int>(AIActionName::End)) continue;
        std::vector<Pose> byFinger, byExecuter;
        // 10 + 3 + 25 = 38 frames: frame 0 puts the finger down, 1 to 10 move it, 11 lifts it, 12
        // puts it down again and 13 to 37 let the motion play out.
        constexpr int kFrames = kHeld + 3 + kAfter;
        // A finger: down, the action's delta each step, up, down again. The screen's samples of a
        // frame reach the fighter in the next frame's step.
        Load({"jony"});
        Frames(3);
        Player* pc = Pc(0, 0);
        const Vec2 delta =
            pc->object().GetComponent<AIActionExecuter>()->deltaPositionList[static_cast<size_t>(action)];
        const Vec2 at = Screen(pc->object().position() + Vec3{0.f, 0.7f, 0.f});
        Vec2 finger = at;
        for (int f = 0; f < kFrames; ++f) {
            if (f == 0 || f == kHeld + 2) {
                Frame({Touch(1, FingerPhase::Began, at)});
            } else if (f <= kHeld) {
                finger = finger + delta;
                Frame({Touch(1, FingerPhase::Moved, finger, delta)});
            } else if (f == kHeld + 1) {
                Frame({Touch(1, FingerPhase::Ended, finger)});
            } else {
                Frame();
            }
            byFinger.push_back(PoseOf(pc));
        }

        // The executer on the same fighter in the same scene, one step ahead of the screen.
        Load({"jony"});
        Frames(3);
        pc = Pc(0, 0);
        auto* ex = pc->object().GetComponent<AIActionExecuter>();
        for (int f = 0; f < kFrames; ++f) {
            // The finger's touch of frame 0 reaches the fighter in frame 1, so the executer starts
            // in frame 1. Its put-down takes that step and its first delta comes in frame 2, as
            // with the finger.
            if (f == 1) {
                ex->SetEnabled(true);
                ex->SetTouch(action);
            }
            // The finger lifts in frame 11 and the fighter feels it in frame 12; ending here,
            // before frame 12's step, matches that.
            if (f == kHeld + 2) ex->SetAction(AIActionName::End);
            Frame();
            byExecuter.push_back(PoseOf(pc));
        }
        ASSERT_EQ(byFinger.size(), byExecuter.size());
        for (size_t i = 0; i < byFinger.size(); ++i)
            ASSERT_EQ(byFinger[i], byExecuter[i])
                << AIActionNameText(action) << " differs at step " << i << ": finger x " << byFinger[i].x << " "
                << byFinger[i].state << ", executer x " << byExecuter[i].x << " " << byExecuter[i].state;
        // Sideways motion is measured over the whole run, but height at frame 5, in the middle of
        // the hold, because a fighter that jumped may have landed again by the last frame.
        const float moved =
            std::fabs(byFinger.back().x - byFinger.front().x) + std::fabs(byFinger[kHeld / 2].y - byFinger.front().y);
        // Staying put or pulling straight down need not move the fighter, so only a sideways or
        // upward delta is held to this.
        if (delta.x != 0.f || delta.y > 0.f) {
            EXPECT_GT(moved, 0.05f) << AIActionNameText(action) << " moves the fighter";
        }
    }
}

TEST_F(Executer, AHeldActionRepeatsItsDeltaAndEndLiftsTheFingerWhichComesDownAgainNextStep) {
    Player* pc = Pc(1, 0);
    auto* ex = pc->object().GetComponent<AIActionExecuter>();
    ASSERT_TRUE(ex->enabled()) << "the spawner enabled the CPU's executer";
    EXPECT_FALSE(Pc(0, 0)->object().GetComponent<AIActionExecuter>()->enabled());
    EXPECT_TRUE(pc->isTouched()) << "the virtual finger rests on the fighter";
    ex->SetAction(AIActionName::LargeRight);
    for (float expected : {50.f, 100.f, 150.f}) {
        Frame();
        EXPECT_EQ(ex->touchPosition, (Vec2{expected, 0.f}));
        EXPECT_EQ(pc->lastTouchDeltaPosition, (Vec2{50.f, 0.f}));
    }
    EXPECT_EQ(ex->pendingAction, static_cast<int>(AIActionName::LargeRight)) << "a held action is not used up";
    ex->SetAction(AIActionName::Stay);
    Frames(3);
    EXPECT_EQ(ex->touchPosition, (Vec2{150.f, 0.f}));
    EXPECT_TRUE(pc->isTouched());

    // Lifting and moving again takes three steps: End lifts the finger and clears the pending
    // action to -1, the next step puts it down at the origin, and only the one after adds
    // SmallUp's 20.
    ex->SetTouch(static_cast<int>(AIActionName::End));
    Frame();
    EXPECT_FALSE(pc->isTouched());
    EXPECT_EQ(ex->pendingAction, -1);
    ex->SetTouch(static_cast<int>(AIActionName::SmallUp));
    Frame();
    EXPECT_TRUE(pc->isTouched()) << "put down again";
    EXPECT_EQ(ex->touchPosition, (Vec2{0.f, 0.f})) << "the new action waits for the step after the put-down";
    Frame();
    EXPECT_EQ(ex->touchPosition, (Vec2{0.f, 20.f}));

    for (int bad : {-1, 21, 1000}) {
        ex->SetTouch(bad);
        EXPECT_EQ(ex->pendingAction, static_cast<int>(AIActionName::SmallUp)) << bad;
    }
    EXPECT_TRUE(logs.ContainsSubstring("action -1 is not one of 0..20"));
}

TEST_F(Executer, AReplaceActionDragsTheWaitingBadgeOntoTheFighterInAQuarterSecondAndSwitches) {
    Frames(3);
    Player* self = Pc(1, 0);
    Player* target = side[1]->kenPc.Get();
    ASSERT_TRUE(target);
    ASSERT_FALSE(OnStage(target));
    auto* ex = self->object().GetComponent<AIActionExecuter>();
    Badge(1, 1)->StartSpawnCount();
    const Vec3 place = self->object().position();
    const Vec3 from = target->playerUI->object().position();
    ex->SetAction(AIActionName::ReplaceKen);
    ASSERT_TRUE(ex->currentTT);
    EXPECT_FALSE(Badge(1, 1)->IsCounting()) << "the drag cancels the side's other countdowns";
    const float start = world.clock().Now();
    ex->SetAction(AIActionName::ReplaceJony);  // ignored while a drag runs
    Vec3 lastIcon = from;
    int steps = 0;
    bool straight = true;
    // The cap of 40 keeps a drag that never ends from hanging the test; the step count check below
    // then fails.
    while (ex->currentTT && steps < 40) {
        Frame();
        ++steps;
        // The drag can finish inside the frame just run; the switch has then been made and the
        // badge is no longer on its way.
        if (!ex->currentTT) break;
        const Vec3 icon = target->playerUI->spriteRendererObject->position();
        // On the line from the badge to the fighter, and always further along it.
        const Vec3 along = place - from;
        // Projects the icon onto the line from badge to fighter, as a fraction of its length: with
        // the line running (4, 0) and the icon (1, 0) from the start, t = 4 / 16 = 0.25.
        const float t =
            ((icon - from).x * along.x + (icon - from).y * along.y) / (along.x * along.x + along.y * along.y);
        const Vec3 onLine = from + along * t;
        // The &= keeps a miss from being overwritten by a later good step. The distance must grow
        // strictly, so a step on which the icon stands still fails too.
        straight &= (icon - onLine).Length() < 0.01f && (icon - from).Length() > (lastIcon - from).Length();
        lastIcon = icon;
        EXPECT_TRUE(self->isTouched()) << "the fighter gets no touch while the drag runs";
    }
    EXPECT_TRUE(straight);
    // At 0.02 s a step, 12 steps reach 0.24 s, short of 0.99 * 0.25 = 0.2475 s; the 13th reaches
    // 0.26 s.
    EXPECT_EQ(steps, 13) << "ends on the first step at or past 99 % of 0.25 s";
    EXPECT_NEAR(world.clock().Now() - start, 0.26f, 1e-4f);
    EXPECT_TRUE(OnStage(target));
    EXPECT_FALSE(OnStage(self));
    EXPECT_NEAR(target->object().position().x, place.x, 1e-4f);
    EXPECT_TRUE(logs.ContainsSubstring("TransitionTouch: calling OnTouchEnded"));
}

TEST_F(Executer, ReplaceActionsThatCannotDragAreIgnored) {
    Frames(3);
    PlayerHolder* h = side[1];
    auto executer = [](Player* pc) { return pc->object().GetComponent<AIActionExecuter>(); };
    // Towards itself, towards an empty slot (the side's Ken cleared), from a fighter off the stage,
    // towards a character that is out.
    Player* onStage = Pc(1, 0);
    executer(h->jonyPc.Get())->SetAction(AIActionName::ReplaceJony);
    EXPECT_FALSE(executer(h->jonyPc.Get())->currentTT);
    h->kenPc = nullptr;
    executer(onStage)->SetAction(AIActionName::ReplaceKen);
    EXPECT_FALSE(executer(onStage)->currentTT);
    executer(Pc(1, 1))->SetAction(AIActionName::ReplaceJony);
    EXPECT_FALSE(executer(Pc(1, 1))->currentTT) << "an executer off the stage never steps: its drag would hang";
    h->jonyPc->isFinished = true;
    executer(onStage)->SetAction(AIActionName::ReplaceJony);
    EXPECT_FALSE(executer(onStage)->currentTT);
    // Both on the stage.
    h->jonyPc->isFinished = false;
    // With isFinished put back to false, having both characters on the stage is the condition
    // under test.
    h->jonyPc->object().SetActive(true);
    executer(onStage)->SetAction(AIActionName::ReplaceJony);
    EXPECT_FALSE(executer(onStage)->currentTT);
}

TEST_F(Executer, FocusOnMyselfMakesTheFighterTheAgentsFocusAndWithoutAnAgentOnlySaysSo) {
    Frames(2);
    auto* agent = side[1]->object().GetComponent<AgentsController>();
    ASSERT_TRUE(agent);
    Player* cpu = Pc(1, 0);
    cpu->object().GetComponent<AIActionExecuter>()->FocusOnMyself();
    EXPECT_EQ(side[1]->MyChosenGo.Get(), &cpu->object()) << "the focus lives on the side";
    EXPECT_FLOAT_EQ(agent->lastTimeChoseFocusedGo, world.clock().Now());
    EXPECT_GE(agent->durationFocusInterval, 3.f);
    EXPECT_LE(agent->durationFocusInterval, 5.f) << "CPU level 1";
    Pc(0, 0)->object().GetComponent<AIActionExecuter>()->FocusOnMyself();
    EXPECT_TRUE(logs.ContainsSubstring("FocusOnMyself without an agent"));
}

TEST_F(Executer, TheAgentsFocusLastsByCpuLevelAndOutOfRangeLevelsUseTheNearestBounds) {
    // Levels 0 and 9 lie outside 1 to 5: they take the bounds of 1 and 5 and leave a log message.
    struct Case {
        int level;
        float lo, hi;
        bool warns;
    } cases[] = {
        {1, 3.f, 5.f, false}, {3, 1.5f, 3.f, false}, {5, 0.f, 0.f, false}, {9, 0.f, 0.f, true}, {0, 3.f, 5.f, true}};
    for (const Case& c : cases) {
        // Set before Load, so that the new scene's agent picks its bounds by this level.
        GamePrefs::gamePrefs()->iCpuLevel = c.level;
        logs.Clear();
        Load({"jony", "kross", "ken"});
        auto* agent = side[1]->object().GetComponent<AgentsController>();
        Frames(2);
        EXPECT_FLOAT_EQ(agent->minDuraionFocusInterval, c.lo) << c.level;
        EXPECT_FLOAT_EQ(agent->maxDuraionFocusInterval, c.hi) << c.level;
        EXPECT_GE(agent->durationFocusInterval, c.lo);
        EXPECT_LE(agent->durationFocusInterval, c.hi);
        EXPECT_EQ(side[1]->MyChosenGo.Get(), &Pc(1, 0)->object()) << "the one fighter on the stage";
        EXPECT_EQ(logs.ContainsSubstring("has no focus bounds"), c.warns) << c.level;
        // A duration of 0 runs out at once, so one more step must choose again and move the time
        // stamp to now.
        if (c.hi == 0.f) {
            Frame();
            EXPECT_FLOAT_EQ(agent->lastTimeChoseFocusedGo, world.clock().Now()) << "chosen anew every step";
        }
    }
    // The preferences outlast a scene load, so level 1 is put back for whatever runs next.
    GamePrefs::gamePrefs()->iCpuLevel = 1;
}

}  // namespace
}  // namespace tovek::game
