// The person wears the player's colour and the side against them the other, whichever port the
// draw gave each: fighters, badges, tabs and cues alike; with no person in the scene the ports
// keep their own colours. The practice opponent is labelled as a dummy, the learned fighter's side as
// the menu names it.
#include <string>

#include <gtest/gtest.h>

#include "engine/io/data_dir.h"
#include "engine/render/screen.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_builder.h"
#include "game/common/game_settings.h"
#include "game/fighter/figure_renderer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"
#include "game/hud/fighter_markers.h"
#include "game/hud/side_palette.h"
#include "game/match/cpu_policy.h"
#include "game/match/initial_spawner.h"
#include "game/match/launcher.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

// Keeps the unlocks in a temporary directory and plays one match scene at a time. Nothing is
// loaded until a test calls Play, so palette and markers are null before that and belong to the
// scene of the latest Play afterwards.
class SideColoursTest : public tovek::testing::WorldTest {
  protected:
    // The match scene reads the unlocks: never the person's own.
    SideColoursTest() : dir("side-colours"), previousDir(DataDir::Get()) { DataDir::Set(dir.path()); }
    // The constructor reads previousDir before it switches the directory, so the old path is still
    // known here. This body runs before the members are destroyed, which puts the old path back
    // while the temporary directory still exists.
    ~SideColoursTest() override { DataDir::Set(previousDir); }
    // The settings outlive the test, so a port that Play forced would carry over into the next
    // one; -1 forces none.
    void TearDown() override { GameSettings::Current().humanPort = -1; }
    // Loads the scene with the person on humanPort, or with nobody playing at -1. The port and the
    // screen size are set before the load, so both are in place when the sides are spawned.
    void Play(const char* scene, int humanPort) {
        GameSettings::Current().humanPort = humanPort;
        Screen::SetSize(1280, 720);
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow(scene));
        // The load alone makes no fighters: the spawner builds them once frames run, so the
        // holders' lists are filled after this call.
        Frames(3, 0.02f);
        // Looked up again on each call, because the pointers of an earlier Play belong to the
        // scene that has just been replaced.
        palette = SidePalette::instance();
        markers = world.FindComponent<FighterMarkers>();
        ASSERT_TRUE(palette && markers);
    }
    tovek::testing::TempDir dir;
    std::filesystem::path previousDir;
    SidePalette* palette = nullptr;
    FighterMarkers* markers = nullptr;
};

// Plays each scene and checks all fighters against one expected slot: 0 for the person's colours,
// 1 for the other side's. Running the person on port 0 and on port 1 separates role from port,
// since the two numbers agree in the first case and differ in the second.
TEST_F(SideColoursTest, EveryFighterWearsTheColourOfItsRoleNotOfItsPort) {
    struct Case {
        const char* scene;
        int humanPort;  ///< -1: no person plays
        const char* opponentLabel;
    };
    const Case cases[] = {
        {"SandboxTeams", 0, "DUMMY"},     {"SandboxTeams", 1, "DUMMY"}, {"BranchlyPersonVSAI", 0, "CPU"},
        {"BranchlyPersonVSAI", 1, "CPU"}, {"CpuVsCpu", -1, "CPU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + ", the person on port " + std::to_string(c.humanPort));
        Play(c.scene, c.humanPort);
        // Fighters met per slot. Without the count, a scene that spawned nobody would pass, as the
        // loops below would check nothing.
        int seen[2] = {0, 0};
        for (PlayerHolder* holder : world.FindComponents<PlayerHolder>(true))
            for (const Ref<Player>& ref : holder->pcList) {
                const Player* pc = ref.Get();
                if (!pc) continue;
                SCOPED_TRACE(pc->name());
                if (pc->isLocalPlayer) {
                    EXPECT_EQ(pc->iPlayerPort, c.humanPort);
                }
                // The person is slot 0 wherever they stand; with no person, each port keeps its own.
                const int slot = c.humanPort >= 0 ? (pc->isLocalPlayer ? 0 : 1) : pc->iPlayerPort;
                // With the person on port 1, their fighter gets slot 0 and the opponent on port 0
                // gets slot 1. In CpuVsCpu the slot is the port itself, so it stays within the two
                // entries of seen.
                ++seen[slot];
                EXPECT_EQ(SidePalette::ColourSlot(*pc), slot);
                EXPECT_EQ(FighterMarkers::TabColor(*pc), SidePalette::SideColor(slot));
                const auto* figure = pc->object().GetComponent<FigureRenderer>();
                ASSERT_TRUE(figure);
                // The figure's second colour comes from the palette's accents, a list apart from
                // SideColor but indexed by the same slot; at() throws if the list is shorter than
                // that.
                EXPECT_EQ(figure->secondaryColor, palette->accentColors.at(static_cast<size_t>(slot)));
                if (const PlayerUI* ui = pc->playerUI.Get()) {
                    const auto* badge = ui->spriteRendererObject->GetComponent<FigureRenderer>();
                    ASSERT_TRUE(badge);
                    EXPECT_EQ(badge->primaryColor, figure->primaryColor);
                    const Color rim = ui->object().GetComponent<SpriteRenderer>()->outlineColor;
                    const Color side = SidePalette::SideColor(slot);
                    // Both alphas are set to 1 so that red, green and blue alone decide; the rim
                    // may be drawn at an opacity of its own.
                    EXPECT_EQ((Color{rim.r, rim.g, rim.b, 1.f}), (Color{side.r, side.g, side.b, 1.f}));
                }
                const std::string label = markers->LabelOf(*pc);
                // The label follows the port while the colour follows the role: a person on port 1
                // reads P2 yet wears slot 0.
                EXPECT_EQ(label, pc->isLocalPlayer ? (c.humanPort == 0 ? "P1" : "P2") : c.opponentLabel);
            }
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
    }
    // If the two sides shared one colour, the SideColor comparisons above would hold even with the
    // slots mixed up.
    EXPECT_NE(SidePalette::SideColor(0), SidePalette::SideColor(1));
}

TEST_F(SideColoursTest, TheSideALearnedPolicyPlaysIsLabelledAsTheMenuNamesTheLearnedFighter) {
    const std::string policy = std::string(TOVEK_TEST_DATA) + "/policies/run_right.json";
    struct Case {
        const char* scene;
        int humanPort;
        int policyPort;  ///< -1: the CPU side of the higher port
    };
    for (const Case& c :
         {Case{"BranchlyPersonVSAI", 0, -1}, Case{"BranchlyPersonVSAI", 1, -1}, Case{"CpuVsCpu", -1, 0}}) {
        SCOPED_TRACE(std::string(c.scene) + ", the person on port " + std::to_string(c.humanPort));
        Play(c.scene, c.humanPort);
        std::string error;
        // Applied after Play, because the policy needs fighters that are already spawned. No frame
        // runs between this and the labels below, so LabelOf has to reflect the policy at once.
        ASSERT_TRUE(CpuPolicy::Apply(world, policy, c.policyPort, error)) << error;
        // With policyPort -1 the learned side is the port the person does not hold: 1 - 0 = 1, or
        // 1 - 1 = 0. CpuVsCpu names its port outright, since 1 - (-1) = 2 is no port.
        const int learnedPort = c.policyPort >= 0 ? c.policyPort : 1 - c.humanPort;
        int learned = 0;
        for (PlayerHolder* holder : world.FindComponents<PlayerHolder>(true))
            for (const Ref<Player>& ref : holder->pcList) {
                const Player* pc = ref.Get();
                if (!pc) continue;
                SCOPED_TRACE(pc->name());
                const std::string label = markers->LabelOf(*pc);
                if (pc->isLocalPlayer) {
                    EXPECT_EQ(label, c.humanPort == 0 ? "P1" : "P2");
                } else if (pc->iPlayerPort == learnedPort) {
                    EXPECT_EQ(label, Launcher::kLearnedText);
                    ++learned;
                } else {
                    EXPECT_EQ(label, "CPU");  // the trees' side of a policy against the trees
                }
            }
        EXPECT_GT(learned, 0);
    }
}

}  // namespace
}  // namespace tovek::game
