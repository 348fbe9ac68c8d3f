// The spawner builds both sides from the templates: badge then fighter per port and character,
// named "P<port> <Character>", the human's port drawn or forced, the CPU's executer and tree on.
#include "engine/bt/behavior_tree.h"
#include "engine/core/random.h"
#include "game/common/game_settings.h"
#include "game/common/level.h"
#include "game/cpu/ai_action_executer.h"
#include "support/teams_fixture.h"

namespace tovek::game {
namespace {

using Spawner = testing::TeamsTest;

// The order of the roots shows how the spawner loops: characters outside, ports inside, and the
// badge made before its fighter.
TEST_F(Spawner, BuildsBadgeThenFighterPerPortAndCharacterWithTheCpusExecuterAndTreeEnabled) {
    Load({"jony", "kross", "ken"});
    std::vector<std::string> roots;
    // Other scene objects are roots too, so the list keeps those that carry a fighter or a badge.
    for (const Object* o : world.roots())
        if (o->GetComponent<Player>() || o->GetComponent<PlayerUI>()) roots.push_back(o->name());
    EXPECT_EQ(roots, (std::vector<std::string>{"P0 Jony Badge", "P0 Jony", "P1 Jony Badge", "P1 Jony", "P0 Kross Badge",
                                               "P0 Kross", "P1 Kross Badge", "P1 Kross", "P0 Ken Badge", "P0 Ken",
                                               "P1 Ken Badge", "P1 Ken"}));
    EXPECT_EQ(logs.Count(LogLevel::Error), 0) << "every piece is where the fighters look for it";
    // iCharacter is the position in the template list given to Load: kross is 1 and ken is 2.
    EXPECT_EQ(side[1]->krossPc->iCharacter, 1);
    EXPECT_EQ(side[1]->kenPc->iCharacter, 2);
    for (int h = 0; h < 2; ++h)
        for (const auto& pc : side[h]->pcList) {
            const bool human = h == 0;
            EXPECT_EQ(pc->isLocalPlayer, human);
            EXPECT_EQ(pc->iPlayerPort, h) << "the scene puts the human on port 0";
            // The executer and the behaviour tree switch together: both on for a CPU fighter, both
            // off for the person's, whose components exist all the same.
            EXPECT_EQ(pc->object().GetComponent<AIActionExecuter>()->enabled(), !human);
            ASSERT_TRUE(pc->behaviorTree);
            EXPECT_EQ(pc->behaviorTree->enabled(), !human);
            EXPECT_EQ(pc->playerUI->object().name(), pc->object().name() + " Badge");
        }
}

TEST_F(Spawner, ACharacterWithoutATemplateIsSkippedOnBothSidesAndSaidSo) {
    Load({"jony", "nobody", "ken"});
    EXPECT_TRUE(logs.ContainsSubstring("character 1 (template \"nobody\") cannot be made"));
    for (int h = 0; h < 2; ++h) {
        ASSERT_EQ(side[h]->pcList.size(), 2u);
        // The holder's list closes up while the character index does not: Ken sits at position 1
        // but keeps iCharacter 2. Code that takes a list position for a character index would go
        // wrong here.
        EXPECT_EQ(Pc(h, 1)->iCharacter, 2) << "Ken keeps its index";
        EXPECT_EQ(Badge(h, 1)->iCharacter, 2);
    }
}

// Loads the scene once per seed and counts how often the person gets port 0. The seeds are fixed,
// so the count is the same on every run.
TEST_F(Spawner, TheHumansPortIsDrawnEvenlyUnlessForcedAndTheHumanAlwaysTakesTheHolderWithoutAnAgent) {
    int onZero = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        Random::Seed(seed);
        Screen::SetSize(1280, 720);
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow("SandboxTeams"));
        // Replaces the port the scene sets with -1, which asks for a draw. It has to come after
        // the load, which makes the spawner, and before the frame in which it spawns.
        world.FindComponent<InitialSpawner>()->humanPort = -1;
        Frame();
        const int p = world.FindComponent<InitialSpawner>()->humanPortUsed;
        ASSERT_TRUE(p == 0 || p == 1);
        onZero += p == 0;
        // The person is in Holder0 whichever port was drawn: the holder is fixed and the port
        // varies.
        Player* human = world.Find("Holder0")->GetComponent<PlayerHolder>()->pcList.at(0).Get();
        EXPECT_TRUE(human->isLocalPlayer);
        EXPECT_EQ(human->iPlayerPort, p);
        EXPECT_EQ(human->playerUI->iPlayerPort, p);
    }
    // An even draw gives about 30 of 60; 16 to 44 passes, which still catches a port that is fixed
    // or heavily favoured.
    EXPECT_GT(onZero, 15);
    EXPECT_LT(onZero, 45);

    // The setting wins over the port 0 that the scene asks for. The person stays in the first
    // holder, but the fighter's port and the name built from it become 1.
    GameSettings::Current().humanPort = 1;
    Load({"jony"});
    EXPECT_EQ(spawner->humanPortUsed, 1);
    EXPECT_EQ(Pc(0, 0)->iPlayerPort, 1);
    EXPECT_EQ(Pc(0, 0)->object().name(), "P1 Jony");
    EXPECT_TRUE(Pc(0, 0)->isLocalPlayer);
    EXPECT_TRUE(logs.ContainsSubstring("human port forced to 1"));
}

TEST_F(Spawner, TheMenusDemoMakesEveryFighterCpuDrivenFindingItsHolderByPort) {
    Screen::SetSize(1280, 720);
    ASSERT_TRUE(world.LoadSceneNow("SandboxTeams"));
    auto* s = world.FindComponent<InitialSpawner>();
    s->characterTemplatesList = {"jony", "jony"};
    // Set between load and frame, like the templates, because the spawner reads both when the
    // frame runs.
    s->isLauncher = true;
    Frame();
    for (PlayerHolder* h : world.FindComponents<PlayerHolder>()) {
        ASSERT_EQ(h->pcList.size(), 2u);
        for (const auto& pc : h->pcList) {
            EXPECT_FALSE(pc->isLocalPlayer);
            EXPECT_TRUE(pc->isFindingHolderByPlayerPort);
            // With no person to tell the sides apart, the port is what links a fighter to its
            // holder, so the two must match.
            EXPECT_EQ(pc->iPlayerPort, h->iPlayerPort);
            EXPECT_TRUE(pc->object().GetComponent<AIActionExecuter>()->enabled());
        }
    }
}

TEST_F(Spawner, MissingTablePointsPutBadgesAndFightersAtTheOriginAndSaySo) {
    Screen::SetSize(1280, 720);
    ASSERT_TRUE(world.LoadSceneNow("SandboxTeams"));
    // Leaves port 0 a badge point for character 0 alone, while the next line takes all of port 1's
    // spawn points. Two templates are then needed for character 1 to find its point missing.
    Level::level()->damageUITransformListList[0].resize(1);
    Level::level()->spawnTransformListList[1].clear();
    world.FindComponent<InitialSpawner>()->characterTemplatesList = {"jony", "jony"};
    Frame();
    auto* h0 = world.Find("Holder0")->GetComponent<PlayerHolder>();
    auto* h1 = world.Find("Holder1")->GetComponent<PlayerHolder>();
    EXPECT_EQ(h0->pcList.at(1)->playerUI->originalPosition, (Vec3{0.f, 0.f, 0.f}));
    // The fallback applies per character: the first badge keeps its own point while the second
    // goes to the origin.
    EXPECT_NE(h0->pcList.at(0)->playerUI->originalPosition, (Vec3{0.f, 0.f, 0.f}));
    EXPECT_TRUE(logs.ContainsSubstring("no badge point for port 0, character 1"));
    // Only x is compared, so the fighter's height after the frame is left open.
    EXPECT_NEAR(h1->pcList.at(0)->object().position().x, 0.f, 1e-4f);
}

}  // namespace
}  // namespace tovek::game
