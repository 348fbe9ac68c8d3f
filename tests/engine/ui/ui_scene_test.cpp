/*
 * Loads a whole UI scene from data and drives it as a player would. Button positions are checked
 * by hit test, a touch is fed through Input and stepped through the world, and the effect is read
 * from an audio source that the buttons start and stop. Audio output is switched off meanwhile and
 * back on afterwards, as that setting outlives the test's world.
 */
#include <gtest/gtest.h>

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/scene/scene_builder.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"
#include "engine/ui/ui_system.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

class UiSceneTest : public testing::WorldTest {
  protected:
    void SetUp() override {
        Input::Reset();
        Input::SetScreenSize(1280, 720);
        Audio::SetOutputEnabled(false);
    }
    void TearDown() override {
        Audio::SetOutputEnabled(true);
        Input::Reset();
    }
};

TEST_F(UiSceneTest, TheUiTestSceneLoadsCleanAndItsButtonsCallThroughData) {
    // Must exist before the load, or errors logged while loading would be missed.
    LogCapture log;
    SceneBuilder::InstallSceneLoader(world);
    ASSERT_TRUE(world.LoadSceneNow("UiTest"));
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
    Steps(1);

    auto* restart = world.FindByPath("GameUI/Canvas/AI Restart Button")->GetComponent<Button>();
    auto* leave = world.FindByPath("GameUI/Canvas/Leave Button")->GetComponent<Button>();
    auto* next = world.FindByPath("GameUI/Canvas/Next Button")->GetComponent<Button>();
    auto* speaker = world.Find("Speaker")->GetComponent<AudioSource>();
    ASSERT_TRUE(restart && leave && next && speaker);
    UiSystem& ui = world.GetModule<UiSystem>();

    // Restart sits 170 reference pixels left of the centre, 60 up from the bottom, 280 x 90.
    EXPECT_EQ(ui.HitTest({470, 105}), restart);
    // Mirrors Restart about the centre: 640 + 170 = 810, and 60 + 90 / 2 = 105 is mid-height.
    EXPECT_EQ(ui.HitTest({810, 105}), leave);
    EXPECT_EQ(ui.HitTest({1130, 105}), nullptr) << "the next button is not interactable";

    TouchSample down{0, FingerPhase::Began, {470, 105}, {}};
    TouchSample up{0, FingerPhase::Ended, {470, 105}, {}};
    // Press and release use the same finger and point but go in separate frames, each stepped
    // before the next sample.
    Input::BeginFrame();
    Input::InjectSample(down);
    Steps(1);
    Input::BeginFrame();
    Input::InjectSample(up);
    Steps(1);
    EXPECT_TRUE(speaker->isPlaying());
    EXPECT_TRUE(leave->Click());
    EXPECT_FALSE(speaker->isPlaying());

    auto* gameText = world.FindByPath("GameUI/Canvas/Game Text")->GetComponent<Text>();
    ASSERT_NE(gameText, nullptr);
    EXPECT_EQ(gameText->text, "Best of 3\nYou 1 - 0 CPU Lv.3\nYou Won\n");
    EXPECT_EQ(gameText->alignment, TextAlignment::UpperCenter);
}

}  // namespace
}  // namespace tovek
