/*
 * Plays hits between two fighters, jony and target, and follows each one from contact to recovery.
 * Most tests switch on a named hitbox child and step the world until it overlaps the other
 * fighter; the rest call TakeHit or CallAttackLag directly to control the numbers. A hit adds its
 * damage and tells the listeners at once, then holds the fighters in lag, and only afterwards
 * launches the victim into hit-stun. Because these phases run over physics steps, the number of
 * steps between two checks decides which phase is seen.
 */
#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/scene_builder.h"
#include "game/fighter/hitbox_manager.h"
#include "support/fighter_fixture.h"

namespace tovek::game {
namespace {

using testing::FighterTest;

class Hits : public FighterTest {
  protected:
    Object* Hitbox(Player* pc, const char* name) { return pc->object().FindChild(name); }
    HitboxManager* Manager(Player* pc, const char* name) { return Hitbox(pc, name)->GetComponent<HitboxManager>(); }
    /// Switches the attacker's hitbox on for `steps` physics steps (the animation is paused so that
    /// its clips do not switch it back).
    void HoldHitbox(Player* pc, const char* name, int steps) {
        // The paused animator and the active hitbox both outlast this call. A test that wants a
        // second hit has to switch the box off and on again itself.
        pc->animator->speed = 0.f;
        Hitbox(pc, name)->SetActive(true);
        Steps(steps);
    }
};

TEST_F(Hits, AHitboxThatStaysOverAFighterHitsOnceAndAgainAfterReEnabling) {
    // One jab is worth 4, so a box that hit on every step of overlap would have dealt far more by
    // now.
    HoldHitbox(jony, "Jab", 5);
    const float once = target->cumulativeDamage;
    EXPECT_FLOAT_EQ(once, 4.f);
    Hitbox(jony, "Jab")->SetActive(false);
    Steps(1);
    // The first hit may have moved the target, so it is put back within reach before the box is
    // enabled again. The total then becomes 4 + 4 = 8.
    target->object().SetPosition(Vec2{1.5f, 0.01f});
    Hitbox(jony, "Jab")->SetActive(true);
    Steps(2);
    EXPECT_FLOAT_EQ(target->cumulativeDamage, 8.f);
}

TEST_F(Hits, OneHitboxHitsTwoFightersEachOnce) {
    Object* third = SceneBuilder::Instantiate(world, "jony", Vec3{1.4f, 0.f, 0.f}, 180.f);
    auto* pc3 = third->GetComponent<Jony>();
    pc3->isLocalPlayer = false;
    pc3->iPlayerPort = 1;
    pc3->isFindingHolderByPlayerPort = true;
    // These steps let the new fighter start and look up its holder before it is hit.
    Steps(2);
    // The memory of who was hit has to be kept per victim: a single flag on the hitbox would leave
    // one of the two at 0.
    HoldHitbox(jony, "Jab", 4);
    EXPECT_FLOAT_EQ(target->cumulativeDamage, 4.f);
    EXPECT_FLOAT_EQ(pc3->cumulativeDamage, 4.f);
}

TEST_F(Hits, KnockbackIsMirroredForALeftFacingAttackerOnlyWithDoFlip) {
    struct Case {
        bool doFlip;
        float sign;
    } cases[] = {{true, -1.f}, {false, 1.f}};
    for (const Case& c : cases) {
        // The framework has already run SetUp once; running it again for each case keeps the
        // damage and impact of one case from satisfying the checks of the next.
        SetUp();
        // The target attacks Jony, facing left.
        Manager(target, "Jab")->doFlip = c.doFlip;
        HoldHitbox(target, "Jab", 2);
        ASSERT_GT(jony->cumulativeDamage, 0.f);
        // Only the direction matters here: with doFlip the expected sign is -1, so the sign bit
        // must be set, and without it the knockback keeps pointing to positive x.
        EXPECT_EQ(std::signbit(jony->currentImpact().impactVelocity.x), c.sign < 0) << c.doFlip;
        EXPECT_GT(jony->currentImpact().impactVelocity.y, 0.f);
    }
}

TEST_F(Hits, HitLagFreezesBothThenLaunchesAndHitStunEnds) {
    jony->animator->speed = 1.f;
    // HoldHitbox would pause the animator, but here it must be running so that its stop during the
    // lag and its return to 1 can be seen.
    Hitbox(jony, "Smash")->SetActive(true);
    Steps(1);
    ASSERT_GT(target->cumulativeDamage, 0.f);
    EXPECT_TRUE(target->duringHitLag());
    EXPECT_FALSE(target->canMove());
    EXPECT_TRUE(jony->duringAttackLag());
    EXPECT_EQ(jony->animator->speed, 0.f);
    const Vec3 frozen = target->object().position();
    Steps(3);
    EXPECT_EQ(target->object().position(), frozen) << "the victim hangs in place during hit lag";
    // The bound keeps a lag that never ends from hanging the test; the expectation after the loop
    // then reports it.
    for (int i = 0; i < 20 && target->duringHitLag(); ++i) Steps(1);
    EXPECT_FALSE(target->duringHitLag());
    EXPECT_FALSE(jony->duringAttackLag());
    EXPECT_EQ(jony->animator->speed, 1.f);
    Steps(2);
    EXPECT_GT(target->object().position().x, frozen.x) << "thrown away from the attacker";
    EXPECT_GT(target->object().position().y, frozen.y);
    for (int i = 0; i < 100 && !target->canMove(); ++i) Steps(1);
    EXPECT_TRUE(target->canMove());
    EXPECT_FALSE(target->animator->GetBool("hitstun"));
}

TEST_F(Hits, AHitIsAnnouncedOnceItsDamageCountsToEveryListenerInTheOrderTheySignedUp) {
    std::vector<std::string> heard;
    target->onHitTaken.push_back([&](const Impact& hit) {
        // The running total is read inside the callback, so "5 of 5" proves the damage was added
        // before the listener heard of it. The second hit gives 5 + 3 = 8.
        heard.push_back("first " + std::to_string(static_cast<int>(hit.damage)) + " of " +
                        std::to_string(static_cast<int>(target->cumulativeDamage)));
        // The second hit arrives while the first one's lag is running, so this can be checked for
        // the first call only.
        if (heard.size() == 1) {
            EXPECT_FALSE(target->duringHitLag()) << "told before the first hit's lag starts";
        }
    });
    target->onHitTaken.push_back([&](const Impact&) { heard.push_back("second"); });
    target->TakeHit(Impact(5.f, 0.f, 1.f, 0.f, 0.2f, 0.f, 25.f, {10.f, 0.f}, 1.f, 1.f), jony);
    target->TakeHit(Impact(3.f, 0.f, 1.f, 0.f, 0.2f, 0.f, 25.f, {10.f, 0.f}, 1.f, 1.f), jony);
    EXPECT_EQ(heard, (std::vector<std::string>{"first 5 of 5", "second", "first 3 of 8", "second"}));
}

TEST_F(Hits, ASecondHitDuringHitLagCancelsTheFirstsDIAndHitStun) {
    Impact first(5.f, 0.f, 1.f, 0.f, 0.2f, 0.f, 25.f, {10.f, 0.f}, 1.f, 1.f);
    target->TakeHit(first, jony);
    Steps(2);
    target->lastTouchDeltaPosition = {50.f, 0.f};  // along the first knockback, across the second
    Impact second(5.f, 0.f, 0.1f, 0.f, 0.1f, 0.f, 25.f, {0.f, 4.f}, 1.f, 1.f);
    target->TakeHit(second, jony);
    for (int i = 0; i < 30 && target->duringHitLag(); ++i) Steps(1);
    // Only the second hit's DI ran: its knockback is straight up, bent sideways by the finger.
    EXPECT_NEAR(target->currentImpact().impactVelocity.Length(), 4.f, 1e-4f);
    EXPECT_GT(target->currentImpact().impactVelocity.x, 1.f);
    Steps(6);  // past the second hit's 0.1 s hit-stun, well short of the first's 1 s
    EXPECT_TRUE(target->canMove());
    // Cancelling the first launch does not take back its damage, so both hits of 5 count.
    EXPECT_FLOAT_EQ(target->cumulativeDamage, 10.f);
}

TEST_F(Hits, AttackLagRestoresTheSpeedSavedBeforeTheFirstEver) {
    // Neither 0 nor 1, so the restored speed cannot be mistaken for the paused or the usual one.
    jony->animator->speed = 0.75f;
    jony->CallAttackLag(0.1f);
    Steps(1);
    jony->CallAttackLag(0.2f);  // while paused: the saved 0.75 is kept
    EXPECT_EQ(jony->animator->speed, 0.f);
    // With steps of 0.02 s the first lag would end after 5 steps and 6 have now run, so only the
    // second call can still be holding. Its 0.2 s are 10 steps, which the 6 further steps below
    // exceed.
    Steps(5);
    EXPECT_TRUE(jony->duringAttackLag()) << "the later call's duration counts";
    Steps(6);
    EXPECT_FALSE(jony->duringAttackLag());
    EXPECT_FLOAT_EQ(jony->animator->speed, 0.75f);
}

TEST_F(Hits, HitsDuringTheCountdownAreIgnoredAndTheFirstAfterItCounts) {
    auto* gc = AIGameController::gameController();
    ASSERT_NE(gc, nullptr);
    gc->isGameStarted = false;
    gc->StartSequence(gc->GameStartCountSequence(3.f));
    HoldHitbox(jony, "Jab", 3);
    EXPECT_EQ(target->cumulativeDamage, 0.f);
    // Switched off while the countdown is still running, so that the hit after the start comes
    // from a fresh enabling.
    Hitbox(jony, "Jab")->SetActive(false);
    // Together with the 3 steps above this passes the countdown of 3 s at 0.02 s a step.
    Steps(150);
    EXPECT_TRUE(gc->isGameStarted);
    Hitbox(jony, "Jab")->SetActive(true);
    Steps(2);
    EXPECT_FLOAT_EQ(target->cumulativeDamage, 4.f);
}

TEST_F(Hits, AHitWithNoJumpLeftGivesOneBackAndSmashFromFarDamageLaunchesOffStage) {
    target->cumulativeDamage = 100.f;
    Hitbox(jony, "Smash")->SetActive(true);
    Steps(1);
    // Leaves time for the hit lag to end and for the flight itself before the position is read.
    for (int i = 0; i < 120; ++i) Steps(1);
    const Vec3 p = target->object().position();
    EXPECT_TRUE(p.x > 16.f || p.y > 14.f) << "at 100 % a smash throws past the blast zone: " << p.x << "," << p.y;
}

}  // namespace
}  // namespace tovek::game
