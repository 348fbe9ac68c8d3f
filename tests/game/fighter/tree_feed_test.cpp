// A CPU fighter hands its tree its speed and knockback every step; a tree loaded again (a reference
// tree put in its place) is fed in its own variables, and one that declares none is left alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/bt/behavior_tree.h"
#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/screen.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "game/fighter/player.h"

namespace tovek::game {
namespace {

TEST(TreeFeed, AFighterFeedsWhicheverTreeIsLoadedNow) {
    World world;
    ProjectSettings::ApplyTo(world);
    LogCapture logs;
    Screen::SetSize(1280, 720);
    Input::Reset();
    SceneBuilder::InstallSceneLoader(world);
    ASSERT_TRUE(world.LoadSceneNow("CpuSandbox"));
    for (int i = 0; i < 5; ++i) {
        world.RunFrame(0.02f);
        world.EndOfFrame();
    }
    Object* o = world.Find("Jony CPU");
    ASSERT_NE(o, nullptr);
    auto* cpu = o->GetComponent<Player>();
    bt::BehaviorTree* tree = cpu->behaviorTree.Get();
    ASSERT_TRUE(tree && tree->enabled());
    const std::string asset = tree->asset;
    cpu->velocity = {2.5f, -1.f};
    cpu->FeedTreeVariables();
    ASSERT_NE(tree->FindVariable("velocityX"), nullptr);
    EXPECT_EQ(tree->FindVariable("velocityX")->f, 2.5f);

    // A tree of other variables in their place: none of them is the fighter's to write.
    ASSERT_TRUE(tree->LoadFromJson(
        Json::parse(R"({"variables": {"a": "float", "b": "float", "c": "float"}, "root": {"type": "Idle"}})"),
        "other"));
    EXPECT_EQ(tree->FindVariable("velocityX"), nullptr);
    cpu->FeedTreeVariables();
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_NE(tree->FindVariable(name), nullptr);
        EXPECT_FALSE(tree->FindVariable(name)->hasValue) << name;
    }

    ASSERT_TRUE(tree->SetAsset(asset));
    cpu->velocity = {-4.f, 3.f};
    cpu->FeedTreeVariables();
    EXPECT_EQ(tree->FindVariable("velocityX")->f, -4.f);
    EXPECT_EQ(tree->FindVariable("velocityY")->f, 3.f);
}

}  // namespace
}  // namespace tovek::game
