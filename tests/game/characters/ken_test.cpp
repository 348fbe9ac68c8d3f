/*
 * Drives Ken through his touch handlers, his animator and his animation hooks in the SandboxKen
 * scene. A release starts the Open posture, which runs on into Close and then Idle; within a
 * posture a swipe sets one of four special parameters instead of running or jumping. The hook
 * tests cover two pieces of state that pass between animator and fighter: the collider offset that
 * is turned into a shift of position when a posture ends, and dolphinDecay, which is halved on
 * entering a glide and restored on landing. A last test loads the controller asset by itself and
 * checks the tags, hooks and transitions that the rest depends on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/anim/animator.h"
#include "engine/anim/animator_controller.h"
#include "engine/core/log.h"
#include "engine/scene/scene_builder.h"
#include "game/characters/jony.h"
#include "game/characters/ken.h"
#include "game/characters/ken_hooks.h"
#include "game/fighter/player_holder.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

/// The SandboxKen scene, one physics step per frame, with Ken settled on the floor.
class KenTest : public tovek::testing::WorldTest {
  protected:
    // The tests start from a grounded Ken because the landing checks need him to leave the floor
    // and come back to it.
    void SetUp() override {
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow("SandboxKen"));
        ken = world.Find("Ken")->GetComponent<Ken>();
        ASSERT_NE(ken, nullptr);
        Steps(3);
        ASSERT_TRUE(ken->grounded());
    }
    // Only the phase and the delta are filled in, which is enough for the swipes tested here; the
    // position keeps its default.
    static TouchSample Sample(FingerPhase phase, Vec2 delta) {
        TouchSample s;
        s.phase = phase;
        s.deltaPosition = delta;
        return s;
    }
    /// Puts Ken into a state of its controller and lets the animator enter it.
    void Enter(const char* state) {
        // Play only asks for the state. Evaluating with zero time enters it and runs its enter
        // hooks while the clip is still at its start.
        ken->animator->Play(state);
        ken->animator->Evaluate(0.f);
        ASSERT_EQ(ken->animator->CurrentStateFullPath(0), state);
    }
    /// The special parameters that are set, as "forward", "up+back", or "none".
    std::string Specials() const {
        // The names are joined in a fixed order, so two parameters set by one swipe show up as a
        // mismatch instead of being hidden by the first.
        std::string out;
        for (const char* p : {"forward", "up", "back", "down"})
            if (ken->animator->GetBool(p)) {
                if (!out.empty()) out += '+';
                out += p;
            }
        return out.empty() ? "none" : out;
    }
    float X() const { return ken->object().position().x; }
    /// Steps until `done` holds, at most 200 steps; the number of steps taken, or -1.
    template <class F>
    int StepsUntil(F done) {
        // The condition is asked only after a step, so the smallest count is 1 even when it
        // already held before the call.
        for (int i = 1; i <= 200; ++i) {
            Steps(1);
            if (done()) return i;
        }
        return -1;
    }
    bool In(const char* shortName) const { return ken->animator->CurrentStateShortName(0) == shortName; }
    // This is taken from the world bounds, so it contains both Ken's position and the collider's
    // offset; a shift that makes up for a change of offset leaves it unchanged.
    float ColliderCenterX() const {
        const Rect r = ken->mainCollider->WorldBounds();
        return r.x + r.width * 0.5f;
    }

    LogCapture logs;
    Ken* ken = nullptr;
};

// The delta is in screen terms, while the expected name is relative to the facing: "back" is a
// swipe to the left for a Ken facing right and to the right for one facing left.
struct SwipeCase {
    const char* posture;
    bool facingRight;
    Vec2 delta;
    const char* expected;
};

class KenSwipeInPosture : public KenTest, public ::testing::WithParamInterface<SwipeCase> {};

// The longer axis picks the direction, and it must exceed 20: {20, 5} gives nothing, while {5, 21}
// gives "up". A horizontal swipe is then compared with the facing, so {-30, 10} is "forward"
// facing left and "back" facing right.
TEST_P(KenSwipeInPosture, PicksTheSpecialByDominantDirectionSeenFromTheFacing) {
    const SwipeCase& c = GetParam();
    ken->FaceRight(c.facingRight);
    Enter(c.posture);
    // The posture is entered before the touch begins, so the whole swipe is handled inside it.
    ken->OnTouchBegan(Sample(FingerPhase::Began, {}));
    ken->OnTouchMoved(Sample(FingerPhase::Moved, c.delta));
    EXPECT_EQ(Specials(), c.expected);
    EXPECT_EQ(ken->inputVector.x, 0.f) << "a swipe in a posture does not run";
    EXPECT_FALSE(ken->startingJumpSquat) << "nor jump";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KenSwipeInPosture,
    ::testing::Values(
        SwipeCase{"Base Layer.Open", false, {-30, 10}, "forward"},
        SwipeCase{"Base Layer.Open", true, {-30, 10}, "back"},
        SwipeCase{"Base Layer.Open", true, {20, 5}, "none"},      // not above the threshold
        SwipeCase{"Base Layer.Open", true, {21, 21}, "forward"},  // a tie is horizontal
        SwipeCase{"Base Layer.Open", true, {-21, -21}, "back"}, SwipeCase{"Base Layer.Open", true, {3, -25}, "down"},
        SwipeCase{"Base Layer.Open", true, {0, 0}, "none"}, SwipeCase{"Base Layer.Close", true, {5, 21}, "up"},
        SwipeCase{"Base Layer.Close", true, {0, 20}, "none"}, SwipeCase{"Base Layer.Close", false, {30, -2}, "back"},
        SwipeCase{"Base Layer.Close", false, {-4, -40}, "down"}));

// These swipes of 30 would count as specials in a posture. From Idle the horizontal one sets the
// run input and the upward one starts the jump squat, with no special parameter set.
TEST_F(KenTest, OutsideThePosturesSwipesRunAndJump) {
    ken->OnTouchBegan(Sample(FingerPhase::Began, {}));
    ken->OnTouchMoved(Sample(FingerPhase::Moved, {30, 0}));
    EXPECT_GT(ken->inputVector.x, 0.f);
    Steps(4);
    ken->OnTouchMoved(Sample(FingerPhase::Moved, {0, 30}));
    EXPECT_TRUE(ken->startingJumpSquat);
    EXPECT_EQ(Specials(), "none");
}

TEST_F(KenTest, EveryReleaseAsksForTheWeakAttackInOrOutOfAPosture) {
    for (const char* state : {"Base Layer.Idle", "Base Layer.Open", "Base Layer.Close"}) {
        // Each state is entered afresh, since the release of the previous round has moved the
        // animator on.
        Enter(state);
        ken->OnTouchBegan(Sample(FingerPhase::Began, {}));
        ken->OnTouchEnded(Sample(FingerPhase::Ended, {}), true);
        EXPECT_TRUE(ken->animator->GetBool("weak_attack")) << state;
        Steps(5);  // the pulse and the input buffer run out
    }
}

TEST_F(KenTest, AReleaseTakesTheOpenPostureThenTheCloseOneThenIdle) {
    ken->OnTouchBegan(Sample(FingerPhase::Began, {}));
    ken->OnTouchEnded(Sample(FingerPhase::Ended, {}), true);
    // One step is enough for the animator to act on the weak_attack pulse and enter Open.
    Steps(1);
    EXPECT_TRUE(In("Open"));
    // About 0.6 s each: the exit comes in the step whose time reaches the clip's end.
    const int open = StepsUntil([&] { return !In("Open"); });
    EXPECT_TRUE(In("Close"));
    // 0.6 s is 30 steps of 0.02 s; the range leaves room for one step more.
    EXPECT_GE(open, 30);
    EXPECT_LE(open, 31);
    const int close = StepsUntil([&] { return !In("Close"); });
    EXPECT_TRUE(In("Idle"));
    EXPECT_GE(close, 30);
    EXPECT_LE(close, 31);
}

// The expected shift is signed in world terms, so it changes sign with the facing.
struct ShiftCase {
    bool facingRight;
    float expected;
};

class KenPostureEnd : public KenTest, public ::testing::WithParamInterface<ShiftCase> {};

// Open ends with a collider offset of 0.3 and Close has 0.1, so Ken must move by the difference,
// 0.2, towards his facing. Facing right, the collider's centre is at x + 0.3 before and at (x +
// 0.2) + 0.1 after, which is the same place.
TEST_P(KenPostureEnd, ShiftsByTheOffsetTheNextPostureLacks) {
    ken->FaceRight(GetParam().facingRight);
    Enter("Base Layer.Open");
    float x0 = 0.f, colliderX0 = 0.f, offset0 = 0.f;
    ASSERT_GT(StepsUntil([&] {
                  if (!In("Open")) return true;
                  // These are overwritten after each step still in Open, so at the end they hold
                  // the values of its last step. Clearing the log in the same place leaves only
                  // the messages of the step that made the exit.
                  x0 = X(), colliderX0 = ColliderCenterX(), offset0 = ken->mainCollider->offset.x;
                  logs.Clear();
                  return false;
              }),
              0);
    ASSERT_TRUE(In("Close"));
    EXPECT_NEAR(offset0, 0.3f, 1e-4f) << "the open clip ends at 0.3";
    EXPECT_NEAR(X() - x0, GetParam().expected, 1e-5f);
    EXPECT_NEAR(ken->mainCollider->offset.x, 0.1f, 1e-6f);
    EXPECT_NEAR(ColliderCenterX(), colliderX0, 1e-4f) << "the body stays where it stood";
    EXPECT_TRUE(logs.Contains("hitstunParam: False", LogLevel::Info));
    EXPECT_TRUE(logs.Contains("OSE collider fix", LogLevel::Info));
}

INSTANTIATE_TEST_SUITE_P(Facings, KenPostureEnd, ::testing::Values(ShiftCase{true, 0.2f}, ShiftCase{false, -0.2f}));

// The exit hook also runs when a hit interrupts the posture, but it reads the hitstun parameter
// and then leaves the position alone.
TEST_F(KenTest, APostureCutShortByAHitDoesNotShift) {
    Enter("Base Layer.Open");
    Steps(10);
    const float x0 = X();
    logs.Clear();
    ken->animator->SetBool("hitstun", true);
    // Only the animator is advanced, not the world, so no physics can move Ken and the position
    // can be compared exactly.
    ken->animator->Evaluate(0.02f);
    EXPECT_EQ(ken->animator->CurrentStateFullPath(0), "Base Layer.Hitstun");
    EXPECT_TRUE(logs.Contains("hitstunParam: True", LogLevel::Info));
    EXPECT_FALSE(logs.ContainsSubstring("OSE collider fix"));
    EXPECT_EQ(X(), x0);
}

// Shift subtracts the end posture's own offset from the last frame's: for Close 0.3 - 0.1 = 0.2,
// for Open 0.3 + 0.01 = 0.31. A value that is neither posture gives 0.
TEST_F(KenTest, ThePostureShiftFollowsTheEndPostureAndTheScale) {
    KenTransfromFixBehavior fix;
    fix.lastFrameColliderOffsetXX = 0.3f;
    fix.endKenPosture = KenPosture::Open;
    EXPECT_NEAR(fix.Shift(), 0.31f, 1e-6f);
    fix.endKenPosture = KenPosture::Close;
    EXPECT_NEAR(fix.Shift(), 0.2f, 1e-6f);
    fix.endKenPosture = static_cast<KenPosture>(7);
    EXPECT_EQ(fix.Shift(), 0.f);
    // Through the hook itself: a Ken drawn twice as wide moves twice as far.
    fix.endKenPosture = KenPosture::Close;
    ken->object().local.scale.x = 2.f;
    const float x0 = X();
    // Shift itself knows nothing of the scale; the hook applies it, so 0.2 * 2 = 0.4.
    fix.onAnimStateExit(*ken->animator, ken->animator->CurrentStateInfo(0), 0);
    EXPECT_NEAR(X() - x0, 0.4f, 1e-5f);
}

TEST_F(KenTest, APostureNameOtherThanOpenOrCloseIsAnErrorNamingIt) {
    KenTransfromFixBehavior fix;
    LoadContext ctx;
    ctx.where = "animators/ken.json: layers[0].states[5].hooks[0]";
    // A bad name is counted in the context and logged, and the field is left as it was, so loading
    // can go on.
    ApplyHookFields(fix, Json{{"endKenPosture", "Sideways"}}, ctx);
    EXPECT_EQ(ctx.errors, 1);
    EXPECT_TRUE(logs.ContainsSubstring("endKenPosture"));
    EXPECT_TRUE(logs.ContainsSubstring("Sideways"));
    EXPECT_EQ(fix.endKenPosture, KenPosture::Open) << "the default stays";
    // The posture can also be given as its number.
    ApplyHookFields(fix, Json{{"endKenPosture", 1}}, ctx);
    EXPECT_EQ(fix.endKenPosture, KenPosture::Close);
}

// The hook subscribes to Ken's landing on its first entry, not when it is made, which is why a
// decay of 0.7 survives the first landing here.
TEST_F(KenTest, EachGlideHalvesTheDecayUntilKenLands) {
    // Before the hook's first entry a landing leaves the decay alone.
    ken->dolphinDecay = 0.7f;
    ken->object().SetPosition(Vec2{X(), 0.5f});
    Steps(20);
    ASSERT_TRUE(ken->grounded());
    EXPECT_FLOAT_EQ(ken->dolphinDecay, 0.7f);
    ken->dolphinDecay = 1.f;

    Enter("Base Layer.Dolphin");
    EXPECT_FLOAT_EQ(ken->dolphinDecay, 0.5f);
    Steps(5);
    ASSERT_FALSE(ken->grounded()) << "the glide leaves the floor";
    // Playing the state again in the air counts as a new entry, so the decay goes 1, 0.5, 0.25.
    Enter("Base Layer.Dolphin");
    EXPECT_FLOAT_EQ(ken->dolphinDecay, 0.25f);
    int steps = 0;
    while (!ken->grounded() && steps < 200) Steps(1), ++steps;
    ASSERT_TRUE(ken->grounded());
    EXPECT_FLOAT_EQ(ken->dolphinDecay, 1.f);
}

// The landing reset has to live with Ken and not with the hook that subscribed it, because Rebind
// replaces the hooks.
TEST_F(KenTest, TheLandingResetOutlivesTheAnimatorMakingItsHooksAgain) {
    Enter("Base Layer.Dolphin");
    ASSERT_FLOAT_EQ(ken->dolphinDecay, 0.5f);
    ASSERT_TRUE(StepsUntil([&] { return ken->grounded() && ken->animator->CurrentStateShortName(0) == "Idle"; }));
    ken->animator->Rebind();  // the hook that subscribed is gone
    // A value the hook would not reach by halving from 1 makes the reset easy to tell apart.
    ken->dolphinDecay = 0.3f;
    ken->object().SetPosition(Vec2{X(), 0.5f});
    Steps(2);
    ASSERT_TRUE(StepsUntil([&] { return ken->grounded(); }));
    EXPECT_FLOAT_EQ(ken->dolphinDecay, 1.f);
    // The new hook subscribes on its own first entry and halves from there.
    Enter("Base Layer.Dolphin");
    EXPECT_FLOAT_EQ(ken->dolphinDecay, 0.5f);
}

TEST_F(KenTest, AThrustFacingLeftMirrorsOneFacingRightAtAnyFrameRate) {
    // 30 frames a second: some frames run two physics steps on one value the animation wrote.
    float travel[2] = {};
    for (int facingRight = 0; facingRight < 2; ++facingRight) {
        ken->FaceRight(facingRight == 1);
        const float x0 = X();
        Enter("Base Layer.Thrust");
        // 15 frames at 30 a second are 0.5 s, or about 25 physics steps, so steps and frames
        // cannot pair up one to one.
        Frames(15, 1.f / 30.f);
        travel[facingRight] = X() - x0;
        ASSERT_TRUE(StepsUntil([&] { return In("Idle"); }) > 0);
    }
    // The lower bound keeps two thrusts that do not move at all from passing as mirror images.
    EXPECT_GT(travel[1], 0.1f);
    EXPECT_NEAR(travel[0], -travel[1], 1e-4f);
}

// On a fighter that is not a Ken the hook finds nothing to work on: its ken stays empty and it
// adds no landing callback.
TEST_F(KenTest, TheDecayHookOnAnotherFighterDoesNothing) {
    Jony* jony = world.Find("Jony")->GetComponent<Jony>();
    DecayAnimationMoveVectorBehavior hook;
    hook.onAnimStateEnter(*jony->animator, jony->animator->CurrentStateInfo(0), 0);
    EXPECT_FALSE(hook.ken);
    EXPECT_TRUE(jony->onFirstGrounded.empty());
}

TEST_F(KenTest, OnlyGlidingStatesScaleTheAnimationMotion) {
    ken->dolphinDecay = 0.5f;
    for (const auto& [state, expected] : {std::pair{"Base Layer.Dolphin", 0.5f}, std::pair{"Base Layer.Thrust", 1.f}}) {
        ken->animator->Play(state);
        ken->animator->Evaluate(0.f);
        // Entering Dolphin has just halved the decay, so it is set again to give both states the
        // same start.
        ken->dolphinDecay = 0.5f;
        ken->animationMoveVector = {2.f, 4.f};
        // Each call multiplies the vector again: three calls at 0.5 give 0.125, turning {2, 4}
        // into {0.25, 0.5} in Dolphin, while Thrust leaves it as it was.
        for (int i = 0; i < 3; ++i) ken->SpecificAnimationDecay();
        const float k = expected == 1.f ? 1.f : 0.125f;
        EXPECT_FLOAT_EQ(ken->animationMoveVector.x, 2.f * k) << state;
        EXPECT_FLOAT_EQ(ken->animationMoveVector.y, 4.f * k) << state;
    }
}

// The holder refers to both the component and its object, and both must belong to this Ken.
TEST_F(KenTest, RegistersWithItsHolder) {
    ASSERT_TRUE(ken->playerHolder);
    EXPECT_EQ(ken->playerHolder->kenPc.Get(), ken);
    EXPECT_EQ(ken->playerHolder->kenGo.Get(), &ken->object());
    EXPECT_TRUE(ken->isStarter);
}

// The controller pins what the touch handling and the posture hook rely on.
TEST(KenContent, ControllerHasThePosturesAndSpecialsWired) {
    std::vector<std::string> errors;
    auto c = AnimatorController::Load("animators/ken.json", errors);
    ASSERT_NE(c, nullptr) << (errors.empty() ? "" : errors.front());
    const AnimLayer& layer = c->layers[0];
    // A missing state is reported without stopping the test, and the index is held at 0 or above
    // so that the lookup stays in range.
    auto state = [&](const char* name) -> const AnimState& {
        const int i = c->FindState(0, std::string("Base Layer.") + name);
        EXPECT_GE(i, 0) << name;
        return layer.states[static_cast<size_t>(std::max(i, 0))];
    };
    auto hasHook = [](const AnimState& s, const char* type) {
        for (const auto& h : s.hooks)
            if (h.type && h.type->name == type) return true;
        return false;
    };
    // The calls are made only for the check inside the lambda that the state exists.
    for (const char* s : {"Idle", "Run", "JumpSquat", "Air", "Land", "Hitstun"}) state(s);
    EXPECT_EQ(state("Open").tag, "open");
    EXPECT_EQ(state("Close").tag, "close");
    EXPECT_EQ(state("Dolphin").tag, "dolphin");
    EXPECT_FALSE(hasHook(state("Open"), "SwitchIsAttacking"));
    EXPECT_FALSE(hasHook(state("Close"), "SwitchIsAttacking"));
    const AnimHookSpec* fix = nullptr;
    for (const auto& h : state("Open").hooks)
        if (h.type && h.type->name == "KenTransfromFixBehavior") fix = &h;
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->settings["endKenPosture"], "Close");
    // This is the 0.3 at which the open clip ends; if the clip changes, this setting must change
    // with it or the shift no longer cancels the offset.
    EXPECT_EQ(fix->settings["lastFrameColliderOffsetXX"], 0.3);
    EXPECT_TRUE(hasHook(state("Dolphin"), "DecayAnimationMoveVectorBehavior"));

    // The four specials are reached from the postures only, each through its own parameter.
    const char* specials[][2] = {{"forward", "Thrust"}, {"up", "Dolphin"}, {"back", "BackSwing"}, {"down", "Slam"}};
    for (const auto& [param, target] : specials) {
        EXPECT_TRUE(hasHook(state(target), "SwitchIsAttacking")) << target;
        // Transitions are searched from the target's side: whichever state leads to a special must
        // be tagged as a posture and must have exactly one condition, on that special's own
        // parameter.
        const int to = c->FindState(0, std::string("Base Layer.") + target);
        for (const AnimState& from : layer.states)
            for (const AnimTransition& t : from.transitions)
                if (t.to == to) {
                    EXPECT_TRUE(from.tag == "open" || from.tag == "close") << from.shortName << " -> " << target;
                    // The size is asserted first because the next line reads the first condition.
                    ASSERT_EQ(t.conditions.size(), 1u);
                    EXPECT_EQ(c->params[static_cast<size_t>(t.conditions[0].param)].name, param);
                }
    }
}

}  // namespace
}  // namespace tovek::game
