/*
 * Builds the main menu in a test world, calls the Launcher methods behind its buttons, and checks
 * labels, locks, preferences, scene loads and analytics events. The unlocked levels reach the
 * Launcher through a file in a temporary data directory, so a test that wants other levels than 1
 * and 1 saves them before it calls Build. A load that the Launcher asks for is seen one step
 * later, as a name in a list. The preferences live on through ClearScene, so what one menu leaves
 * in them is there when the next is built.
 */
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/io/data_dir.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "game/common/game_prefs.h"
#include "game/match/launcher.h"
#include "game/match/pallum_analytics_manager.h"
#include "game/match/persistent_cpu_level_manager.h"
#include "match_services_fixture.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

using Manager = PersistentCPULevelManager;
using game::testing::RecordedEvent;

class Menu : public tovek::testing::WorldTest {
  protected:
    Menu() : dir(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        previousDir = DataDir::Get();
        DataDir::Set(dir.path());
        // The manager's session is static, so it is reset here and in the destructor to keep one
        // test's state out of the next.
        Manager::ResetSession();
        // The loader builds nothing, so a test that wants the menu again calls ClearScene and
        // Build itself.
        world.SetSceneLoader([this](World&, const std::string& name) {
            loads.push_back(name);
            return true;
        });
    }
    ~Menu() override {
        DataDir::Set(previousDir);
        Manager::ResetSession();
    }
    /// The menu's objects; the Launcher wakes last, as in the scene, with its fields set.
    void Build() {
        world.CreateObject("GamePrefs")->AddComponent<GamePrefs>();
        prefs = GamePrefs::gamePrefs();  // the first one, once the menu has been loaded before
        world.CreateObject("Analytics")->AddComponent<PallumAnalyticsManager>();
        for (auto* b : {&singlesStart, &doublesStart}) *b = world.CreateObject("Start")->AddComponent<Button>();
        for (auto* t : {&singlesText, &doublesText, &singlesCaption, &doublesCaption})
            *t = world.CreateObject("Level")->AddComponent<Text>();
        Object* panel = world.CreateObject("Panel");
        // Starts inactive so that the last check of Build can show that the Launcher switched it
        // on.
        panel->SetActive(false);
        // Holds back the Launcher's wake until its pointers are set; without it the component
        // would wake with an empty panel list and no buttons or texts.
        world.deferWake = true;
        launcher = world.CreateObject("Launcher")->AddComponent<Launcher>();
        launcher->playButtonArray = {panel};
        launcher->singlesStartButton = singlesStart;
        launcher->doublesStartButton = doublesStart;
        launcher->singlesLevelText = singlesText;
        launcher->doublesLevelText = doublesText;
        launcher->singlesLevelCaption = singlesCaption;
        launcher->doublesLevelCaption = doublesCaption;
        world.deferWake = false;
        world.Wake({launcher});
        Steps(1);
        EXPECT_TRUE(panel->activeSelf());
    }
    tovek::testing::TempDir dir;
    std::filesystem::path previousDir;
    game::testing::AnalyticsRecorder analytics;
    LogCapture logs;
    std::vector<std::string> loads;
    GamePrefs* prefs = nullptr;
    Launcher* launcher = nullptr;
    Button* singlesStart = nullptr;
    Button* doublesStart = nullptr;
    Text* singlesText = nullptr;
    Text* doublesText = nullptr;
    Text* singlesCaption = nullptr;
    Text* doublesCaption = nullptr;
};

TEST_F(Menu, AFirstStartCreatesTheFileAndOnlyLevelOneCanBeStarted) {
    Build();
    std::string reason;
    EXPECT_EQ(Manager::ReadFile(reason), (Manager::UnlockedCPULevels{1, 1}));
    EXPECT_TRUE(singlesStart->interactable);
    EXPECT_EQ(singlesText->text, "1");
    // Level 2 is above the stored 1, so the singles button locks, while doubles still stands at 1
    // and stays open: each mode has its own level and lock.
    launcher->SinglesUpLevel();
    EXPECT_EQ(singlesText->text, "2");
    EXPECT_FALSE(singlesStart->interactable);
    EXPECT_TRUE(doublesStart->interactable);
    // The test accepts 1, 2 or 3 characters a side for the menu's demo and pins no single value.
    EXPECT_GE(prefs->maxActChar, 1);
    EXPECT_LE(prefs->maxActChar, 3);
}

TEST_F(Menu, LevelsBetweenOneAndFiveAndTheLockFollowsTheFile) {
    std::string error;
    // Must come before Build, or the menu would find no file and start from 1 and 1.
    ASSERT_TRUE(Manager::SaveUnlockedCPULevel(3, 1, error)) << error;
    Build();
    // Indexed by level - 1; with 3 stored for singles, levels 1 to 3 are open.
    const bool singlesOpen[] = {true, true, true, false, false};
    for (int level = 1; level <= 5; ++level) {
        EXPECT_EQ(singlesText->text, std::to_string(level));
        EXPECT_EQ(singlesStart->interactable, singlesOpen[level - 1]) << level;
        // Pressed after the checks, so the fifth press happens at level 5 and must leave it there.
        launcher->SinglesUpLevel();
    }
    EXPECT_EQ(singlesText->text, "5");  // up at 5 does nothing
    launcher->DoublesDownLevel();
    EXPECT_EQ(doublesText->text, "1");  // down at 1 does nothing
    launcher->DoublesUpLevel();
    EXPECT_FALSE(doublesStart->interactable);
    // Doubles has only level 1 unlocked and goes from 2 to 3 here, so the open button comes from
    // the flag and not from the file.
    launcher->debugCPUStrength = true;
    launcher->DoublesUpLevel();
    EXPECT_TRUE(doublesStart->interactable);
}

TEST_F(Menu, ModeButtonsSetThePreferencesAndLoadTheirSceneOnce) {
    struct Case {
        void (Launcher::*start)();
        int maxActChar;
        bool isTraining;
        int level;
        const char* scene;
        RecordedEvent event;
    };
    // One press up puts both modes at level 2. Training ignores that and expects level 1 with two
    // characters. Level 2 is locked in this file, but the load methods are called directly, so the
    // buttons' lock plays no part.
    const Case cases[] = {
        {&Launcher::LoadSinglesCPU, 1, false, 2, "BranchlyPersonVSAI", {"LevelStart", "Singles2"}},
        {&Launcher::LoadDoublesCPU, 2, false, 2, "BranchlyPersonVSAI", {"LevelStart", "Doubles2"}},
        {&Launcher::LoadTraining, 2, true, 1, "Training", {"LevelStart", "Training Mode"}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh Launcher, since one that has asked for a load ignores further
        // presses.
        world.ClearScene();
        Build();
        launcher->SinglesUpLevel();
        launcher->DoublesUpLevel();
        // A leftover win from an earlier set, which starting a new match must clear.
        prefs->numGamesPlayerWon = 1;
        // Cleared after Build, so that only what the start button does is compared.
        analytics.events.clear();
        loads.clear();
        // Called through a local: GCC 12's UndefinedBehaviorSanitizer checks a wrong `this` in a
        // member-pointer call on a member of the fixture and stops the test on a fault there is not.
        Launcher* menu = launcher;
        (menu->*c.start)();
        (menu->*c.start)();  // a second press before the load does nothing more
        Steps(1);
        EXPECT_EQ(loads, (std::vector<std::string>{c.scene}));
        EXPECT_EQ(prefs->maxActChar, c.maxActChar);
        EXPECT_EQ(prefs->isTraining, c.isTraining);
        EXPECT_EQ(prefs->iCpuLevel, c.level);
        EXPECT_EQ(prefs->numGamesPlayerWon, 0);
        EXPECT_EQ(analytics.events, (std::vector<RecordedEvent>{c.event}));
    }
}

TEST_F(Menu, OnceLevelFiveIsUnlockedPlusOffersTheLearnedFighterWhichStartsAtLevelFive) {
    struct Case {
        int singles, doubles;
        bool singlesOffered, doublesOffered;
    };
    // Level 5 unlocked (5), beaten (6: the file's value after a won top level), or not yet (4).
    for (const Case& c : {Case{5, 4, true, false}, Case{6, 5, true, true}, Case{4, 6, false, true}}) {
        SCOPED_TRACE(std::to_string(c.singles) + "/" + std::to_string(c.doubles));
        std::string error;
        ASSERT_TRUE(Manager::SaveUnlockedCPULevel(c.singles, c.doubles, error)) << error;
        world.ClearScene();
        Build();
        // Four presses go from 1 to 5, the fifth reaches the learned fighter if it is offered, and
        // the sixth must change nothing.
        for (int i = 0; i < 6; ++i) {
            launcher->SinglesUpLevel();
            launcher->DoublesUpLevel();
        }
        EXPECT_EQ(singlesText->text, c.singlesOffered ? "AI" : "5");
        EXPECT_EQ(singlesCaption->text, c.singlesOffered ? "LEARNED FIGHTER" : "CPU LEVEL");
        EXPECT_EQ(doublesText->text, c.doublesOffered ? "AI" : "5");
        EXPECT_EQ(doublesCaption->text, c.doublesOffered ? "LEARNED FIGHTER" : "CPU LEVEL");
        EXPECT_EQ(singlesStart->interactable, c.singles >= 5);
        EXPECT_EQ(doublesStart->interactable, c.doubles >= 5);
        // Only 5/4 and 6/5 go on to start a singles match; 4/6 is there for the doubles labels.
        if (!c.singlesOffered) continue;
        analytics.events.clear();
        loads.clear();
        launcher->LoadSinglesCPU();
        Steps(1);
        EXPECT_EQ(loads, (std::vector<std::string>{"BranchlyPersonVSAI"}));
        EXPECT_EQ(prefs->maxActChar, 1);
        // The learned fighter is stored as level 5 too, so the policy path is what tells it from
        // the CPU of that level.
        EXPECT_EQ(prefs->iCpuLevel, 5);
        EXPECT_EQ(prefs->cpuPolicy, "policies/fighter.json");
        // Down from the learned fighter is level 5 again, the CPU's trees.
        world.ClearScene();
        Build();
        EXPECT_EQ(prefs->cpuPolicy, "") << "the menu's demo plays the trees";
        // Four presses to level 5 and one more to the learned fighter, in a menu that starts at
        // level 1 again.
        for (int i = 0; i < 5; ++i) launcher->SinglesUpLevel();
        EXPECT_EQ(singlesText->text, "AI");
        launcher->SinglesDownLevel();
        EXPECT_EQ(singlesText->text, "5");
        EXPECT_EQ(singlesCaption->text, "CPU LEVEL");
        launcher->LoadSinglesCPU();
        Steps(1);  // the load it asked for
        EXPECT_EQ(prefs->cpuPolicy, "");
        EXPECT_EQ(prefs->iCpuLevel, 5);
    }
}

}  // namespace
}  // namespace tovek::game
