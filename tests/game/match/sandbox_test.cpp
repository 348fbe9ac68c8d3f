// The Sandbox played through the touch screen: a human finger drives Jony until the standing Jony
// has been smashed out through the blast zone.
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/scene_builder.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"
#include "game/characters/jony.h"
#include "game/match/ai_game_controller.h"
#include "game/match/sandbox_rules.h"
#include "support/sandbox_fixture.h"

namespace tovek::game {
namespace {

using SandboxPlay = testing::SandboxTest;

// Watches the countdown frame by frame and collects each text once, so the list shows both the
// values and their order. The loop is capped at 200 frames in case the game never starts.
TEST_F(SandboxPlay, CountdownShowsThreeTwoOneWithASliderRunningDownThenStartsTheGame) {
    auto* gc = AIGameController::gameController();
    ASSERT_TRUE(gc->countDownText && gc->countDownSlider);
    std::vector<std::string> shown;
    // 2 is above any value the slider may have, so the first reading of a second passes the
    // comparison with the one before.
    float lastValue = 2.f;
    bool slidDownWithinEachSecond = true;
    for (int i = 0; i < 200 && !gc->isGameStarted; ++i) {
        Frame();
        if (!gc->countDownText->object().activeSelf()) continue;
        const std::string& t = gc->countDownText->text;
        // A changed text means a new second. The slider jumps back up at that point, so the
        // comparison starts over.
        if (shown.empty() || shown.back() != t) {
            shown.push_back(t);
            lastValue = 2.f;
        }
        const float v = gc->countDownSlider->value;
        // Within a second the value must stay from 0 up to but not including 1 and must not rise.
        // The &= keeps a single bad frame from being forgotten.
        slidDownWithinEachSecond &= v >= 0.f && v < 1.f && v <= lastValue;
        lastValue = v;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_TRUE(slidDownWithinEachSecond);
    EXPECT_TRUE(gc->isGameStarted);
    EXPECT_FALSE(gc->countDownText->object().activeSelf());
    EXPECT_FALSE(gc->countDownSlider->object().activeSelf());
    EXPECT_NEAR(world.clock().Now(), 3.f, 0.05f);
}

/// The Sandbox played at `GetParam()` frames a second.
class SandboxCountdown : public testing::SandboxTest, public ::testing::WithParamInterface<int> {};

TEST_P(SandboxCountdown, LastsThreeSecondsOfGameTimeAtAnyFrameRate) {
    auto* gc = AIGameController::gameController();
    // A negative value means the game has not started, since the clock never gives one.
    double startedAt = -1;
    // The start is taken at the end of a fixed step and not of a frame. At 5 frames a second a
    // frame lasts 0.2 s and covers ten steps, so a reading once a frame could be far too late.
    world.onStepEnd.push_back([&](World& w) {
        if (startedAt < 0 && gc->isGameStarted) startedAt = w.clock().NowPrecise();
    });
    const float delta = 1.f / static_cast<float>(GetParam());
    for (int i = 0; i < 5 * GetParam() && startedAt < 0; ++i) {
        Input::BeginFrame(1280, 720);
        world.RunFrame(delta);
        world.EndOfFrame();
    }
    // One step of 0.02 s is allowed either way, plus a little for rounding.
    EXPECT_NEAR(startedAt, 3.0, 0.02 * 1.01);
}

// The rates include frames much longer than a step, 0.2 s at 5, and frames shorter than one, about
// 0.017 s at 60.
INSTANTIATE_TEST_SUITE_P(FrameRates, SandboxCountdown, ::testing::Values(5, 25, 50, 60));

// The finger goes down on the human's own fighter, rests there for 15 frames and lifts without
// moving, which makes the release a smash and not a walk.
TEST_F(SandboxPlay, ALongPressAfterTheCountdownSmashesTheOtherJonyAway) {
    EXPECT_FALSE(AIGameController::gameController()->isGameStarted);
    // 155 frames of 0.02 s are 3.1 s, just past the countdown.
    for (int i = 0; i < 155; ++i) Frame();
    ASSERT_TRUE(AIGameController::gameController()->isGameStarted);

    const Vec2 at = ScreenOf(human);
    Frame({{7, FingerPhase::Began, at, {}}});
    for (int i = 0; i < 15; ++i) Frame({{7, FingerPhase::Stationary, at, {}}});
    Frame({{7, FingerPhase::Ended, at, {}}});
    bool froze = false;
    // The position is taken before the hit lands, so the throw is measured from where the target
    // stood.
    const float startX = cpu->object().position().x;
    for (int i = 0; i < 40 && cpu->cumulativeDamage == 0.f; ++i) Frame();
    ASSERT_GT(cpu->cumulativeDamage, 10.f) << "the smash lands";
    EXPECT_EQ(human->animator->CurrentStateFullPath(0), "Base Layer.Smash");
    for (int i = 0; i < 20; ++i) {
        // Both fighters must be frozen in the same frame. The check comes before Frame() so that
        // the frame of the hit itself is included.
        froze |= cpu->duringHitLag() && human->duringAttackLag();
        Frame();
    }
    EXPECT_TRUE(froze) << "both fighters freeze for the hit lag";
    EXPECT_GT(cpu->object().position().x, startX + 0.5f) << "thrown away from the attacker";
}

// The damage builds up over the rounds until one smash throws the other Jony out. The test does
// not fix how many it takes, but gives up after 40.
TEST_F(SandboxPlay, RepeatedSmashesCarryTheOtherJonyOutThroughTheBlastZone) {
    for (int i = 0; i < 155; ++i) Frame();
    int finger = 0;
    for (int round = 0; round < 40 && rules->respawnCount == 0; ++round) {
        // Walk up to the other Jony, then rest the finger and release for a smash.
        ++finger;
        Frame({{finger, FingerPhase::Began, ScreenOf(human), {}}});
        for (int i = 0; i < 200; ++i) {
            const float dx = cpu->object().position().x - human->object().position().x;
            // The smash is held back until the target is in reach, both stand on the ground and
            // the target can move again, so it is not wasted on a fighter still reeling from the
            // last one.
            if (std::fabs(dx) < 1.1f && human->grounded() && cpu->grounded() && cpu->canMove()) break;
            if (std::fabs(dx) < 1.1f) {
                // In reach but not ready yet: the finger rests so that the human does not walk
                // past the target.
                Frame({{finger, FingerPhase::Stationary, ScreenOf(human), {}}});
                continue;
            }
            // The sign of the distance picks the direction, which lets the human turn round when
            // the target has landed on its other side.
            Frame({{finger, FingerPhase::Moved, ScreenOf(human), {dx > 0 ? 30.f : -30.f, 0.f}}});
        }
        for (int i = 0; i < 15; ++i) Frame({{finger, FingerPhase::Stationary, ScreenOf(human), {}}});
        Frame({{finger, FingerPhase::Ended, ScreenOf(human), {}}});
        // Gives the smash time to connect and the target time to fly out, and stops at the first
        // respawn so that its reset damage can be checked.
        for (int i = 0; i < 60 && rules->respawnCount == 0; ++i) Frame();
    }
    EXPECT_GE(rules->respawnCount, 1) << "damage " << cpu->cumulativeDamage;
    EXPECT_EQ(cpu->cumulativeDamage, 0.f) << "back on its spawn point with its damage reset";
}

}  // namespace
}  // namespace tovek::game
