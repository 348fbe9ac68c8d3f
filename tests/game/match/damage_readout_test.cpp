// The damage line of the practice scenes names the person's fighters by port and the others by who
// plays them: the CPU, or a practice dummy that only stands there.
#include <string>

#include <gtest/gtest.h>

#include "engine/render/screen.h"
#include "engine/scene/scene_builder.h"
#include "game/match/damage_readout.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

class DamageReadoutTest : public tovek::testing::WorldTest {};

TEST_F(DamageReadoutTest, NamesTheOpponentByWhoPlaysIt) {
    struct Case {
        const char* scene;
        const char* line;
    };
    const Case cases[] = {
        {"Sandbox", "P1 Jony 0%      Dummy Jony 0%"},
        {"SandboxKen", "P1 Ken 0%      Dummy Jony 0%"},
        {"SandboxKross", "P1 Kross 0%      Dummy Jony 0%"},
        {"CpuSandbox", "P1 Jony 0%      CPU Jony 0%"},
    };
    Screen::SetSize(1280, 720);
    SceneBuilder::InstallSceneLoader(world);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        ASSERT_TRUE(world.LoadSceneNow(c.scene));
        Frames(2, 0.02f);
        const DamageReadout* readout = world.FindComponent<DamageReadout>();
        ASSERT_TRUE(readout);
        EXPECT_EQ(readout->Compose(), c.line);
    }
}

}  // namespace
}  // namespace tovek::game
