/*
 * Runs position shakes on one object through real world frames and compares where the object goes
 * with its rest position (2, 3, 0.5). The tests start a shake with ShakePosition, advance it with
 * Track and then look at the recorded path or at the returned TweenHandle. A shake moves on only
 * while frames run, so the number of frames tracked decides whether it is still going when a check
 * is made.
 */
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "engine/tween/shake.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

class ShakeTest : public testing::WorldTest {
  protected:
    Object* MakeBadge() {
        Object* o = world.CreateObject("Badge");
        o->local.position = {2.f, 3.f, 0.5f};
        return o;
    }
    /// Positions over `frames` frames of 1/60 s.
    std::vector<Vec3> Track(Object* o, int frames) {
        std::vector<Vec3> out;
        for (int i = 0; i < frames; ++i) {
            // The position is read after the frame, so entry i shows the object at (i + 1) / 60 s.
            Frames(1, 1.f / 60.f);
            out.push_back(o->local.position);
        }
        return out;
    }
};

TEST_F(ShakeTest, MovesWithinStrengthAndReturnsExactlyToTheStart) {
    Object* o = MakeBadge();
    TweenHandle h = ShakePosition(*o, 0.51f, 0.51f, 100, 90.f, true);
    EXPECT_TRUE(h.IsActive());
    auto path = Track(o, 40);  // 0.67 s
    float furthest = 0.f;
    // Entry 29 is taken at 30 / 60 = 0.5 s, so these 30 entries all lie inside the 0.51 s shake.
    for (size_t i = 0; i < 30; ++i) {
        Vec2 d = path[i].xy() - Vec2{2.f, 3.f};
        EXPECT_LE(d.Length(), 0.51f + 1e-5f);
        EXPECT_FLOAT_EQ(path[i].z, 0.5f) << "the shake stays in its plane";
        furthest = std::max(furthest, d.Length());
    }
    // The upper bound alone would also pass for an object that never moved.
    EXPECT_GT(furthest, 0.2f);
    EXPECT_EQ(path.back(), (Vec3{2.f, 3.f, 0.5f}));
    EXPECT_FALSE(h.IsActive());
}

TEST_F(ShakeTest, FadingOutCalmsTheEnd) {
    Object* o = MakeBadge();
    ShakePosition(*o, 2.f, 1.5f, 100, 90.f, true);
    auto path = Track(o, 120);
    // Entry 119 falls at 2 s, where the shake ends. The limit is 1.5 * (1 - 100 / 120) + 0.05 =
    // 0.3.
    for (size_t i = 100; i < 119; ++i)  // the last sixth of the shake
        EXPECT_LE((path[i].xy() - Vec2{2.f, 3.f}).Length(), 1.5f * (1.f - 100.f / 120.f) + 0.05f) << i;
}

TEST_F(ShakeTest, TheSameSeedShakesTheSameWay) {
    Object* o = MakeBadge();
    Random::Seed(7);
    ShakePosition(*o, 0.3f, 1.f, 30);
    // 20 frames outlast the 0.3 s shake, so the second one starts from rest as well.
    auto first = Track(o, 20);
    Random::Seed(7);
    ShakePosition(*o, 0.3f, 1.f, 30);
    EXPECT_EQ(Track(o, 20), first);
}

TEST_F(ShakeTest, ShakingDrawsNothingFromTheGameSource) {
    // A badge's shake is looks only: changing its length or vibrato must not change the match.
    Object* o = MakeBadge();
    Random::Seed(7);
    const uint64_t before = Random::State();
    ShakePosition(*o, 2.f, 1.5f, 100, 90.f, true);
    Track(o, 30);
    EXPECT_EQ(Random::State(), before);
}

TEST_F(ShakeTest, KillStopsInPlaceAndCompleteRestores) {
    Object* o = MakeBadge();
    TweenHandle h = ShakePosition(*o, 1.f, 1.f, 20, 90.f, false);
    Track(o, 5);
    Vec3 there = o->local.position;
    // At rest, the check after Kill could not tell stopping in place from restoring.
    ASSERT_NE(there, (Vec3{2.f, 3.f, 0.5f}));
    h.Kill();
    EXPECT_FALSE(h.IsActive());
    Track(o, 5);
    EXPECT_EQ(o->local.position, there);

    // Kill left the object displaced, so it is put back by hand to give the next shake a known
    // rest.
    o->local.position = {2.f, 3.f, 0.5f};
    TweenHandle k = ShakePosition(*o, 1.f, 1.f, 20, 90.f, false);
    Track(o, 5);
    k.Complete();
    EXPECT_EQ(o->local.position, (Vec3{2.f, 3.f, 0.5f}));
    k.Complete();  // a finished handle ignores calls
    TweenHandle().Kill();
}

TEST_F(ShakeTest, ANewShakeOnAShakingObjectStartsFromTheRestNotFromTheDisplacement) {
    Object* o = MakeBadge();
    TweenHandle first = ShakePosition(*o, 1.f, 1.f, 20, 90.f, false);
    // Seven frames leave the object displaced. Had the second shake taken that spot as its rest,
    // the last check would fail.
    Track(o, 7);
    TweenHandle second = ShakePosition(*o, 0.2f, 0.5f, 20);
    EXPECT_FALSE(first.IsActive());
    Track(o, 20);
    EXPECT_FALSE(second.IsActive());
    EXPECT_EQ(o->local.position, (Vec3{2.f, 3.f, 0.5f}));
}

TEST_F(ShakeTest, APausedClockPausesTheShake) {
    Object* o = MakeBadge();
    TweenHandle h = ShakePosition(*o, 0.2f, 1.f, 20);
    world.clock().timeScale = 0.f;
    // 30 frames are 0.5 s, well past the 0.2 s shake had the clock been running.
    Track(o, 30);
    EXPECT_TRUE(h.IsActive());
    world.clock().timeScale = 1.f;
    Track(o, 30);
    EXPECT_FALSE(h.IsActive());
}

TEST_F(ShakeTest, AnObjectKeepsOneTweenAcrossShakesAndOldHandlesStayInert) {
    Object* o = MakeBadge();
    TweenHandle first = ShakePosition(*o, 0.1f, 1.f, 20);
    Track(o, 10);
    // Counted after the first shake, so its tween is already included.
    const size_t components = o->components().size();
    TweenHandle second = ShakePosition(*o, 1.f, 1.f, 20);
    EXPECT_EQ(o->components().size(), components) << "the finished tween is reused, not a new one added";
    first.Kill();  // stands for the finished shake, so it must not stop the running one
    EXPECT_TRUE(second.IsActive());
    Track(o, 3);
    EXPECT_NE(o->local.position, (Vec3{2.f, 3.f, 0.5f}));
}

}  // namespace
}  // namespace tovek
