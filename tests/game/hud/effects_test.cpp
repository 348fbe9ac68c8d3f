// The effects read the game and answer with pictures: a hit, a landing, a knock-out and a resting
// finger each start their cue, the sides wear their colours, and with effects off nothing starts.
#include <gtest/gtest.h>

#include "game/characters/figure_renderer.h"
#include "game/hud/effects_switch.h"
#include "game/hud/fighter_markers.h"
#include "game/hud/hit_effects.h"
#include "game/hud/side_palette.h"
#include "support/sandbox_fixture.h"

namespace tovek::game {
namespace {

using Kind = HitEffects::Kind;

class EffectsTest : public testing::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        effects = world.FindComponent<HitEffects>();
        ASSERT_NE(effects, nullptr);
        for (int i = 0; i < 10; ++i) Frame();  // settled on the stage
    }
    void TearDown() override { Effects::SetEnabled(true); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    HitEffects* effects = nullptr;
};

TEST_F(EffectsTest, EachEventStartsItsBurst) {
    struct Case {
        const char* what;
        Kind kind;
        void (*cause)(Player&, int frame);  ///< called before each of the first frames
    };
    const Case cases[] = {
        {"a hit", Kind::Spark, [](Player& pc, int f) { if (f == 0) pc.cumulativeDamage += 12.f; }},
        {"a landing", Kind::Dust, [](Player& pc, int f) { if (f == 0) pc.object().SetPosition(Vec2{0.75f, 1.5f}); }},
        {"a knock-out", Kind::KnockOut, 
         // Seen near the blast line, then inside it: the rules put it back on the stage.
         [](Player& pc, int f) {
             if (f < 2) pc.object().SetPosition(Vec2{f == 0 ? 15.5f : 17.f, 4.f});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frames(60);  // earlier bursts have faded
        ASSERT_EQ(effects->ActiveBursts(c.kind), 0);
        int seen = 0;
        for (int i = 0; i < 40 && seen == 0; ++i) {
            c.cause(*cpu, i);
            Frame();
            seen = effects->ActiveBursts(c.kind);
        }
        EXPECT_EQ(seen, 1);
    }
}

TEST_F(EffectsTest, WithEffectsOffNothingStarts) {
    Effects::SetEnabled(false);
    cpu->cumulativeDamage += 12.f;
    cpu->object().SetPosition(Vec2{0.75f, 1.5f});
    Frames(40);
    for (Kind k : {Kind::Spark, Kind::Dust, Kind::KnockOut}) EXPECT_EQ(effects->ActiveBursts(k), 0);
}

TEST_F(EffectsTest, SidesWearTheirColoursAndTheHumanDrawsInFront) {
    const auto* mine = human->object().GetComponent<FigureRenderer>();
    const auto* theirs = cpu->object().GetComponent<FigureRenderer>();
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(mine->primaryColor, SidePalette::SideColor(0));
    EXPECT_EQ(theirs->primaryColor, SidePalette::SideColor(1));
    EXPECT_NE(SidePalette::SideColor(0), SidePalette::SideColor(1));
    EXPECT_GT(mine->sortingOrder, theirs->sortingOrder);
    EXPECT_STREQ(FighterMarkers::Label(0, true), "P1");
    EXPECT_STREQ(FighterMarkers::Label(1, true), "P2");
    EXPECT_STREQ(FighterMarkers::Label(1, false), "CPU");
}

TEST_F(EffectsTest, TheSmashCueShowsOnlyOnceTheRestPassesTheThreshold) {
    TouchSample touch;
    touch.phase = FingerPhase::Began;
    human->OnTouchBegan(touch);
    Frame();
    EXPECT_FALSE(human->IsSmashReady());
    const int steps = static_cast<int>(human->longTouchThreshold / 0.02f) + 1;
    Frames(steps);
    EXPECT_TRUE(human->IsSmashReady());
    touch.phase = FingerPhase::Ended;
    human->OnTouchEnded(touch, true);
    EXPECT_FALSE(human->IsSmashReady());
}

}  // namespace
}  // namespace tovek::game
