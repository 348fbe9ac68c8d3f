// The game's content loads clean: every registered scene, Jony's controller and every sound clip.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/anim/animator_controller.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/log.h"
#include "engine/scene/scene_builder.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

class Content : public tovek::testing::WorldTest {};

TEST_F(Content, EveryGameSceneLoadsWithoutErrors) {
    SceneBuilder::InstallSceneLoader(world);
    const auto names = SceneBuilder::SceneNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
        EXPECT_EQ(name.rfind("Test", 0), std::string::npos) << "test fixtures are not shipped: " << name;
    for (const std::string& name : names) {
        // Its External brains need a trainer; the trainer protocol tests load it with one.
        if (name == "AgentTest") continue;
        LogCapture logs;
        EXPECT_TRUE(world.LoadSceneNow(name)) << name;
        // Pieces a scene leaves out on purpose (badges, trees, agents) are told at info level only.
        for (const auto& m : logs.Messages())
            if (m.level == LogLevel::Error || m.level == LogLevel::Warning) ADD_FAILURE() << name << ": " << m.text;
        world.EndOfFrame();
    }
}

TEST_F(Content, JonysControllerParses) {
    std::vector<std::string> errors;
    AnimatorController::ClearCache();
    auto c = AnimatorController::Load("animators/jony.json", errors);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(errors.empty());
    for (const char* state : {"Base Layer.Idle", "Base Layer.Run", "Base Layer.JumpSquat", "Base Layer.Air",
                              "Base Layer.Land", "Base Layer.Jab", "Base Layer.Smash", "Base Layer.Hitstun"})
        EXPECT_GE(c->FindState(0, state), 0) << state;
}

TEST_F(Content, EveryClipTheGameUsesLoads) {
    for (const char* name : {"hit_weak", "hit_hard", "swing", "jump", "land", "countdown", "go", "ko", "ko_weak"}) {
        std::string error;
        const AudioClip* clip = AudioClip::Get(name, error);
        ASSERT_NE(clip, nullptr) << name << ": " << error;
        EXPECT_EQ(clip->name(), name);
        EXPECT_GT(clip->length(), 0.05f) << name;
        EXPECT_EQ(AudioClip::Get(name, error), clip) << "clips are made once";
    }
    std::string error;
    EXPECT_EQ(AudioClip::Get("no_such_clip", error), nullptr);
    EXPECT_NE(error.find("audio/no_such_clip.json"), std::string::npos) << error;
    EXPECT_EQ(AudioClip::Get("../settings/project", error), nullptr);
}

}  // namespace
}  // namespace tovek::game
