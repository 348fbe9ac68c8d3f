/*
 * Checks the arithmetic of a single Impact without a world, a fighter or physics steps. An Impact
 * is weakened when it is constructed, and later calls change it in place: scaling by damage and
 * heaviness, bending by the finger, decay over time and the cut on landing. Because of that, the
 * cases build a new one instead of reusing the last.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/fighter/impact.h"

namespace tovek::game {
namespace {

// The expected figures in the tests below are worked out from these fixed values, so changing one
// of them means recalculating those.
Impact Hit(float weaken = 1.f, Vec2 v = {4.f, 3.f}) {
    // damage, impactCoef, hitstun, hitstunCoef, attackLag, constantDuration, decayRate, v, power, weaken
    return Impact(10.f, 1.f, 0.4f, 0.5f, 0.1f, 0.2f, 25.f, v, 1.f, weaken);
}

TEST(Impact, WeakenCoefIsClampedToZeroOne) {
    struct Case {
        float weaken, scale;
    } cases[] = {{1.5f, 1.f}, {1.f, 1.f}, {0.5f, 0.5f}, {-2.f, 0.f}};
    for (const Case& c : cases) {
        Impact i = Hit(c.weaken);
        EXPECT_FLOAT_EQ(i.damage, 10.f * c.scale) << c.weaken;
        EXPECT_FLOAT_EQ(i.hitstun, 0.4f * c.scale) << c.weaken;
        EXPECT_FLOAT_EQ(i.attackLag, 0.1f * c.scale) << c.weaken;
        EXPECT_FLOAT_EQ(i.impactVelocity.x, 4.f * c.scale) << c.weaken;
        EXPECT_FLOAT_EQ(i.constantDuration, 0.2f) << "constantDuration is never weakened";
        EXPECT_TRUE(i.isFirstGrounded);
    }
}

TEST(Impact, NinetyPercentPlusTenDoublesKnockbackAndScalesStunAndLagByOneAndAHalf) {
    Impact i = Hit();
    // At 100 % the velocity factor is 1 + 1 * 1 = 2, and stun and lag use 1 + 0.5 * 1 = 1.5,
    // giving 0.4 * 1.5 = 0.6 and 0.1 * 1.5 = 0.15. The 64 in the decay rate matches the square of
    // the new horizontal speed, 8.
    i.ComputeDamageEffect(1.f, 100.f);
    EXPECT_FLOAT_EQ(i.impactVelocity.x, 8.f);
    EXPECT_FLOAT_EQ(i.impactVelocity.y, 6.f);
    EXPECT_FLOAT_EQ(i.hitstun, 0.6f);
    EXPECT_FLOAT_EQ(i.attackLag, 0.15f);
    EXPECT_FLOAT_EQ(i.aerialDecayRate, 25.f / 64.f);
    EXPECT_FLOAT_EQ(i.heaviness, 1.f);
}

TEST(Impact, DamageEffectCapsStunAtDoubleAndLagAtTriple) {
    Impact i(10.f, 1.f, 0.4f, 10.f, 0.1f, 0.f, 25.f, {1.f, 0.f}, 1.f, 1.f);
    // Uncapped, the stun and lag factor would be 1 + 10 * 3 = 31, so both limits apply: 0.4 * 2 =
    // 0.8 and 0.1 * 3 = 0.3.
    i.ComputeDamageEffect(2.f, 300.f);
    EXPECT_FLOAT_EQ(i.hitstun, 0.8f);
    EXPECT_FLOAT_EQ(i.attackLag, 0.3f);
    // At 0 % the base knockback is only divided by the heaviness.
    Impact z = Hit();
    z.ComputeDamageEffect(2.f, 0.f);
    EXPECT_FLOAT_EQ(z.impactVelocity.x, 2.f);
}

TEST(Impact, DirectionalInfluenceBendsAtMostAtanOfSensitivityAndKeepsSpeed) {
    const Vec2 v{10.f, 0.f};
    struct Case {
        Vec2 finger;
        float expectedDegrees;
    } cases[] = {
        {{0.f, 50.f}, std::atan(0.3f) / kDegToRad},    // perpendicular: the full bend
        {{0.f, -50.f}, -std::atan(0.3f) / kDegToRad},  // the other way
        {{30.f, 0.f}, 0.f},                            // along the knockback
        {{0.f, 0.f}, 0.f},                             // no finger movement
    };
    for (const Case& c : cases) {
        Impact i = Hit(1.f, v);
        // The full bend is about 16.7 degrees, which turns {10, 0} into roughly {9.58, 2.87}. The
        // length is still 10, so influence changes direction without adding or taking speed.
        i.ComputeDI(0.3f, c.finger);
        const float angle = std::atan2(i.impactVelocity.y, i.impactVelocity.x) / kDegToRad;
        EXPECT_NEAR(angle, c.expectedDegrees, 1e-3) << c.finger.x << "," << c.finger.y;
        EXPECT_NEAR(i.impactVelocity.Length(), 10.f, 1e-4);
    }
}

TEST(Impact, DirectionalInfluenceOfAZeroKnockbackStaysZero) {
    Impact i = Hit(1.f, {0.f, 0.f});
    // A zero vector has no direction to bend; the exact comparison would also fail on a NaN from
    // normalising it.
    i.ComputeDI(0.3f, {0.f, 40.f});
    EXPECT_EQ(i.impactVelocity, (Vec2{0.f, 0.f}));
}

TEST(Impact, DecayNeverChangesSignAndFirstLandingCutsSlowKnockback) {
    Impact i = Hit(1.f, {-1.f, 0.f});
    i.ComputeDamageEffect(1.f, 0.f);
    // Two seconds of decay from -1 must end at exactly 0; a step that overshot would leave a
    // positive value.
    for (int s = 0; s < 100; ++s) i.Decay(true, 0.02f);
    EXPECT_EQ(i.impactVelocity.x, 0.f);

    Impact fast = Hit(1.f, {4.f, 0.f});
    fast.Grounded();
    EXPECT_FLOAT_EQ(fast.impactVelocity.x, 4.f);
    Impact slow = Hit(1.f, {0.8f, 0.f});
    slow.Grounded();
    EXPECT_EQ(slow.impactVelocity.x, 0.f);
    // Set by hand after the first landing: 0.5 is slower than the 0.8 that was just cut, so it
    // survives only because the first landing is already used up.
    slow.impactVelocity.x = 0.5f;
    slow.Grounded();  // only the first landing cuts
    EXPECT_FLOAT_EQ(slow.impactVelocity.x, 0.5f);
}

TEST(Impact, NeutralImpactHasNoKnockbackAndIsNotConstant) {
    Impact n;
    EXPECT_TRUE(n.isFirstGrounded);
    EXPECT_EQ(n.impactVelocity, (Vec2{}));
    EXPECT_FALSE(n.IsConst(0.f));
    n.Decay(false, 0.02f);
    EXPECT_EQ(n.impactVelocity.x, 0.f);
}

}  // namespace
}  // namespace tovek::game
