#include "engine/scene/fields.h"
#include "support/fighter_fixture.h"

namespace tovek::game {
namespace {

using testing::FighterTest;

class JonyRelease : public FighterTest {
  protected:
    /// Touches Jony, rests `steps` physics steps, releases; returns which attack was pulsed.
    std::string PressFor(int steps, Vec2 releaseDelta = {}) {
        jony->OnTouchBegan(Sample(FingerPhase::Began, {}));
        Steps(steps);
        jony->OnTouchEnded(Sample(FingerPhase::Ended, releaseDelta), true);
        const bool weak = jony->animator->GetBool("weak_attack"), hard = jony->animator->GetBool("hard_attack");
        return weak && !hard ? "weak" : hard && !weak ? "hard" : weak ? "both" : "none";
    }
};

TEST_F(JonyRelease, ShortRestGivesWeakAttackLongRestHard) {
    EXPECT_EQ(PressFor(5), "weak");  // 0.1 s
    Steps(10);
    EXPECT_EQ(PressFor(11), "hard");
    Steps(10);
    EXPECT_EQ(PressFor(30), "hard");
}

TEST_F(JonyRelease, ARestOfExactlyTheThresholdSmashesFromEveryStartTime) {
    // The float clock's readings make ten steps of rest a hair short of 0.2 s at many start times.
    for (int i = 0; i < 150; ++i) {
        for (int steps : {9, 10}) {
            const int64_t start = world.clock().StepCount();
            EXPECT_EQ(PressFor(steps), steps == 10 ? "hard" : "weak") << steps << " steps of rest from step " << start;
            Steps(25);  // lets the pulse and the attack end
        }
        Steps(i % 7);
    }
}

TEST_F(JonyRelease, ALongSwipeEndingInAFreshMoveIsWeak) {
    jony->OnTouchBegan(Sample(FingerPhase::Began, {}));
    Steps(47);
    jony->OnTouchMoved(Sample(FingerPhase::Moved, {30.f, 0.f}));  // restarts the rest 0.06 s before release
    Steps(3);
    jony->OnTouchEnded(Sample(FingerPhase::Ended, {}), true);
    EXPECT_TRUE(jony->animator->GetBool("weak_attack"));
}

TEST_F(JonyRelease, ReleaseWithinTheInputBufferOfAnotherPulseGivesNoAttack) {
    jony->CallPAPSequence(jony->jumpSquatAnimatorParamHash);
    jony->OnTouchBegan(Sample(FingerPhase::Began, {}));
    jony->OnTouchEnded(Sample(FingerPhase::Ended, {}), true);
    EXPECT_FALSE(jony->animator->GetBool("weak_attack"));
    EXPECT_FALSE(jony->animator->GetBool("hard_attack"));
}

TEST_F(JonyRelease, ASidewaysReleaseTurnsBeforeTheAttack) {
    jony->OnTouchBegan(Sample(FingerPhase::Began, {}));
    Steps(2);
    jony->OnTouchMoved(Sample(FingerPhase::Moved, {-25.f, 0.f}));
    Steps(1);
    jony->OnTouchEnded(Sample(FingerPhase::Ended, {-20.f, 0.f}), true);
    EXPECT_FALSE(jony->IsLookingRignt());
    EXPECT_TRUE(jony->animator->GetBool("weak_attack"));
}

/// Asks for a pulse from inside the physics step, as the touch dispatcher does.
class PulseAtStep : public Component {
    TOVEK_COMPONENT(PulseAtStep, Component)
    Player* pc = nullptr;
    int hash = 0;
    int64_t atStep = -1;
    void onFixedStep() override {
        if (world().clock().StepCount() == atStep) pc->CallPAPSequence(hash);
    }
};
TOVEK_DEFINE_COMPONENT(PulseAtStep, "PulseAtStep") {}

TEST_F(JonyRelease, APulseStartedInTheStepTheLastOneEndsIsNotCutShort) {
    auto* first = world.CreateObject("First")->AddComponent<PulseAtStep>();
    auto* second = world.CreateObject("Second")->AddComponent<PulseAtStep>();
    first->pc = second->pc = jony;
    first->hash = second->hash = jony->weak_attackAnimatorParamHash;
    const int64_t s = world.clock().StepCount() + 1;
    first->atStep = s;
    second->atStep = s + 3;  // 0.06 s later: the first pulse ends in this very step
    Steps(3);
    Steps(1);
    EXPECT_TRUE(jony->animator->GetBool("weak_attack")) << "the second tap's attack survives";
    Steps(3);
    EXPECT_FALSE(jony->animator->GetBool("weak_attack"));
}

TEST_F(JonyRelease, RegistersWithItsHolderAsStarter) {
    ASSERT_TRUE(jony->playerHolder);
    EXPECT_EQ(jony->playerHolder->jonyPc.Get(), jony);
    EXPECT_EQ(jony->playerHolder->pcList.size(), 1u);
    EXPECT_TRUE(jony->isStarter);
}

/// A jab played at a display rate of `GetParam()` frames a second, by two Jonys facing apart.
class JabMotion : public FighterTest, public ::testing::WithParamInterface<int> {};

TEST_P(JabMotion, LeftAndRightJabsMoveInMirrorImage) {
    jony->object().SetPosition({-4.f, 0.f, 0.f});
    target->object().SetPosition({4.f, 0.f, 0.f});
    jony->FaceRight(true);
    target->FaceRight(false);
    Steps(5);
    const float rightStart = jony->object().position().x, leftStart = target->object().position().x;
    jony->CallPAPSequence(jony->weak_attackAnimatorParamHash);
    target->CallPAPSequence(target->weak_attackAnimatorParamHash);
    const int fps = GetParam();
    Frames(fps, 1.f / static_cast<float>(fps));  // one second: the jab and its recovery
    const float right = jony->object().position().x - rightStart, left = target->object().position().x - leftStart;
    EXPECT_GT(right, 0.01f) << "the jab lunges forward";
    EXPECT_NEAR(left, -right, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, JabMotion, ::testing::Values(25, 30, 50, 60));

}  // namespace
}  // namespace tovek::game
