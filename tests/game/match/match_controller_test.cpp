/*
 * Plays games and sets against AIGameController in a small scene built in code, and checks its
 * text, buttons, score, stored levels, events and scene loads. Fighters are knocked out by handing
 * their collider to the controller, so no fight has to be simulated. The loader rebuilds the scene
 * on each load, as the controller's own reloads need, and the preferences carry the score and the
 * level from one scene to the next. After a load a test calls Refind before it uses the controller
 * again. Time runs in steps of 0.02 seconds, so the step counts decide on which side of a delay a
 * check falls.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/io/data_dir.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/scene_builder.h"
#include "engine/ui/graphic.h"
#include "game/characters/jony.h"
#include "game/common/game_prefs.h"
#include "game/common/level.h"
#include "game/fighter/player_holder.h"
#include "game/match/ai_game_controller.h"
#include "game/match/pallum_ads_manager.h"
#include "game/match/pallum_analytics_manager.h"
#include "game/match/persistent_cpu_level_manager.h"
#include "match_services_fixture.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

using Levels = PersistentCPULevelManager::UnlockedCPULevels;
using game::testing::RecordedEvent;

/// A match scene built in code: a stage with spawn points, the controller with its text and buttons,
/// two holders and two Jonys a side (the human's on port 0), the preferences and both managers.
/// "Launcher" builds only the objects that survive loads.
class MatchFlow : public tovek::testing::WorldTest {
  protected:
    MatchFlow() : dir(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    // The scene is loaded here and not in the constructor because the ASSERT macros return from
    // the function they stand in, which a constructor does not allow.
    void SetUp() override {
        previousDir = DataDir::Get();
        DataDir::Set(dir.path());
        PersistentCPULevelManager::ResetSession();
        world.SetSceneLoader([this](World& w, const std::string& name) {
            loads.push_back(name);
            Build(w, name);
            return true;
        });
        // This load is loads[0], so the first reload in a test makes the list two long.
        ASSERT_TRUE(world.LoadSceneNow("TestMatch"));
        prefs = GamePrefs::gamePrefs();
        ASSERT_NE(prefs, nullptr);
    }
    void TearDown() override {
        DataDir::Set(previousDir);
        PersistentCPULevelManager::ResetSession();
    }

    Object* Point(World& w, const char* name, Vec2 at, float yaw = 0.f) {
        Object* o = w.CreateObject(name);
        o->SetPosition(Vec3{at.x, at.y, 0.f});
        o->SetYaw(yaw);
        return o;
    }
    // Runs for every load. It refills controller, fighters, leave and next with the new scene's
    // objects; a copy of the preferences or managers made here does not outlast the ones already
    // there.
    void Build(World& w, const std::string& name) {
        w.CreateObject("GamePrefs")->AddComponent<GamePrefs>();
        Object* managers = w.CreateObject("Managers");
        managers->AddComponent<PallumAnalyticsManager>();
        w.CreateObject("Ads")->AddComponent<PallumAdsManager>();
        // Returns before the match objects are made, so after this load controller, fighters,
        // leave and next still point into the scene that is gone and must not be used.
        if (name == "Launcher") return;
        // The Level wakes only once its spawn points are set.
        w.deferWake = true;
        auto* level = w.CreateObject("Level")->AddComponent<Level>();
        level->spawnPointsPort0 = {Point(w, "S00", {-2, 0}), Point(w, "S01", {-4, 0})};
        level->spawnPointsPort1 = {Point(w, "S10", {2, 0}, 180.f), Point(w, "S11", {4, 0}, 180.f)};
        level->autoDamageUIPosition = false;
        w.deferWake = false;
        w.Wake({level});
        Point(w, "RightLedge", {8, 0});
        Object* floor = w.CreateObject("Floor");
        floor->layer = 6;
        floor->AddComponent<Body2D>();
        floor->AddComponent<BoxCollider2D>()->size = {16.f, 1.f};
        // The box is 1 high, so a centre at -0.5 puts its top at y = 0, the height of the spawn
        // points. It is 16 wide and reaches from -8 to 8, where RightLedge stands.
        floor->SetPosition(Vec3{0.f, -0.5f, 0.f});

        Object* ui = w.CreateObject("GameUI");
        Object* canvas = w.CreateObject("Canvas", ui);
        auto button = [&](const char* n) { return w.CreateObject(n, canvas); };
        // No controller field holds this button. Restart() looks it up by kRestartButtonPath, so
        // the object names and their nesting here have to match that path.
        Object* restart = button("AI Restart Button");
        leave = button("Leave Button");
        next = button("Next Button");
        Object* text = w.CreateObject("Game Text", canvas);
        auto* controllerObject = w.CreateObject("GameController");
        controller = controllerObject->AddComponent<AIGameController>();
        controller->gameText = text->AddComponent<Text>();
        controller->leaveButton = leave;
        controller->nextButton = next;
        // Copied at build time, so a test sets demo first and then loads the scene again.
        controller->isLauncher = demo;
        (void)restart;
        for (int port = 0; port < 2; ++port)
            w.CreateObject("Holder" + std::to_string(port))->AddComponent<PlayerHolder>()->iPlayerPort = port;
        // Drops the last scene's fighters; otherwise indices 0 to 3 would still name them after a
        // reload.
        fighters.clear();
        for (int i = 0; i < 4; ++i) {
            // Indices 0 and 1 give port 0, indices 2 and 3 give port 1.
            const int port = i / 2;
            // Created at x = -2, -3, 4 and 5, which are not all spawn points: fighters[2] is made
            // at 4, but its side's first spawn point is at 2.
            Object* o = SceneBuilder::Instantiate(w, "jony", Vec3{port ? 2.f + i : -2.f - i, 0.f, 0.f}, 0.f);
            auto* pc = o->GetComponent<Jony>();
            pc->isLocalPlayer = port == 0;
            pc->iPlayerPort = port;
            pc->isFindingHolderByPlayerPort = true;
            fighters.push_back(pc);
        }
    }
    /// A new scene load built by the loader: point at its objects.
    void Refind() {
        // Build has stored the new controller already, but prefs has to come from the accessor,
        // since the component Build adds on a later load is not the one that stays.
        controller = AIGameController::gameController();
        prefs = GamePrefs::gamePrefs();
    }
    Object* Restart() const { return world.FindByPath(AIGameController::kRestartButtonPath); }
    // Stands for the fighter leaving the play area. Where the fighter is does not matter; the
    // controller's state decides whether it is sent back, counted or ignored.
    void KnockOut(Jony* pc) { controller->BoundaryExit(*pc->object().GetComponent<BoxCollider2D>()); }
    // 160 steps are 3.2 seconds.
    void CountDown() { Steps(160); }  // past the three seconds
    std::string GameText() const { return controller->gameText->text; }
    void StoreLevels(int s, int d) {
        std::string error;
        ASSERT_TRUE(PersistentCPULevelManager::SaveUnlockedCPULevel(s, d, error)) << error;
    }
    // A file that cannot be read gives -1 and -1, which matches no expected levels, so the
    // comparison fails instead of reading an empty optional.
    Levels StoredLevels() {
        std::string reason;
        return PersistentCPULevelManager::ReadFile(reason).value_or(Levels{-1, -1});
    }

    tovek::testing::TempDir dir;
    std::filesystem::path previousDir;
    game::testing::AnalyticsRecorder analytics;
    LogCapture logs;
    bool demo = false;
    std::vector<std::string> loads;
    std::vector<Jony*> fighters;  // 0, 1: the human's; 2, 3: the CPU's
    AIGameController* controller = nullptr;
    GamePrefs* prefs = nullptr;
    Object* leave = nullptr;
    Object* next = nullptr;
};

TEST_F(MatchFlow, BeforeTheCountdownAFighterComesBackAndArrowsLeavePlay) {
    Steps(2);
    Jony* cpu = fighters[2];
    // Coming back must not heal the fighter, so it gets some damage that can be checked
    // afterwards.
    cpu->cumulativeDamage = 40.f;
    cpu->object().SetPosition(Vec3{0.f, -20.f, 0.f});
    KnockOut(cpu);
    EXPECT_EQ(controller->gameState(), AIGameController::GameState::CountingDown);
    // Position and yaw are those of S10, the first spawn point of port 1.
    EXPECT_FLOAT_EQ(cpu->object().position().x, 2.f);
    EXPECT_FLOAT_EQ(cpu->object().position().y, 0.f);
    EXPECT_FLOAT_EQ(cpu->object().yaw(), 180.f);
    EXPECT_FLOAT_EQ(cpu->cumulativeDamage, 40.f);
    EXPECT_FALSE(cpu->isFinished);
    EXPECT_EQ(controller->numKnockOuts(), 0);

    // The first pass runs during the countdown and the second after it; an arrow is put away both
    // times and never counts as a knock-out.
    for (int pass = 0; pass < 2; ++pass) {
        Object* arrow = world.CreateObject("Arrow");
        arrow->tag = "Arrow";
        controller->BoundaryExit(*arrow->AddComponent<BoxCollider2D>());
        EXPECT_FALSE(arrow->activeSelf()) << pass;
        CountDown();
    }
    EXPECT_EQ(controller->numKnockOuts(), 0);
}

TEST_F(MatchFlow, AKnockOutIsAnnouncedOnceTheFighterHasLeftTheStageAndOnlyOnceTheGameHasStarted) {
    Steps(2);
    Jony* cpu = fighters[2];
    std::vector<std::string> heard;
    // Records what a listener can see at the moment of the call. If the controller called it
    // before marking the fighter finished and deactivating it, the text would differ.
    cpu->onKnockedOut.push_back([&] {
        heard.push_back(std::string(cpu->isFinished ? "finished" : "playing") +
                        (cpu->object().activeSelf() ? " on stage" : " off stage"));
    });
    cpu->object().SetPosition(Vec3{0.f, -20.f, 0.f});
    KnockOut(cpu);
    EXPECT_TRUE(heard.empty()) << "before the countdown a fall only sends the fighter back";
    CountDown();
    KnockOut(cpu);
    // One entry for two falls: the one before the countdown told nobody.
    EXPECT_EQ(heard, (std::vector<std::string>{"finished off stage"}));
    EXPECT_EQ(controller->numKnockOuts(), 1);
}

TEST_F(MatchFlow, AFirstGameWonShowsTheScoreAndReloadsTwoSecondsLater) {
    prefs->iCpuLevel = 3;
    prefs->maxActChar = 1;
    CountDown();
    EXPECT_FALSE(controller->gameText->object().activeSelf());
    // A game lasts until both characters of a side are out, even with maxActChar at 1, so the
    // first knock-out must not end it.
    KnockOut(fighters[2]);
    EXPECT_FALSE(fighters[2]->object().activeSelf());
    EXPECT_TRUE(fighters[2]->isFinished);
    EXPECT_FALSE(controller->IsOver());
    KnockOut(fighters[3]);
    EXPECT_TRUE(controller->IsOver());
    EXPECT_TRUE(controller->gameText->object().activeSelf());
    EXPECT_EQ(GameText(), "Best of 3\nYou 1 - 0 CPU Lv.3\n");
    // 99 steps are 1.98 seconds, just short of the reload; two more make 2.02.
    Steps(99);
    EXPECT_EQ(loads.size(), 1u);
    Steps(2);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1], "TestMatch");
    Refind();
    // The score has to live through the reload, or a best of three could not be counted.
    EXPECT_EQ(prefs->numGamesPlayerWon, 1);
    EXPECT_EQ(prefs->iCpuLevel, 3);
    EXPECT_EQ(world.FindComponents<GamePrefs>().size(), 1u);
    EXPECT_EQ(world.FindComponents<PallumAnalyticsManager>().size(), 1u);
    EXPECT_FALSE(controller->IsOver());
    // Events belong to the end of a set, and one won game does not end it.
    EXPECT_TRUE(analytics.events.empty());
}

// Each case starts with one game already won by the side that is to win, so a single game ends the
// set at 2 - 0.
TEST_F(MatchFlow, SetEnds) {
    struct Case {
        const char* what;
        Levels stored;
        int level;
        bool humanWins;
        const char* ending;
        bool next;
        Levels after;
        std::vector<RecordedEvent> events;
        // A failed save holds back the unlock text, the LevelUp event and the Next button
        // together; the win itself is still shown and reported.
        bool unwritable = false;
        bool learned = false;  ///< against the menu's learned fighter
    };
    // The learned fighter's case is played at 3 with 3 stored, where a win against the CPU unlocks
    // 4, so the unchanged {3, 1} shows that this win unlocks nothing.
    const Case cases[] = {
        {"won at the highest",
         {3, 1},
         3,
         true,
         "You 2 - 0 CPU Lv.3\nYou Won\nA New CPU Level Unlocked!",
         true,
         {4, 1},
         {{"LevelComplete", "Singles3"}, {"LevelUp", "Singles4"}}},
        {"won below the highest",
         {3, 1},
         2,
         true,
         "You 2 - 0 CPU Lv.2\nYou Won\n",
         false,
         {3, 1},
         {{"LevelComplete", "Singles2"}}},
        {"won at the top",
         {5, 1},
         5,
         true,
         "You 2 - 0 CPU Lv.5\nYou Won\n",
         false,
         {5, 1},
         {{"LevelComplete", "Singles5"}}},
        {"lost", {3, 1}, 3, false, "You 0 - 2 CPU Lv.3\nYou Lost\n", false, {3, 1}, {{"LevelFail", "Singles3"}}},
        // Before the unwritable case, which leaves the file unwritable.
        {"won against the learned fighter",
         {3, 1},
         3,
         true,
         "You 2 - 0 Learned fighter\nYou Won\n",
         false,
         {3, 1},
         {{"LevelComplete", "Singles3"}},
         false,
         true},
        {"won, but the file cannot be written",
         {3, 1},
         3,
         true,
         "You 2 - 0 CPU Lv.3\nYou Won\n",
         false,
         {3, 1},
         {{"LevelComplete", "Singles3"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene gives a controller whose game is not over. The preferences survive it, so
        // the fields that matter are set by hand below.
        world.LoadSceneNow("TestMatch");
        Refind();
        // Also puts back a level that an earlier case raised: the first ends at 4 and the second
        // starts from 3.
        StoreLevels(c.stored._iSinglesCPULevel, c.stored._iDoublesCPULevel);
        // A directory where the temporary file must go makes the rewrite fail, even for root.
        if (c.unwritable)
            std::filesystem::create_directory(dir.path() / ("ucl." + std::to_string(::getpid()) + ".tmp"));
        analytics.events.clear();
        prefs->maxActChar = 1;
        prefs->iCpuLevel = c.level;
        prefs->cpuPolicy = c.learned ? "policies/fighter.json" : "";
        prefs->numGamesPlayerWon = c.humanWins ? 1 : 0;
        prefs->numGamesAIWon = c.humanWins ? 0 : 1;
        CountDown();
        // The losing side's first index: 2 and 3 are the CPU's fighters, 0 and 1 the human's.
        const int first = c.humanWins ? 2 : 0;
        KnockOut(fighters[first]);
        KnockOut(fighters[first + 1]);
        EXPECT_EQ(GameText(), std::string("Best of 3\n") + c.ending);
        // The score is cleared as soon as the set is decided, while the text goes on showing it.
        EXPECT_EQ(prefs->numGamesPlayerWon + prefs->numGamesAIWon, 0);
        EXPECT_EQ(StoredLevels(), c.after);
        EXPECT_EQ(analytics.events, c.events);
        Steps(124);  // 2.48 s: not yet
        EXPECT_FALSE(leave->activeSelf());
        EXPECT_FALSE(Restart()->activeSelf());
        // Brings the time to 2.52 seconds, past the 2.5 at which the buttons appear.
        Steps(2);
        EXPECT_TRUE(leave->activeSelf());
        EXPECT_TRUE(Restart()->activeSelf());
        EXPECT_EQ(next->activeSelf(), c.next);
        Steps(200);  // the set's end stays until a button is pressed
        EXPECT_EQ(loads.back(), "TestMatch");
        // After a reload this would be false, because Build stores the new scene's controller
        // here; so this check shows that the set's end was not followed by another game.
        EXPECT_TRUE(controller->IsOver());
    }
}

TEST_F(MatchFlow, ExitsAfterTheGameIsOverLeavePlayButCountNothing) {
    CountDown();
    KnockOut(fighters[2]);
    KnockOut(fighters[3]);
    // Kept to show that later exits do not rewrite the score.
    const std::string text = GameText();
    KnockOut(fighters[0]);  // the winner's characters go too, within the reload delay
    KnockOut(fighters[1]);
    EXPECT_FALSE(fighters[1]->object().activeSelf());
    EXPECT_TRUE(fighters[1]->isFinished);
    EXPECT_EQ(GameText(), text);
    EXPECT_EQ(prefs->numGamesPlayerWon, 1);
    EXPECT_EQ(prefs->numGamesAIWon, 0);
    EXPECT_EQ(controller->numKnockOuts(), 2);
    // 2.1 seconds, enough for the reload after a game that does not end the set.
    Steps(105);
    EXPECT_EQ(loads.size(), 2u);  // one reload, not two
}

TEST_F(MatchFlow, TrainingOffersRestartAndLeaveAfterEveryKnockOut) {
    prefs->isTraining = true;
    // A score that RestartSet has to clear.
    prefs->numGamesPlayerWon = 1;
    CountDown();
    EXPECT_FALSE(leave->activeSelf());
    KnockOut(fighters[0]);
    // In training the buttons come at once with a single knock-out, without the delay that follows
    // a set.
    EXPECT_TRUE(leave->activeSelf());
    EXPECT_TRUE(Restart()->activeSelf());
    controller->RestartSet();
    controller->RestartSet();  // a second press in the same load does nothing
    Steps(1);
    ASSERT_EQ(loads.size(), 2u);
    Refind();
    EXPECT_EQ(prefs->numGamesPlayerWon, 0);
    EXPECT_TRUE(prefs->isTraining);
    EXPECT_EQ(analytics.events, (std::vector<RecordedEvent>{{"LevelStart", "Doubles1"}}));
    CountDown();
    KnockOut(fighters[3]);
    EXPECT_TRUE(leave->activeSelf());
    // Two different loads are asked for in one step; the first one wins, so the menu is loaded and
    // the match is not.
    controller->LeaveRoom();
    controller->RestartGame();
    Steps(1);
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[2], "Launcher");
    // Leaving ends training, while the restart above kept it.
    EXPECT_FALSE(prefs->isTraining);
    EXPECT_EQ(world.FindComponents<GamePrefs>().size(), 1u);
}

TEST_F(MatchFlow, NextLevelGoesUpOneAndNeverPastTheTop) {
    prefs->maxActChar = 2;
    for (int from : {3, 4, 5}) {
        // Set by hand each time, so the cases do not build on each other.
        prefs->iCpuLevel = from;
        analytics.events.clear();
        const size_t before = loads.size();
        // Works without a finished set, since it takes only the level and mode from the
        // preferences. From 5 it must load nothing and send nothing.
        controller->NextLevel();
        Steps(1);
        Refind();
        if (from < 5) {
            EXPECT_EQ(prefs->iCpuLevel, from + 1);
            EXPECT_EQ(loads.size(), before + 1);
            EXPECT_EQ(analytics.events,
                      (std::vector<RecordedEvent>{{"LevelStart", "Doubles" + std::to_string(from + 1)}}));
        } else {
            EXPECT_EQ(prefs->iCpuLevel, 5);
            EXPECT_EQ(loads.size(), before);
            EXPECT_TRUE(analytics.events.empty());
        }
    }
}

TEST_F(MatchFlow, TheMenuDemoNeverEndsAGame) {
    demo = true;
    world.LoadSceneNow("TestMatch");
    Refind();
    // One step is enough here: the demo starts without the three-second countdown.
    Steps(1);
    EXPECT_TRUE(controller->isGameStarted);
    KnockOut(fighters[2]);
    KnockOut(fighters[3]);
    EXPECT_FALSE(controller->IsOver());
    EXPECT_FALSE(controller->gameText->object().activeSelf());
    EXPECT_EQ(prefs->numGamesPlayerWon + prefs->numGamesAIWon, 0);
    Steps(200);
    // The load in SetUp and the one above; four more seconds bring no reload.
    EXPECT_EQ(loads.size(), 2u);
}

TEST_F(MatchFlow, ADisabledControllerIgnoresExits) {
    CountDown();
    // Disabled after the countdown, when an exit would otherwise count as a knock-out.
    controller->SetEnabled(false);
    KnockOut(fighters[2]);
    EXPECT_TRUE(fighters[2]->object().activeSelf());
    EXPECT_FALSE(fighters[2]->isFinished);
}

}  // namespace
}  // namespace tovek::game
