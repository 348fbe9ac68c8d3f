/*
 * Feeds finger movement to a fighter on a stage and checks the motion that results. A touch call
 * records a request, such as a run speed or a jump squat, and the next physics step turns it into
 * velocity and position. Checks on the request therefore follow the touch call directly, while
 * checks on motion need a step in between. Steps last 0.02 s, and the delays in the tests are
 * counted in them.
 */
#include <cmath>

#include "support/fighter_fixture.h"

namespace tovek::game {
namespace {

using testing::FighterTest;

TEST_F(FighterTest, StandingStillRestoresJumpsEveryStepAndKeepsASmallDownwardSpeed) {
    for (int i = 0; i < 5; ++i) {
        // Set again on every pass, because standing on the floor resets it to 1 within the step.
        // The step still uses the 3, which gives -9.81 * 3 * 0.02 * 0.8, about -0.47.
        jony->currentGravityModifier = 3.f;
        Steps(1);
        EXPECT_TRUE(jony->grounded());
        EXPECT_EQ(jony->numPossibleDoubleJump(), 2);
        EXPECT_EQ(jony->currentGravityModifier, 1.f);
        // The step's gravity (at the fast-fall factor it started with), less a fifth for the floor contact.
        EXPECT_FLOAT_EQ(jony->velocity.y, -9.81f * 3.f * 0.02f * 0.8f);
        EXPECT_NEAR(jony->object().position().y, 0.01f, 1e-4f);
        EXPECT_FLOAT_EQ(jony->animator->GetFloat("vertical_speed"), jony->velocity.y);
    }
}

TEST_F(FighterTest, RunRequestStopsOverThreeStepsAfterTheFingerStops) {
    MoveStep({30.f, 0.f});
    EXPECT_FLOAT_EQ(jony->velocity.x, 7.f);
    // These are 90 %, 60 % and 0 % of the running speed of 7, so the slowdown gets steeper with
    // each step.
    const float expected[] = {6.3f, 4.2f, 0.f};
    for (float e : expected) {
        MoveStep({0.f, 0.f});
        EXPECT_NEAR(jony->velocity.x, e, 1e-5f);
    }
}

TEST_F(FighterTest, GroundSwipeThresholdsAreStrict) {
    EXPECT_FALSE(jony->ProcessStandardTouchMoved(Sample(FingerPhase::Moved, {2.f, 0.f})));
    EXPECT_EQ(jony->inputVector, (Vec2{}));
    const float before = jony->touchStillStartTime;
    // Lets time pass, so that a renewed touchStillStartTime can be told from the earlier one.
    Steps(1);
    EXPECT_TRUE(jony->ProcessStandardTouchMoved(Sample(FingerPhase::Moved, {2.5f, 0.f})));
    EXPECT_FLOAT_EQ(jony->inputVector.x, 7.f);
    EXPECT_GT(jony->touchStillStartTime, before);
    // Clears the run left by the previous swipe; otherwise the 7 would still be there when the
    // jump swipe is checked.
    jony->inputVector = {};
    EXPECT_TRUE(jony->ProcessStandardTouchMoved(Sample(FingerPhase::Moved, {30.f, 25.f})));
    EXPECT_TRUE(jony->startingJumpSquat);
    EXPECT_EQ(jony->inputVector.x, 0.f) << "a jump swipe does not also run";
}

/// Swipes up and lets the squat play out until Jony has left the ground.
void JumpWith(FighterTest* t, Jony* jony, float lastDeltaX, std::function<void(int)> steps) {
    jony->OnTouchMoved({0, FingerPhase::Moved, {}, {0.f, 25.f}});
    // Gives the squat up to 30 steps (0.6 s). If no take-off happens the fighter is simply still
    // grounded, so a test that depends on the jump should assert that it left the floor.
    for (int i = 0; i < 30 && jony->grounded(); ++i) {
        // The sideways part of the jump is taken from this delta at take-off. It is written before
        // every step so that it is in place whichever step that turns out to be.
        jony->lastTouchDeltaPosition = {lastDeltaX, 0.f};
        steps(1);
    }
    (void)t;
}

TEST_F(FighterTest, TakeOffGoesSidewaysOnlyBeyondTwentyPixels) {
    struct Case {
        float lastDeltaX, expectedVx;
    } cases[] = {{20.f, 0.f}, {20.5f, 2.f}, {-21.f, -2.f}};
    for (const Case& c : cases) {
        // Puts the fighter back on the ground for each case, since the previous one ends in the
        // air.
        SetUp();
        JumpWith(this, jony, c.lastDeltaX, [this](int n) { Steps(n); });
        ASSERT_FALSE(jony->grounded()) << "no take-off for " << c.lastDeltaX;
        EXPECT_NEAR(jony->velocity.x, c.expectedVx, 0.05f) << c.lastDeltaX;
        EXPECT_GT(jony->velocity.y, 6.f);
        EXPECT_TRUE(jony->delayingDoubleJump());
    }
}

TEST_F(FighterTest, DoubleJumpsAreLimitedByCountAndDelay) {
    JumpWith(this, jony, 0.f, [this](int n) { Steps(n); });
    ASSERT_FALSE(jony->grounded());
    // 16 steps are 0.32 s.
    Steps(16);  // past the 0.3 s delay after take-off
    MoveStep({0.f, 21.f});
    EXPECT_EQ(jony->numPossibleDoubleJump(), 1);
    // The jump sets the upward speed to 7 and the same step already applies gravity: 7 - 0.1962 =
    // 6.8038.
    EXPECT_NEAR(jony->velocity.y, 7.f - 9.81f * 0.02f, 1e-4f);
    // Within 0.3 s of that jump an upward swipe only steers (and here has no sideways part).
    Steps(2);
    EXPECT_TRUE(jony->ProcessStandardTouchMoved(Sample(FingerPhase::Moved, {0.f, 21.f})));
    EXPECT_FALSE(jony->doDoubleJump);
    EXPECT_EQ(jony->inputVector.x, 0.f);
}

TEST_F(FighterTest, FastFallStartsOnceUntilLanding) {
    JumpWith(this, jony, 0.f, [this](int n) { Steps(n); });
    Steps(5);
    // The sideways 5 pixels are handled in the same call, so a fast fall still steers, here at the
    // air speed of 3.
    jony->ProcessStandardTouchMoved(Sample(FingerPhase::Moved, {5.f, -41.f}));
    EXPECT_TRUE(jony->hasFastFallen);
    EXPECT_FLOAT_EQ(jony->currentGravityModifier, 3.f);
    EXPECT_FLOAT_EQ(jony->inputVector.x, 3.f);
    // Put back by hand so that a second fast fall would show up as a 3 again.
    jony->currentGravityModifier = 1.f;
    jony->ProcessStandardTouchMoved(Sample(FingerPhase::Moved, {0.f, -60.f}));
    EXPECT_FLOAT_EQ(jony->currentGravityModifier, 1.f) << "no second fast fall before landing";
    for (int i = 0; i < 200 && !jony->grounded(); ++i) Steps(1);
    EXPECT_TRUE(jony->grounded());
    EXPECT_FALSE(jony->hasFastFallen);
}

TEST_F(FighterTest, WalkingOffTheLedgeIsLimitedByTheAirClamp) {
    jony->object().SetPosition(Vec2{7.5f, 0.01f});
    // Runs right until the fighter is both off the floor and past x = 8.5. At 7 per second a step
    // covers 0.14, so the metre from 7.5 takes about eight steps on the ground; the limit of 20
    // leaves room for the slower air speed.
    for (int i = 0; i < 20 && (jony->grounded() || jony->object().position().x < 8.5f); ++i) MoveStep({30.f, 0.f});
    ASSERT_FALSE(jony->grounded());
    // One more step taken wholly in the air, with the finger still asking for a run, so the limit
    // of 3 is what holds the speed down.
    MoveStep({30.f, 0.f});
    EXPECT_LE(std::fabs(jony->velocity.x), 3.f + 1e-5f);
}

TEST_F(FighterTest, AFighterLeftTouchingTheFloorStillTakesOff) {
    // Pushed out of an overlap, a fighter ends exactly on the surface, without its skin distance.
    jony->object().SetPosition(Vec2{0.f, 0.f});
    JumpWith(this, jony, 0.f, [this](int n) { Steps(n); });
    ASSERT_FALSE(jony->grounded());
    Steps(5);
    EXPECT_GT(jony->object().position().y, 0.3f);
}

TEST_F(FighterTest, AContactJustBelowTheGroundHeightDoesNotGround) {
    // The floor's surface is at y = 0, so its contacts lie 0.002 below this height and do not
    // count as ground, although the fighter is resting on them.
    jony->groundHeightY = 0.002f;
    Steps(3);
    EXPECT_FALSE(jony->grounded());
}

TEST_F(FighterTest, WithoutLocalPhysicsNothingMovesOrClears) {
    jony->OnTouchMoved(Sample(FingerPhase::Moved, {30.f, 0.f}));
    const Vec3 p = jony->object().position();
    // The flag is the fighter's own; a fighter that was never started has it false.
    auto* fresh = world.CreateObject("Loose")->AddComponent<Jony>();
    EXPECT_FALSE(fresh->isUsingLocalPysics());
    fresh->inputVector = {7.f, 0.f};
    // Called directly to run one step on this fighter alone. The input is still there afterwards,
    // which shows that the step ended before using it up.
    fresh->onFixedStep();
    EXPECT_EQ(fresh->inputVector, (Vec2{7.f, 0.f}));
    Steps(1);
    EXPECT_GT(jony->object().position().x, p.x);
}

TEST_F(FighterTest, PulsesAreRateLimitedAcrossParameters) {
    int started = 0;
    const float t0 = Now();
    jony->CallPAPSequence(jony->weak_attackAnimatorParamHash);
    ++started;
    EXPECT_TRUE(jony->animator->GetBool("weak_attack"));
    Steps(1);  // 0.02 s later: dropped
    // A different parameter from the first pulse, so the drop shows that the limit is shared and
    // not kept per parameter.
    jony->CallPAPSequence(jony->hard_attackAnimatorParamHash);
    EXPECT_FALSE(jony->animator->GetBool("hard_attack"));
    Steps(2);  // 0.06 s after the first: a second pulse
    jony->CallPAPSequence(jony->hard_attackAnimatorParamHash);
    EXPECT_TRUE(jony->animator->GetBool("hard_attack"));
    EXPECT_NEAR(Now() - t0, 0.06f, 1e-4f);
    (void)started;
}

TEST_F(FighterTest, HumanFingersReachOnlyHumanFighters) {
    EXPECT_TRUE(jony->CanTouch(true));
    EXPECT_FALSE(target->CanTouch(true));
    EXPECT_TRUE(target->CanTouch(false));
}

TEST_F(FighterTest, ReleaseTurnsOnTheLastTwoSamplesUnlessAttacking) {
    ASSERT_TRUE(jony->IsLookingRignt());
    jony->lastTouchDeltaPosition = {-20.f, 0.f};
    // Passes the last two samples added together, -20 - 21 = -41, which turns the fighter left.
    // The +60 further down would turn it right again, but attacking locks the facing.
    jony->FilpOnEnd(jony->lastTouchDeltaPosition.x - 21.f);
    EXPECT_FALSE(jony->IsLookingRignt());
    jony->SetIsAttacking(true);
    jony->FilpOnEnd(60.f);
    EXPECT_FALSE(jony->IsLookingRignt());
}

}  // namespace
}  // namespace tovek::game
