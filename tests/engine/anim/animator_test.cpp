// The animator running tests/data/assets/animators/test_fighter.json: transitions, hooks, curves, blend trees,
// playback speed, layers and the animation system's place in the frame.
#include <gtest/gtest.h>

#include "engine/anim/anim_test_types.h"
#include "engine/anim/animator.h"
#include "engine/anim/animator_controller.h"
#include "engine/core/log.h"
#include "support/world_fixture.h"

namespace tovek::testing {
namespace {

// Allows for the rounding that builds up when several time steps are added. Values that are set
// and not accumulated are mostly compared with EXPECT_FLOAT_EQ instead.
constexpr float kTol = 1e-4f;

// Each test begins with the fighter already in its default states and an empty hook log. Tests
// then alternate between setting parameters and calling Eval, because a parameter takes effect
// only when the animator evaluates.
class AnimatorTest : public WorldTest {
  protected:
    void SetUp() override {
        // The hook log is shared by the animators of all tests in the program, so events of an
        // earlier test have to be dropped first.
        HookEvents().clear();
        fighter = world.CreateObject("Fighter");
        probe = fighter->AddComponent<AnimProbeChild>();
        // The path Hitboxes/Jab must exist before StartPending binds the controller, since a curve
        // and a hook setting refer to it. The Jab object starts inactive, so a test can tell when
        // the animation has switched it on.
        Object* hitboxes = world.CreateObject("Hitboxes", fighter);
        jab = world.CreateObject("Jab", hitboxes);
        jab->SetActive(false);
        anim = fighter->AddComponent<Animator>();
        // The path has to be set before StartPending, which loads the asset that the next check
        // looks for.
        anim->controller = "animators/test_fighter.json";
        world.StartPending();
        ASSERT_NE(anim->controllerAsset(), nullptr);
        anim->Evaluate(0.f);  // enters the default states
        // Drops the enter events of the default states, so the label lists in the tests begin with
        // what the test itself causes.
        HookEvents().clear();
    }
    // Calls the animator directly and not through a world frame, so a test knows exactly how much
    // time has passed and how many evaluations have run.
    void Eval(float dt, int times = 1) {
        for (int i = 0; i < times; ++i) anim->Evaluate(dt);
    }

    Object* fighter = nullptr;
    Object* jab = nullptr;
    AnimProbe* probe = nullptr;
    Animator* anim = nullptr;
};

TEST_F(AnimatorTest, StartsInTheDefaultStateOfEveryLayer) {
    EXPECT_EQ(anim->layerCount(), 2);
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.Idle");
    EXPECT_EQ(anim->CurrentStateFullPath(1), "Upper.Rest");
    EXPECT_EQ(anim->CurrentStateShortName(0), "Idle");
    // The controller has layers 0 and 1. An index outside that range gives an empty path, or an
    // info that matches no name, instead of a failure.
    EXPECT_EQ(anim->CurrentStateFullPath(2), "");
    EXPECT_FALSE(anim->CurrentStateInfo(-1).IsName("Idle"));
}

TEST_F(AnimatorTest, PulsedBoolEntersTheAttackNextEvaluationAndExitTimeReturnsToIdle) {
    Eval(0.02f);
    anim->SetBool("weak_attack", true);
    // Setting the bool only stores it. The state changes in the next evaluation.
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.Idle");
    Eval(0.02f);
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.Jab");
    EXPECT_TRUE(anim->CurrentStateInfo(0).IsTag("attack"));
    // The 0.02 s of the evaluation that makes the switch are not credited to the new state; its
    // time starts at 0.
    EXPECT_FLOAT_EQ(anim->CurrentStateInfo(0).normalizedTime, 0.f);
    anim->SetBool("weak_attack", false);  // the game ends its own pulses

    Eval(0.25f);  // the clip lasts 0.5 s: half way
    EXPECT_NEAR(anim->CurrentStateInfo(0).normalizedTime, 0.5f, kTol);
    // The attack is now at 0.49 s of 0.5 s, a normalized time of 0.98, and must still be running.
    // The next 0.02 s bring it to 1.02.
    Eval(0.24f);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Jab");
    Eval(0.02f);  // past exit time 1.0
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.Idle");
}

TEST_F(AnimatorTest, ABoolStillTrueAfterReturningToIdleAttacksAgain) {
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    // Two transitions could apply in a row here, Jab to Idle by exit time and Idle to Jab by the
    // bool. Only the first is taken, because a layer makes one switch per evaluation, so Idle is
    // visible for one step.
    Eval(0.5f);  // exit time
    EXPECT_EQ(anim->CurrentStateShortName(0), "Idle");
    Eval(0.02f);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Jab");
}

TEST_F(AnimatorTest, StateSpeedParameterScalesTime) {
    anim->SetFloat("attack_speed", 2.f);
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    Eval(0.1f);
    AnimStateInfo info = anim->CurrentStateInfo(0);
    EXPECT_NEAR(info.normalizedTime, 0.4f, kTol);  // 0.1 s x 2 / 0.5 s
    // The value of the parameter is reported separately as the multiplier, while speed keeps the
    // state's own factor of 1. The length is that of the clip and is not shortened by the faster
    // playback.
    EXPECT_FLOAT_EQ(info.speedMultiplier, 2.f);
    EXPECT_FLOAT_EQ(info.speed, 1.f);
    EXPECT_FLOAT_EQ(info.length, 0.5f);
    EXPECT_FALSE(info.loop);
}

TEST_F(AnimatorTest, HooksRunEnterUpdateExitInOrderWithTheirLayer) {
    Eval(0.02f);
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    anim->SetBool("weak_attack", false);
    Eval(0.02f);
    // The first evaluation gives two updates, one per layer. In the second, Idle gets an exit but
    // no update, Jab an enter but no update, and the upper layer goes on as usual. Only the third
    // evaluation updates Jab.
    EXPECT_EQ(HookLabels(), (std::vector<std::string>{"idle.update", "upper.update", "idle.exit", "jab.enter",
                                                      "upper.update", "jab.update", "upper.update"}));
    const auto& ev = HookEvents();
    EXPECT_EQ(ev[0].layer, 0);
    EXPECT_EQ(ev[1].layer, 1);
    EXPECT_EQ(ev[1].info.fullPathHash, NameHash("Upper.Rest"));
    // The exit carries the state left, the enter the state entered at its start.
    EXPECT_EQ(ev[2].info.shortNameHash, NameHash("Idle"));
    // Idle has advanced through both steps of 0.02 s before it is left, and its clip lasts one
    // second. The time of the evaluation that switches is therefore counted for the state that is
    // left.
    EXPECT_NEAR(ev[2].info.normalizedTime, 0.04f, kTol);
    EXPECT_TRUE(ev[3].info.IsName("Base Layer.Jab"));
    EXPECT_FLOAT_EQ(ev[3].info.normalizedTime, 0.f);
    EXPECT_EQ(ev[3].object, "Fighter");
    // One step of 0.02 s in a clip of 0.5 s gives 0.04.
    EXPECT_NEAR(ev[5].info.normalizedTime, 0.04f, kTol);
}

TEST_F(AnimatorTest, FirstEvaluationOnlyEntersAndEachStateGetsItsOwnHookInstance) {
    Animator* other = world.CreateObject("Other")->AddComponent<Animator>();
    other->controller = "animators/test_fighter.json";
    // This animator has not gone through StartPending, so its first evaluation also has to load
    // the controller. Although time is passed in, only enter hooks run and no update follows.
    other->Evaluate(0.02f);
    EXPECT_EQ(HookLabels(), (std::vector<std::string>{"idle.enter", "upper.enter"}));
    ASSERT_EQ(anim->HooksOf("Base Layer.Idle").size(), 1u);
    // Both animators use the same controller file but must not share hook objects, or data kept in
    // a hook would mix two characters.
    EXPECT_NE(anim->HooksOf("Base Layer.Idle")[0], other->HooksOf("Base Layer.Idle")[0]);
    // The call to at(0) throws when the state has no hooks, and the cast gives null when the hook
    // has another type. Either way the test fails before it reads the label.
    auto* hook = dynamic_cast<RecordingHook*>(anim->HooksOf("Base Layer.loadDrawShoot.Load").at(0));
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->label, "load");  // settings come from the controller
    EXPECT_TRUE(anim->HooksOf("Base Layer.Aim").empty());
}

TEST_F(AnimatorTest, HookSettingsResolveObjectPathsFromTheAnimatorsObject) {
    Animator* a = fighter->AddComponent<Animator>();
    a->controller = "animators/test_hook_ref.json";
    LogCapture log;
    // Rebind alone is enough to create the hooks and fill in their settings; no evaluation is
    // needed for it.
    a->Rebind();
    auto* hook = dynamic_cast<RecordingHook*>(a->HooksOf("Base Layer.Idle").at(0));
    ASSERT_NE(hook, nullptr);
    // The setting holds a path relative to the object that carries the animator. Hitboxes/Jab is
    // looked up below Fighter and gives the object made in SetUp.
    EXPECT_EQ(hook->target.Get(), jab);
    EXPECT_EQ(hook->label, "with target");
    EXPECT_TRUE(log.Messages().empty());

    // The same controller on an object without that child: the setting names its place.
    Animator* bare = world.CreateObject("Bare")->AddComponent<Animator>();
    bare->controller = "animators/test_hook_ref.json";
    bare->Rebind();
    EXPECT_TRUE(
        log.Contains("animators/test_hook_ref.json: layers[0].states[0].hooks[0]: no object at path \"Hitboxes/Jab\"",
                     LogLevel::Error));
}

TEST_F(AnimatorTest, AnyStateTransitionInterruptsAndDoesNotReenterItself) {
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    anim->SetBool("weak_attack", false);
    Eval(0.05f);
    anim->SetBool("hitstun", true);
    Eval(0.02f);
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.Hitstun");
    EXPECT_TRUE(anim->CurrentStateInfo(0).IsTag("hurt"));
    // The bool hitstun stays true during the next three evaluations. If the any-state transition
    // could enter its own target again, exit and enter events would show up between the updates.
    HookEvents().clear();
    Eval(0.02f, 3);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Hitstun");
    EXPECT_EQ(HookLabels(), (std::vector<std::string>{"hitstun.update", "upper.update", "hitstun.update",
                                                      "upper.update", "hitstun.update", "upper.update"}));
}

TEST_F(AnimatorTest, AnyStateTransitionsAreCheckedBeforeTheStatesOwn) {
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    anim->SetBool("weak_attack", false);
    anim->SetBool("hitstun", true);
    // The 0.6 s are more than the 0.5 s of the clip, so the exit time has certainly passed in the
    // same evaluation that sees hitstun.
    Eval(0.6f);  // the attack's exit time and the hit-stun both hold: only the any-state one is taken
    EXPECT_EQ(anim->CurrentStateShortName(0), "Hitstun");
}

TEST_F(AnimatorTest, TransitionWithDurationBlendsCurvesButSwitchesStateAtOnce) {
    anim->SetBool("hitstun", true);
    Eval(0.02f);
    Eval(0.02f);
    EXPECT_FLOAT_EQ(probe->pose, -10.f);
    anim->SetBool("hitstun", false);
    Eval(0.02f);
    // The state and the pose are separate things during a blend. Game code already sees Idle, and
    // Idle's time runs from 0, while the curves still come wholly from hit-stun.
    EXPECT_EQ(anim->CurrentStateShortName(0), "Idle");
    EXPECT_TRUE(anim->IsInTransition(0));
    EXPECT_FLOAT_EQ(probe->pose, -10.f);  // the blend starts fully in the state left
    // The blend lasts 0.2 s, so this step gives both states the weight 0.5 and the pose becomes -5
    // + 0.5 = -4.5. The second step of 0.1 s ends the transition.
    Eval(0.1f);
    // Half way: Idle at 0.1 s reads 1.0, hit-stun -10.
    EXPECT_NEAR(probe->pose, 0.5f * -10.f + 0.5f * 1.f, kTol);
    Eval(0.1f);
    EXPECT_FALSE(anim->IsInTransition(0));
    EXPECT_NEAR(probe->pose, 2.f, kTol);  // Idle alone at 0.2 s
}

TEST_F(AnimatorTest, CurvesSwitchAChildObjectAndWriteAComponentChannel) {
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    anim->SetBool("weak_attack", false);
    EXPECT_FALSE(jab->activeSelf());
    struct Case {
        float dt;
        bool hitboxActive;
        float moveX;
    };
    // Jab: hitbox on from 0.1 s to 0.3 s (step keys), move.x from 0 to 1 over 0.5 s.
    const Case cases[] = {
        {0.05f, false, 0.1f}, {0.06f, true, 0.22f}, {0.1f, true, 0.42f}, {0.1f, false, 0.62f}, {0.1f, false, 0.82f}};
    float t = 0.f;
    // The samples fall at 0.05, 0.11, 0.21, 0.31 and 0.41 s, and move.x is twice the time. They
    // keep clear of the step keys at 0.1 s and 0.3 s, where rounding in the sum could decide
    // whether the hitbox is on.
    for (const Case& c : cases) {
        Eval(c.dt);
        t += c.dt;
        EXPECT_EQ(jab->activeSelf(), c.hitboxActive) << "at " << t << " s";
        EXPECT_NEAR(probe->move.x, c.moveX, kTol) << "at " << t << " s";
    }
}

TEST_F(AnimatorTest, InterruptedAttackWritesDefaultsSoItsHitboxGoesOff) {
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    anim->SetBool("weak_attack", false);
    Eval(0.15f);
    // At 0.15 s the attack is inside the window in which its hitbox is on. Without this check the
    // test could pass although the hitbox had never been switched on.
    ASSERT_TRUE(jab->activeSelf());
    anim->SetBool("hitstun", true);
    Eval(0.02f);
    // Leaving the attack early skips its key at 0.3 s that would switch the hitbox off. The
    // channels that Jab drove must go back to their defaults when hit-stun takes over, or the
    // hitbox would stay active.
    EXPECT_FALSE(jab->activeSelf());
    EXPECT_FLOAT_EQ(probe->move.x, 0.f);
}

// A world nobody sees still runs every state, time, flag and channel the game steps on; only the
// channels of looks wait until somebody sees it again.
TEST_F(AnimatorTest, AWorldNobodySeesLeavesOnlyTheChannelsOfLooks) {
    world.SetPresented(false);
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    anim->SetBool("weak_attack", false);
    Eval(0.15f);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Jab");
    EXPECT_TRUE(jab->activeSelf());
    EXPECT_NEAR(probe->move.x, 0.3f, kTol);
    // At 0.15 s glow would have moved along with move.x, but it is a channel of looks and keeps
    // its old value while the world is not presented.
    EXPECT_FLOAT_EQ(probe->glow, 0.f);
    world.SetPresented(true);
    // Now at 0.2 s both channels read 0.4. The value of glow comes from the current time of the
    // state, so nothing has to be made up for the unseen steps.
    Eval(0.05f);
    EXPECT_NEAR(probe->move.x, 0.4f, kTol);
    EXPECT_NEAR(probe->glow, 0.4f, kTol) << "seen again, the pose is where the animation is";
}

TEST_F(AnimatorTest, LoopingClipWrapsAndLinearKeysInterpolate) {
    // The pose rises by 10 per second in the first half of the clip and falls again in the second.
    // It therefore reads 2.5 at 0.25 s and also at 0.75 s.
    Eval(0.25f);
    EXPECT_NEAR(probe->pose, 2.5f, kTol);
    Eval(0.5f);  // 0.75 s
    EXPECT_NEAR(probe->pose, 2.5f, kTol);
    Eval(0.5f);  // 1.25 s wraps to 0.25 s
    EXPECT_NEAR(probe->pose, 2.5f, kTol);
    // Only the time used to read the curves wraps. The normalized time keeps counting, so its
    // whole part tells how many loops are complete.
    EXPECT_NEAR(anim->CurrentStateInfo(0).normalizedTime, 1.25f, kTol);
    EXPECT_TRUE(anim->CurrentStateInfo(0).loop);
}

TEST_F(AnimatorTest, PlaybackSpeedZeroFreezesTimeAndCurves) {
    Eval(0.1f);
    const float pose = probe->pose;
    const float time = anim->CurrentStateInfo(0).normalizedTime;
    anim->speed = 0.f;
    Eval(0.1f, 5);
    EXPECT_FLOAT_EQ(anim->CurrentStateInfo(0).normalizedTime, time);
    EXPECT_FLOAT_EQ(probe->pose, pose);
    // Exit times wait too.
    anim->speed = 1.f;
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    anim->SetBool("weak_attack", false);
    anim->speed = 0.f;
    // At normal speed these 3 s would pass the exit time of the 0.5 s clip several times over.
    // With speed 0 the state time stays at 0 and Jab is not left.
    Eval(1.f, 3);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Jab");
    anim->speed = 2.f;
    // At double speed 0.25 s count as 0.5 s, which reaches the exit time exactly; reaching it is
    // enough.
    Eval(0.25f);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Idle");
}

TEST_F(AnimatorTest, SubStateMachineStatesHaveFullPaths) {
    anim->SetInteger("shoot", 1);
    Eval(0.02f);
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.loadDrawShoot.Load");
    EXPECT_EQ(anim->CurrentStateShortName(0), "Load");
    AnimStateInfo info = anim->CurrentStateInfo(0);
    EXPECT_EQ(info.fullPathHash, NameHash("Base Layer.loadDrawShoot.Load"));
    EXPECT_TRUE(info.IsName("Load"));
    EXPECT_TRUE(info.IsName("Base Layer.loadDrawShoot.Load"));
    // The name of the machine around a state does not match. Only the short name and the full path
    // do.
    EXPECT_FALSE(info.IsName("loadDrawShoot"));
    // An empty state's time runs as if it lasted a second: exit time 0.5 after 0.5 s.
    Eval(0.3f);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Load");
    Eval(0.3f);
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.loadDrawShoot.Draw");
    EXPECT_TRUE(anim->CurrentStateInfo(0).IsTag("draw"));
    // A transition from the machine leaves from any state inside it.
    anim->SetInteger("shoot", 2);
    Eval(0.02f);
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.Idle");
}

TEST_F(AnimatorTest, BlendTreeGivesEachClipFullWeightAtItsPosition) {
    anim->Play("Base Layer.Aim");
    Eval(0.02f);
    ASSERT_EQ(anim->CurrentStateShortName(0), "Aim");
    struct Case {
        float x, y, aim;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 10}, {0, 1, 20}, {0, -1, 30}, {0.5f, 0, 5}, {0, 0.5f, 10}};
    for (const Case& c : cases) {
        // Both parameters are written before the evaluation, which reads them at once without
        // smoothing. At (0.5, 0) the centre clip with 0 and the right clip with 10 weigh half
        // each, giving 5; at (0, 0.5) half of 20 gives 10.
        anim->SetFloat("horizontal_draw", c.x);
        anim->SetFloat("vertical_draw", c.y);
        Eval(0.02f);
        EXPECT_NEAR(probe->aim, c.aim, kTol) << "at (" << c.x << ", " << c.y << ")";
    }
}

TEST_F(AnimatorTest, HigherLayerOverridesOnlyWhatItAnimates) {
    Eval(0.25f);
    EXPECT_NEAR(probe->pose, 2.5f, kTol);
    anim->SetBool("grounded", false);
    Eval(0.02f);
    EXPECT_EQ(anim->CurrentStateFullPath(1), "Upper.Wave");
    // Wave animates the pose on the upper layer and replaces the base value completely instead of
    // adding to it.
    EXPECT_FLOAT_EQ(probe->pose, 100.f);
    // Back in Rest the upper layer no longer writes the pose. The base layer kept running
    // underneath: 0.25 s and two steps of 0.02 s make 0.29 s.
    anim->SetBool("grounded", true);
    Eval(0.02f);
    EXPECT_NEAR(probe->pose, 2.9f, kTol);  // Idle at 0.29 s
}

TEST_F(AnimatorTest, RootMotionIsOfferedAfterEachEvaluation) {
    // Taken as a base value because the evaluation in SetUp may already have been counted. Only
    // the difference over the three evaluations matters.
    const int before = probe->rootMotionCalls;
    Eval(0.02f, 3);
    EXPECT_EQ(probe->rootMotionCalls, before + 3);
    EXPECT_EQ(probe->rootMotionFrom, anim);
}

TEST_F(AnimatorTest, PlayJumpsAtTheNextEvaluationWithHooks) {
    anim->Play("loadDrawShoot.Draw", 0, 0.25f);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Idle");
    Eval(0.02f);
    EXPECT_EQ(anim->CurrentStateFullPath(0), "Base Layer.loadDrawShoot.Draw");
    // The start time given to Play is taken as it is; the 0.02 s of this evaluation are not added
    // to it.
    EXPECT_FLOAT_EQ(anim->CurrentStateInfo(0).normalizedTime, 0.25f);
    EXPECT_EQ(HookLabels().at(0), "idle.exit");

    LogCapture log;
    anim->Play("Base Layer.Nowhere");
    EXPECT_TRUE(log.ContainsSubstring("no state \"Base Layer.Nowhere\""));
    // The failed request must leave nothing pending, so the following evaluation stays in Draw.
    Eval(0.02f);
    EXPECT_EQ(anim->CurrentStateShortName(0), "Draw");
}

TEST_F(AnimatorTest, ParametersByNameAndHashAndUnknownOnes) {
    EXPECT_TRUE(anim->HasParameter("grounded"));
    EXPECT_TRUE(anim->HasParameter(NameHash("shoot")));
    EXPECT_FALSE(anim->HasParameter("jump_squat"));
    EXPECT_TRUE(anim->GetBool("grounded"));  // default true
    EXPECT_FLOAT_EQ(anim->GetFloat("attack_speed"), 1.f);
    anim->SetInteger("shoot", 4);
    EXPECT_EQ(anim->GetInteger(NameHash("shoot")), 4);
    anim->SetBool(0, true);  // a hash naming nothing changes nothing
    EXPECT_FALSE(anim->GetBool(0));
    EXPECT_EQ(anim->GetInteger("nothing"), 0);
}

TEST_F(AnimatorTest, HookExceptionIsLoggedAndTheAnimatorCarriesOn) {
    auto* hook = dynamic_cast<RecordingHook*>(anim->HooksOf("Base Layer.Jab").at(0));
    ASSERT_NE(hook, nullptr);
    // The flag is set on the hook object that this animator itself runs, so the exception comes up
    // inside the evaluation below.
    hook->throwOnEnter = true;
    LogCapture log;
    anim->SetBool("weak_attack", true);
    Eval(0.02f);
    EXPECT_TRUE(log.ContainsSubstring("Exception in onAnimStateEnter of RecordingHook on state \"Base Layer.Jab\""));
    EXPECT_EQ(anim->CurrentStateShortName(0), "Jab");
    // The update of the upper layer comes after the failed enter, so the exception ended neither
    // the state change nor the rest of the evaluation.
    EXPECT_EQ(HookLabels().back(), "upper.update");
}

TEST_F(AnimatorTest, DeactivationResetsStatesAndParameters) {
    anim->SetBool("hitstun", true);
    Eval(0.02f);
    ASSERT_EQ(anim->CurrentStateShortName(0), "Hitstun");
    fighter->SetActive(false);
    Eval(0.02f);  // an inactive animator does not evaluate
    fighter->SetActive(true);
    // Both checks come before any new evaluation, so the reset does not wait for one. The enter
    // hooks do: they run in the evaluation that follows.
    EXPECT_FALSE(anim->GetBool("hitstun"));
    EXPECT_EQ(anim->CurrentStateShortName(0), "Idle");
    HookEvents().clear();
    Eval(0.02f);
    EXPECT_EQ(HookLabels(), (std::vector<std::string>{"idle.enter", "upper.enter"}));
}

TEST_F(AnimatorTest, MissingCurveTargetIsReportedOnceAndTheRestStillAnimates) {
    Object* bare = world.CreateObject("Bare");
    bare->AddComponent<AnimProbe>();
    LogCapture log;
    Animator* a = bare->AddComponent<Animator>();
    a->controller = "animators/test_fighter.json";
    world.StartPending();
    EXPECT_TRUE(log.ContainsSubstring("no object \"Hitboxes/Jab\" under 'Bare'"));
    EXPECT_TRUE(log.ContainsSubstring("animators/test_fighter.json: clips.jab.curves[0]"));
    a->SetBool("weak_attack", true);
    // The first evaluation enters the default state, the second starts the attack and the third
    // brings it to 0.25 s. With move.x at twice the time, the result is 0.5.
    a->Evaluate(0.f);
    a->Evaluate(0.02f);
    a->Evaluate(0.25f);
    EXPECT_NEAR(bare->GetComponent<AnimProbe>()->move.x, 0.5f, kTol);
    // Binding and three evaluations together give one warning, so the missing target is reported
    // when the curves are bound and not again on every step.
    EXPECT_EQ(log.Count(LogLevel::Warning), 1);
}

// ---- The animation system in the frame loop ----------------------------------------------------------

class FrameOrderProbe : public Component {
    TOVEK_COMPONENT(FrameOrderProbe, Component)
    std::vector<std::string>* log = nullptr;
    // The pointer is used without a check in these three callbacks, so a test has to set it before
    // the first frame runs.
    void onFrame() override { log->push_back("frame"); }
    void onLateFrame() override { log->push_back("late"); }
    void onRootMotion(Animator&) override { log->push_back("root:" + name()); }
};
TOVEK_DEFINE_COMPONENT(FrameOrderProbe, "FrameOrderProbe") {}

class AnimationSystemTest : public WorldTest {};

TEST_F(AnimationSystemTest, EvaluatesEnabledAnimatorsOncePerFrameInSceneOrderBetweenFrameAndLateFrame) {
    std::vector<std::string> log;
    Object* first = world.CreateObject("First");
    Object* second = world.CreateObject("Second");
    // Registered in the opposite order to the hierarchy.
    for (Object* o : {second, first}) {
        // Second is set up before First here, yet the expected log has First in front. Evaluation
        // must follow the hierarchy and not the order in which components were added.
        o->AddComponent<AnimProbe>();
        o->AddComponent<FrameOrderProbe>()->log = &log;
        o->AddComponent<Animator>()->controller = "animators/test_fighter.json";
    }
    Frames(1, 0.02f);
    // Both animators run after the last onFrame and before the first onLateFrame. Game code can
    // set parameters in onFrame and see the resulting pose in onLateFrame of the same frame.
    EXPECT_EQ(log, (std::vector<std::string>{"frame", "frame", "root:First", "root:Second", "late", "late"}));
    EXPECT_EQ(world.GetModule<AnimationSystem>().RegisteredCount(), 2u);

    // Disabling takes the animator out of the system, so the count drops to 1. The other
    // components of the object go on receiving their callbacks.
    second->GetComponent<Animator>()->SetEnabled(false);
    log.clear();
    Frames(1, 0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"frame", "frame", "root:First", "late", "late"}));
    EXPECT_EQ(world.GetModule<AnimationSystem>().RegisteredCount(), 1u);

    // The frame's delta drives time.
    Animator* a = first->GetComponent<Animator>();
    // Earlier frames have already advanced Idle, so the difference is compared. Its clip lasts one
    // second, which makes 0.05 s equal to 0.05 in normalized time.
    const float before = a->CurrentStateInfo(0).normalizedTime;
    Frames(1, 0.05f);
    EXPECT_NEAR(a->CurrentStateInfo(0).normalizedTime - before, 0.05f, kTol);

    world.Destroy(first);
    world.EndOfFrame();
    log.clear();
    Frames(1, 0.02f);
    // The remaining pair of entries comes from Second. Its animator is still disabled, so no root
    // motion appears and the count is 0.
    EXPECT_EQ(log, (std::vector<std::string>{"frame", "late"}));
    EXPECT_EQ(world.GetModule<AnimationSystem>().RegisteredCount(), 0u);
}

TEST_F(AnimationSystemTest, AnimatorWithoutAWorkingControllerLogsAndStaysStill) {
    // Without this a result kept from an earlier load could be used, and the parse error might not
    // be logged while this test is listening.
    AnimatorController::ClearCache();
    LogCapture log;
    Object* o = world.CreateObject("Broken");
    Animator* a = o->AddComponent<Animator>();
    a->controller = "animators/test_bad_json.json";
    // Two frames run, so the animator is also stepped after the failed load. The queries below
    // then answer with 0, false and an empty path.
    Frames(2, 0.02f);
    EXPECT_EQ(a->layerCount(), 0);
    EXPECT_FALSE(a->HasParameter("grounded"));
    EXPECT_EQ(a->CurrentStateFullPath(0), "");
    EXPECT_TRUE(log.ContainsSubstring("animators/test_bad_json.json:3:1:"));
    EXPECT_TRUE(log.ContainsSubstring("controller \"animators/test_bad_json.json\" could not be loaded"));
}

}  // namespace
}  // namespace tovek::testing
