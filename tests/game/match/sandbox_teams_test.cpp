// SandboxTeams played through the touch screen: the practice knock-out rule, the next character
// sent in by the CPU's agent, by a drag of the badge and by the countdown.
#include "app/touch_script.h"
#include "engine/anim/animator.h"
#include "game/input/touch_controller.h"
#include "game/match/practice_knockout.h"
#include "support/teams_fixture.h"

namespace tovek::game {
namespace {

// Adds scripted touches to the teams fixture. A script is turned into touch samples frame by frame
// and fed through Input, so the fighters, badges and agents react as they do to real fingers.
class SandboxTeams : public testing::TeamsTest {
  protected:
    /// Plays a touch script from tests/data for `frames` frames, its frame 0 being the next frame.
    void Play(const char* script, int frames, const std::function<bool()>& until = nullptr) {
        app::TouchScript ts;
        std::string error;
        // A failed ASSERT leaves only Play, not the test that called it, so the tests check the
        // outcome again afterwards.
        ASSERT_TRUE(ts.Load(std::string(TOVEK_TEST_DATA) + "/" + script, error)) << error;
        auto worldToScreen = [](Vec2 w) { return Screen(Vec3{w.x, w.y, 0.f}); };
        // Looked up on every call, so a script can follow a moving object; a name that is not in
        // the world gives no position.
        auto objectToScreen = [this](const std::string& name, Vec2 offset) -> std::optional<Vec2> {
            const Object* o = world.Find(name);
            if (!o) return std::nullopt;
            return Screen(o->position() + Vec3{offset.x, offset.y, 0.f});
        };
        // The condition is tested before each frame, so play stops right after the frame that made
        // it true. The rest of the script is not fed, and a finger it had down stays down.
        for (int f = 0; f < frames && !(until && until()); ++f) {
            std::vector<TouchSample> samples;
            ASSERT_TRUE(ts.Feed(f, worldToScreen, objectToScreen, samples, error)) << error;
            // Samples go in after the input's new frame has begun and before the world runs, so
            // that this frame's update sees them.
            Input::BeginFrame(1280, 720);
            for (const auto& s : samples) Input::InjectSample(s);
            world.RunFrame(0.02f);
            world.EndOfFrame();
        }
    }
    PracticeKnockout* Rule() { return world.FindComponent<PracticeKnockout>(); }
};

TEST_F(SandboxTeams, BeforeTheCountdownEndsAFighterThatLeavesComesBackOnItsSpawnPoint) {
    Player* cpu = Pc(1, 0);
    // Read before the blast, which moves the fighter.
    const Vec3 spawn = cpu->object().position();
    Blast(cpu);
    Frame();
    EXPECT_TRUE(OnStage(cpu));
    EXPECT_FALSE(cpu->isFinished);
    EXPECT_EQ(Rule()->respawnCount, 1);
    EXPECT_NEAR(cpu->object().position().x, spawn.x, 1e-4f);
    EXPECT_EQ(Badge(1, 0)->IconColor(), side[1]->color) << "not darkened";
}

TEST_F(SandboxTeams, KnockingTheCpusFirstCharacterOutDarkensItsBadgeAndItsAgentDragsTheNextIn) {
    StartMatch();
    Player* cpu = Pc(1, 0);
    cpu->cumulativeDamage = 250.f;  // one smash carries it out
    Play("teams_smash.jsonl", 120, [&] { return cpu->isFinished; });
    ASSERT_TRUE(cpu->isFinished) << "damage " << cpu->cumulativeDamage;
    EXPECT_FALSE(OnStage(cpu));
    PlayerUI* badge = Badge(1, 0);
    // Darkening multiplies the side's colour by 0.6.
    EXPECT_FLOAT_EQ(badge->IconColor().r, side[1]->color.r * 0.6f);
    EXPECT_FLOAT_EQ(badge->lastShakeDuration, 2.f);
    EXPECT_FALSE(badge->CanTouch(false));
    EXPECT_TRUE(Badge(1, 1)->IsCounting() && Badge(1, 2)->IsCounting()) << "the waiting badges count";
    const float out = world.clock().Now();
    // Bounded, so that an agent that never acts fails the test instead of hanging it.
    for (int i = 0; i < 200 && side[1]->NumActivePlayers() == 0; ++i) Frame();
    const float in = world.clock().Now() - out;
    ASSERT_EQ(side[1]->NumActivePlayers(), 1);
    // The agent must bring the character in between 0.75 and 2.8 seconds after the knock-out.
    EXPECT_GE(in, 0.5f + 0.25f);
    EXPECT_LT(in, 2.5f + 0.3f) << "dragged in by the agent, before the countdown would have dropped it";
    // The agent may pick either waiting character, so the test takes whichever is on stage.
    Player* next = OnStage(Pc(1, 1)) ? Pc(1, 1) : Pc(1, 2);
    EXPECT_FALSE(next->isFinished);
    EXPECT_GT(next->object().position().x, -8.f);
    EXPECT_LT(next->object().position().x, 8.f) << "dropped above the stage";
    EXPECT_FALSE(Badge(1, 1)->IsCounting() || Badge(1, 2)->IsCounting());
    Frames(120);
    EXPECT_EQ(side[1]->NumActivePlayers(), 1) << "the other one keeps waiting";
}

TEST_F(SandboxTeams, TheHumanBringsTheNextCharacterInByDraggingItsBadgeOrByLettingTheCountdownRunOut) {
    StartMatch();
    // Run off the left end of the stage and fall through the blast zone, finger still down.
    Player* first = Pc(0, 0);
    Play("teams_run_off.jsonl", 140, [&] { return first->isFinished; });
    ASSERT_TRUE(first->isFinished);
    // One more frame, in which the controller lets go of the finger that was still down.
    Frame();
    EXPECT_TRUE(TouchController::Current()->touchGoDict.empty()) << "the finger on the knocked-out fighter is let go";
    EXPECT_FLOAT_EQ(Badge(0, 0)->IconColor().g, 0.6f);

    // Ken's badge hovers over the stage; the script picks its icon up and carries it 300 pixels right.
    const float hoverX = Badge(0, 2)->spriteRendererObject->position().x;
    // The orthographic size is half the view's height. With a size of 5, 720 pixels would span 10
    // units, and the 300-pixel drag would cover about 4.17.
    const float unitsPerPixel = 2.f * Camera::main()->orthographicSize / 720.f;
    Play("teams_drag_ken.jsonl", 8);
    ASSERT_TRUE(OnStage(Pc(0, 2)));
    EXPECT_EQ(Pc(0, 2)->object().name(), "P0 Ken");
    EXPECT_NEAR(Pc(0, 2)->object().position().x, hoverX + 300.f * unitsPerPixel, 0.02f);
    EXPECT_FALSE(Badge(0, 1)->IsCounting());

    Blast(Pc(0, 2));
    ASSERT_TRUE(Pc(0, 2)->isFinished);
    // No touch is played here, so only the countdown can bring the last character in.
    for (int i = 0; i < 200 && !OnStage(Pc(0, 1)); ++i) Frame();
    EXPECT_TRUE(OnStage(Pc(0, 1))) << "the countdown dropped the last character";
    Blast(Pc(0, 1));
    EXPECT_TRUE(logs.ContainsSubstring("port 0 has no characters left"));
    // The first character, Ken and the last one.
    EXPECT_EQ(Rule()->knockOutCount, 3);
    // With nobody left to send in, the side has to stay empty.
    Frames(200);
    EXPECT_EQ(side[0]->NumActivePlayers(), 0);
}

}  // namespace
}  // namespace tovek::game
