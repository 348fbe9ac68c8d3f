// The effects read the game and answer with pictures: a hit, a landing, a knock-out and a resting
// finger each start their cue, the sides wear their colours, and with effects off nothing starts.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "game/common/game_settings.h"
#include "game/fighter/figure_renderer.h"
#include "game/hud/effects_switch.h"
#include "game/hud/fighter_markers.h"
#include "game/hud/hit_effects.h"
#include "game/hud/screen_cues.h"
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
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // the pointer unchecked.
        ASSERT_NE(effects, nullptr);
        for (int i = 0; i < 10; ++i) Frame();  // settled on the stage
    }
    // The switch is shared by all tests in the process. Restoring it here rather than at the end
    // of a test also covers one that stopped at a fatal failure.
    void TearDown() override { GameSettings::Current().effects = true; }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    HitEffects* effects = nullptr;
};

TEST_F(EffectsTest, EachEventStartsItsBurst) {
    struct Case {
        const char* what;
        Kind kind;
        // A plain function pointer is enough because the lambdas capture nothing; the fighter
        // comes in as an argument.
        void (*cause)(Player&, int frame);  ///< called before each of the first frames
    };
    const Case cases[] = {
        {"a hit", Kind::Spark,
         [](Player& pc, int f) {
             // The effects notice a hit by the rise in damage alone, so no attack has to be
             // played.
             if (f == 0) pc.cumulativeDamage += 12.f;
         }},
        {"a landing", Kind::Dust,
         [](Player& pc, int f) {
             // Lifting the fighter once is enough: it falls during the following frames, and the
             // burst comes when it reaches the stage.
             if (f == 0) pc.object().SetPosition(Vec2{0.75f, 1.5f});
         }},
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
        // Stops at the first frame that shows a burst, since a landing takes a while to happen and
        // a burst fades again. After 40 frames without one, seen stays 0 and the check fails.
        for (int i = 0; i < 40 && seen == 0; ++i) {
            c.cause(*cpu, i);
            Frame();
            seen = effects->ActiveBursts(c.kind);
        }
        EXPECT_EQ(seen, 1);
    }
}

TEST_F(EffectsTest, WithEffectsOffNothingStarts) {
    GameSettings::Current().effects = false;
    cpu->cumulativeDamage += 12.f;
    cpu->object().SetPosition(Vec2{0.75f, 1.5f});
    // As many frames as the search in the test above allows, so a burst that was merely late would
    // still be caught.
    Frames(40);
    for (Kind k : {Kind::Spark, Kind::Dust, Kind::KnockOut}) EXPECT_EQ(effects->ActiveBursts(k), 0);
}

TEST_F(EffectsTest, AWorldNobodySeesStartsNothingButKeepsTheTintABadgeTakes) {
    world.SetPresented(false);
    auto* figure = cpu->object().GetComponent<FigureRenderer>();
    ASSERT_NE(figure, nullptr);
    figure->tint = Color{0.6f, 0.8f, 1.f, 1.f};
    cpu->cumulativeDamage += 12.f;
    cpu->object().SetPosition(Vec2{0.75f, 1.5f});
    Frames(40);
    for (Kind k : {Kind::Spark, Kind::Dust, Kind::KnockOut}) EXPECT_EQ(effects->ActiveBursts(k), 0);
    // The tint is reset even while nobody is looking, because game code reads it as well; only the
    // pictures themselves are left out.
    EXPECT_EQ(figure->tint, Color::White()) << "a badge that copies this tint would differ from the one on screen";
    world.SetPresented(true);
    cpu->cumulativeDamage += 12.f;
    Frames(2);
    // Exactly one burst: the damage added while the world was unseen is not saved up and shown
    // afterwards.
    EXPECT_EQ(effects->ActiveBursts(Kind::Spark), 1) << "looked at again, the world shows its effects";
}

TEST_F(EffectsTest, SidesWearTheirColoursAndTheHumanDrawsInFront) {
    const auto* mine = human->object().GetComponent<FigureRenderer>();
    const auto* theirs = cpu->object().GetComponent<FigureRenderer>();
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(mine->primaryColor, SidePalette::SideColor(0));
    EXPECT_EQ(theirs->primaryColor, SidePalette::SideColor(1));
    EXPECT_NE(SidePalette::SideColor(0), SidePalette::SideColor(1));
    // The higher sorting order is drawn later and so ends up on top where the two fighters
    // overlap.
    EXPECT_GT(mine->sortingOrder, theirs->sortingOrder);
    EXPECT_STREQ(FighterMarkers::Label(0, true), "P1");
    // The flag tells whether a human plays the side: side 1 reads P2 for a human and CPU
    // otherwise.
    EXPECT_STREQ(FighterMarkers::Label(1, true), "P2");
    EXPECT_STREQ(FighterMarkers::Label(1, false), "CPU");
}

TEST_F(EffectsTest, TheSmashCueShowsOnlyOnceTheRestPassesTheThreshold) {
    TouchSample touch;
    touch.phase = FingerPhase::Began;
    human->OnTouchBegan(touch);
    Frame();
    EXPECT_FALSE(human->IsSmashReady());
    // The division is cut down to whole frames and one is added, so the rest surely passes the
    // threshold: 0.51 s would give 25 + 1 = 26 frames, or 0.52 s.
    const int steps = static_cast<int>(human->longTouchThreshold / 0.02f) + 1;
    Frames(steps);
    EXPECT_TRUE(human->IsSmashReady());
    touch.phase = FingerPhase::Ended;
    // Lifting the finger has to clear the ready state at once, without another frame.
    human->OnTouchEnded(touch, true);
    EXPECT_FALSE(human->IsSmashReady());
}

// An off-screen bubble sits at the view's edge nearest its fighter, but never over a badge (it
// would hide the badge's damage) nor in the bars beside a view of another aspect.
TEST(OffscreenBubble, StaysInTheViewAndClearOfTheBadges) {
    const Rect view{0, 0, 1280, 720};
    // y grows upwards, so these badges lie along the top of the view. The first two leave a gap of
    // only 10 pixels, from x 172 to 182, far too narrow for a bubble.
    const Rect first{28, 625, 144, 85}, second{182, 625, 144, 85}, below{28, 520, 144, 85};
    struct Case {
        const char* what;
        Vec2 target;
        Rect view;
        std::vector<Rect> badges;
    };
    // The last rows move the view's origin. The letterboxed view spans y 135 to 945, so a target
    // at y 1000 is in the bar above it; the pillarboxed one begins at x 240, so a target at x 60
    // is beside it.
    const Case cases[] = {
        {"above the first badge", {100, 900}, view, {first, second}},
        {"above the gap between two badges", {177, 800}, view, {first, second}},
        {"above a column of badges", {100, 900}, view, {first, below}},
        {"left of the first badge", {-200, 660}, view, {first, second}},
        {"above nothing", {640, 900}, view, {first, second}},
        {"in the bar above a letterboxed view", {100, 1000}, {0, 135, 1440, 810}, {{28, 840, 144, 85}}},
        {"in the bar left of a pillarboxed view", {60, 500}, {240, 0, 1680, 1080}, {}},
        {"far below, on the left", {-300, -400}, view, {first}},
    };
    // Inset is the margin at the left, right and top, low the larger one at the bottom, and reach
    // the clearance between the bubble's centre and the nearest point of a badge.
    const float inset = 42.f, low = 107.f, reach = 55.f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec2 at = ScreenCues::PlaceBubble(c.target, c.view, inset, low, reach, c.badges);
        // For the 1280 by 720 view the four limits allow x from 42 to 1238 and y from 107 to 678;
        // the 0.01 absorbs rounding.
        EXPECT_GE(at.x, c.view.x + inset - 0.01f);
        EXPECT_LE(at.x, c.view.x + c.view.width - inset + 0.01f);
        EXPECT_GE(at.y, c.view.y + low - 0.01f);
        EXPECT_LE(at.y, c.view.y + c.view.height - inset + 0.01f);
        for (const Rect& b : c.badges) {
            // Clamping the centre to the badge gives the badge's nearest point. A bubble at (177,
            // 678), in the gap, is level with the first badge and only 5 pixels from its right
            // side, so it would fail and has to be moved.
            const float dx = at.x - std::clamp(at.x, b.x, b.x + b.width),
                        dy = at.y - std::clamp(at.y, b.y, b.y + b.height);
            EXPECT_GE(std::sqrt(dx * dx + dy * dy), reach) << "over the badge at " << b.x << ", " << b.y;
        }
        // Still at the edge it points from: the top for a fighter above, the side for one beside.
        if (c.target.y > c.view.y + c.view.height) {
            EXPECT_GT(at.y, c.view.y + c.view.height * 0.6f);
        }
        if (c.target.x < c.view.x) {
            EXPECT_LT(at.x, c.view.x + c.view.width * 0.25f);
        }
    }
    // The top limit is 720 - 42 = 678, and x stays at 640 because the nearest badge ends at 326.
    EXPECT_EQ(ScreenCues::PlaceBubble({640, 900}, view, inset, low, reach, {first, second}), (Vec2{640, 678}))
        << "nothing in the way: at the top edge above the fighter";
}

}  // namespace
}  // namespace tovek::game
