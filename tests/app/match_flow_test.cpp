// The game from the menu to the end of a set, driven by touch scripts through the real UI hit test,
// and the `progress` command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/game_tools.h"
#include "app/progress_command.h"
#include "engine/core/log.h"
#include "engine/io/data_dir.h"
#include "engine/io/nrbf.h"
#include "game/match/persistent_cpu_level_manager.h"
#include "support/temp_dir.h"

namespace tovek::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Manager = game::PersistentCPULevelManager;

// What one run of the game leaves for a test to check. Play fills it: the exit status, the tools'
// error text, and the trace parsed to one Json object per line. The status starts at -1, so a
// result that was never filled in cannot pass for a clean exit.
struct GameRun {
    int status = -1;
    std::string error;
    std::vector<Json> trace;

    /// The trace's lines at which a UI element first reads as given.
    int64_t FrameWhen(const std::string& path, const std::function<bool(const Json&)>& test) const {
        // The contains test has to come first, because operator[] on a const Json must not be
        // given a missing key. A line without the path is passed over, not counted as a failed
        // match.
        for (const Json& l : trace)
            if (l["ui"].contains(path) && test(l["ui"][path])) return l["frame"].get<int64_t>();
        // No line matched. Callers compare the result with 0 or subtract it from another frame,
        // and -1 fails both: with a set end at frame 1800, the difference would be -1801 instead
        // of about 150.
        return -1;
    }
    // The scene of each load, in order. Loads are told apart by the load counter, not the scene
    // name, so a scene that is loaded again appears twice: loads 1, 1, 2 of Training give two
    // entries.
    std::vector<std::string> Loads() const {
        std::vector<std::string> out;
        int last = 0;
        for (const Json& l : trace)
            if (l["load"].get<int>() != last) {
                last = l["load"];
                out.push_back(l["scene"]);
            }
        return out;
    }
};

class MatchFlowScripts : public ::testing::Test {
  protected:
    // The directory is labelled with the running test's name, which gtest has already set when it
    // constructs the fixture.
    MatchFlowScripts() : dir(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    // The manager's session state is static and outlives the fixture, so it is reset here to keep
    // it from reaching later tests in the same process.
    ~MatchFlowScripts() override { game::PersistentCPULevelManager::ResetSession(); }

    // Runs the whole game headless in this test's directory and collects the result. It overwrites
    // the caller's headless, humanPort, dataDir, touchScript and trace options; the others, such
    // as scene, frames and seed, pass through. The session reset comes before the Application is
    // built, so two runs in one test do not share unlock state.
    GameRun Play(Options o, const std::string& script) {
        game::PersistentCPULevelManager::ResetSession();
        o.headless = true;
        o.humanPort = 0;  // the scripts touch port 0's fighters
        o.dataDir = dir.path().string();
        // A name without a slash is looked up in the test data; anything with a slash is used as a
        // path, which is how a file from WriteScript gets through.
        o.touchScript = script.find('/') == std::string::npos ? std::string(TOVEK_TEST_DATA) + "/" + script : script;
        o.trace = (dir.path() / "trace.jsonl").string();
        LogCapture logs;
        Application app(o);
        GameTools tools;
        GameRun r;
        // This is EXPECT and not ASSERT because gtest's ASSERT macros return without a value,
        // which does not compile in a function that returns a GameRun.
        EXPECT_TRUE(tools.Install(app, r.error)) << r.error;
        r.status = app.Run();
        // The tools can fail while Run itself returns a status of its own, so their failure is
        // folded into the status here.
        if (tools.Failed()) r.status = 1;  // as the executable exits
        r.error = tools.error();
        std::ifstream in(o.trace);
        for (std::string line; std::getline(in, line);) r.trace.push_back(Json::parse(line));
        return r;
    }
    // Each logged event as "event level", in file order. A missing file gives an empty list, so a
    // test that needs the file to be absent checks for that itself.
    std::vector<std::string> AnalyticsLines() const {
        std::vector<std::string> out;
        std::ifstream in(dir.path() / "analytics.jsonl");
        for (std::string line; std::getline(in, line);) {
            const Json j = Json::parse(line);
            out.push_back(j["event"].get<std::string>() + " " + j["level"].get<std::string>());
        }
        return out;
    }
    std::string WriteScript(const std::string& text) {
        const fs::path p = dir.path() / "script.jsonl";
        std::ofstream(p) << text;
        return p.string();
    }
    // Shared by everything in a test: the game's data directory, the trace, a written script, the
    // analytics log and the unlock file "ucl".
    tovek::testing::TempDir dir;
};

// Each game: the human's three characters walk off the stage one after the other, each new one
// sent in by its badge's countdown.
TEST_F(MatchFlowScripts, FromTheMenuALostSetThenBackToTheMenu) {
    Options o;
    o.frames = 2400;
    o.cpuTree = "trees/dummy.json";  // the human's characters walk off on their own, on cue
    o.cpuTreePort = 1;
    const GameRun r = Play(o, "menu_singles_lost_leave.jsonl");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "");
    // Four loads: the menu, the two lost games, and the menu again. The second game reloads the
    // same scene, which only the load counter reveals.
    EXPECT_EQ(r.Loads(),
              (std::vector<std::string>{"Launcher", "BranchlyPersonVSAI", "BranchlyPersonVSAI", "Launcher"}));
    const std::string text = "GameUI/Canvas/GameText";
    auto reads = [](const char* s) { return [s](const Json& e) { return e["shown"] == true && e["text"] == s; }; };
    const int64_t firstGame = r.FrameWhen(text, reads("Best of 3\nYou 0 - 1 CPU Lv.1\n"));
    const int64_t setEnd = r.FrameWhen(text, reads("Best of 3\nYou 0 - 2 CPU Lv.1\nYou Lost\n"));
    ASSERT_GT(firstGame, 0);
    ASSERT_GT(setEnd, firstGame);
    const int64_t leaveShown =
        r.FrameWhen("GameUI/Canvas/Leave Button", [](const Json& e) { return e["shown"] == true; });
    // 2.5 s of game time after the set's end, at 60 frames a second.
    EXPECT_NEAR(static_cast<double>(leaveShown - setEnd), 150.0, 2.0);
    for (const Json& l : r.trace) {
        // Checked on every line, across all four loads. The list must match exactly, so coming
        // back to the menu must not add a second copy of an object.
        ASSERT_EQ(l["persistent"], (Json{"GamePrefs", "PallumAdsManager", "PallumAnalyticsManager"})) << l["frame"];
        if (l["scene"] == "BranchlyPersonVSAI") {
            ASSERT_EQ(l["prefs"]["maxActChar"], 1);
        }
    }
    EXPECT_EQ(r.trace.back()["prefs"]["lost"], 0);  // the set's score went back to 0
    // The set spans two game loads but logs one start and one fail: events are expected per set,
    // not per game.
    EXPECT_EQ(AnalyticsLines(), (std::vector<std::string>{"LevelStart Singles1", "LevelFail Singles1"}));
    std::string reason;
    // ReadFile takes no path and goes through DataDir, so that has to point at this test's
    // directory first. A lost set must leave both levels at 1.
    DataDir::Set(dir.path());
    EXPECT_EQ(Manager::ReadFile(reason), (Manager::UnlockedCPULevels{1, 1})) << reason;
}

TEST_F(MatchFlowScripts, AWonSetUnlocksTheNextLevelChangingOnlyTheValueBytes) {
    // A record with a foreign library name, its own library id and a doubles level of 3. Saving
    // after the win must carry all of these over, which a file written afresh with default values
    // would not.
    nrbf::Message m;
    m.libraryName = "AnotherBuild, Version=3.1.0.0, Culture=neutral, PublicKeyToken=null";
    m.libraryId = 4;
    m.className = Manager::kClassName;
    m.members = {nrbf::Member::Int32("_iSinglesCPULevel", 1), nrbf::Member::Int32("_iDoublesCPULevel", 3)};
    const std::vector<uint8_t> before = nrbf::Write(m);
    std::ofstream(dir.path() / "ucl", std::ios::binary)
        .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
    Options o;
    o.scene = "BranchlyPersonVSAI";
    o.mode = "singles";
    o.cpuLevel = 1;
    // The set starts at 1 - 0, so a single win in the script ends it at 2 - 0.
    o.scoreWon = 1;
    o.scoreLost = 0;
    o.frames = 3200;
    o.cpuTree = "trees/dummy.json";  // the script wins against CPU characters that stand still
    // The script's swipes are laid out for where and when the CPU characters come on with this
    // seed's draws; another sequence of draws puts them elsewhere and the swipes miss.
    o.seed = 81;
    o.seedGiven = true;
    const GameRun r = Play(o, "match_singles_won.jsonl");
    ASSERT_EQ(r.status, 0);
    const int64_t won = r.FrameWhen("GameUI/Canvas/GameText", [](const Json& e) {
        return e["text"] == "Best of 3\nYou 2 - 0 CPU Lv.1\nYou Won\nA New CPU Level Unlocked!";
    });
    ASSERT_GT(won, 0);
    const int64_t next = r.FrameWhen("GameUI/Canvas/Next Button", [](const Json& e) { return e["shown"] == true; });
    EXPECT_NEAR(static_cast<double>(next - won), 150.0, 2.0);
    std::ifstream in(dir.path() / "ucl", std::ios::binary);
    const std::vector<uint8_t> after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The sizes must agree before the loop, which indexes both buffers with the same i.
    ASSERT_EQ(after.size(), before.size());
    // The file ends with the singles level (4 bytes), the doubles level (4 bytes) and a one-byte
    // end record, so size - 9 is the low byte of the little-endian singles level. Going from 1 to
    // 2 changes that byte alone; the doubles level's 3, at size - 5, must stay.
    for (size_t i = 0; i < after.size(); ++i)
        if (i != after.size() - 9) {
            EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
    EXPECT_EQ(after[after.size() - 9], 2);
    EXPECT_EQ(AnalyticsLines(), (std::vector<std::string>{"LevelComplete Singles1", "LevelUp Singles2"}));
}

TEST_F(MatchFlowScripts, PressesGoThroughTheHitTest) {
    // Level 2 is still locked: its start button is shown but not interactable, so the press does nothing.
    const std::string script = WriteScript(
        "{\"frame\": 3, \"press\": \"MenuUI/Canvas/Singles Panel/Level Row/Up Button\"}\n"
        "{\"frame\": 6, \"press\": \"/MenuUI/Canvas/Singles Panel/Start Button\"}\n"
        "{\"frame\": 9, \"press\": \"GameUI/Canvas/AI Restart Button\"}\n");  // hidden in the menu
    Options o;
    o.frames = 20;
    o.noAnalytics = true;
    const GameRun r = Play(o, script);
    ASSERT_EQ(r.status, 0);
    // No error, although one press hits a disabled button and another a hidden one: both paths
    // exist, and only an unknown path stops a run. The second path also shows that a leading slash
    // is accepted.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.Loads(), (std::vector<std::string>{"Launcher"}));
    EXPECT_GT(
        r.FrameWhen("MenuUI/Canvas/Singles Panel/Level Row/Level Text", [](const Json& e) { return e["text"] == "2"; }),
        0);
    EXPECT_GT(r.FrameWhen("MenuUI/Canvas/Singles Panel/Start Button",
                          [](const Json& e) { return e["interactable"] == false; }),
              0);
    EXPECT_FALSE(fs::exists(dir.path() / "analytics.jsonl"));
}

TEST_F(MatchFlowScripts, APressOnAnUnknownPathStopsTheRunNamingTheLine) {
    const std::string script = WriteScript("\n{\"frame\": 2, \"press\": \"MenuUI/Canvas/Nope\"}\n");
    Options o;
    o.frames = 30;
    const GameRun r = Play(o, script);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.error.find("script.jsonl:2: press: no object at path \"MenuUI/Canvas/Nope\" in scene \"Launcher\""),
              std::string::npos)
        << r.error;
    // The press is due at frame 2 of 30, so a short trace shows that the run stopped there instead
    // of playing on.
    EXPECT_LT(r.trace.size(), 10u);
}

TEST_F(MatchFlowScripts, TrainingOffersRestartAndLeaveAfterEveryKnockOut) {
    // One of the human's two standing fighters walks off the stage; restart; again; leave.
    Options o;
    o.scene = "Training";
    o.mode = "training";
    o.frames = 900;
    const GameRun r = Play(o, "training_restart_leave.jsonl");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.Loads(), (std::vector<std::string>{"Training", "Training", "Launcher"}));
    int shownLoads = 0, last = 0;
    for (const Json& l : r.trace) {
        if (l["scene"] != "Training" || !l["ui"].contains("GameUI/Canvas/Leave Button")) continue;
        const Json& e = l["ui"]["GameUI/Canvas/Leave Button"];
        // The button stays shown for many lines, so comparing with the last counted load counts
        // each load once. Loads 1 and 2 give 2 however long it is visible.
        if (e["shown"] == true && l["load"].get<int>() != last) {
            last = l["load"];
            ++shownLoads;
            EXPECT_EQ(l["match"]["over"], false);  // one knock-out of two: the game goes on
        }
    }
    EXPECT_EQ(shownLoads, 2);
    EXPECT_EQ(r.trace.back()["prefs"]["isTraining"], false);
    EXPECT_EQ(AnalyticsLines(), (std::vector<std::string>{"LevelStart Doubles1"}));
}

TEST_F(MatchFlowScripts, ProgressPrintsResetsAndRefusesBadFiles) {
    const std::string d = dir.path().string();
    // Each call uses fresh streams and overwrites out and err, so a check sees the output of the
    // latest call only.
    auto run = [&](std::vector<std::string> args, std::string& out, std::string& err) {
        std::ostringstream o, e;
        const int status = RunProgressCommand(args, o, e);
        out = o.str();
        err = e.str();
        return status;
    };
    std::string out, err;
    EXPECT_EQ(run({"--data-dir", d}, out, err), 0);
    EXPECT_EQ(out, "{\"singles\": 1, \"doubles\": 1}\n");
    EXPECT_FALSE(fs::exists(dir.path() / "ucl"));  // nothing written for a missing file

    // An unreadable file gives status 1 and must keep its contents; only the explicit --reset
    // below may replace it.
    std::ofstream(dir.path() / "ucl") << "not a record";
    EXPECT_EQ(run({"--data-dir", d}, out, err), 1);
    EXPECT_NE(err.find("cannot read the unlock file " + d + "/ucl"), std::string::npos) << err;
    std::ifstream in(dir.path() / "ucl");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a record");

    EXPECT_EQ(run({"--reset", "--data-dir", d}, out, err), 0);
    EXPECT_EQ(out, "{\"singles\": 1, \"doubles\": 1}\n");
    std::string error;
    DataDir::Set(d);
    ASSERT_TRUE(Manager::SaveUnlockedCPULevel(4, 2, error)) << error;
    EXPECT_EQ(run({"--data-dir", d}, out, err), 0);
    EXPECT_EQ(out, "{\"singles\": 4, \"doubles\": 2}\n");

    // Usage errors return 2, apart from the 1 of an unreadable file: here an option without its
    // value, then an unknown option.
    EXPECT_EQ(run({"--data-dir"}, out, err), 2);
    EXPECT_EQ(run({"--level", "3"}, out, err), 2);
    EXPECT_NE(err.find("unknown option \"--level\""), std::string::npos);
}

TEST_F(MatchFlowScripts, ProgressPrintsTheLevelsTheGameUsesAndNamesStoredValuesOutOfRange) {
    const std::string d = dir.path().string();
    struct Case {
        int singles, doubles;
        const char* out;
        std::vector<std::string> notes;
    };
    // The cases cover values far outside 1..5, values one step outside (6 becomes 5, 0 becomes 1),
    // and a pair in range that includes the upper bound. Notes are fragments to find in the error
    // stream.
    const Case cases[] = {
        {-7,
         2147483647,
         "{\"singles\": 1, \"doubles\": 5}\n",
         {"stored singles level -7 in " + d + "/ucl is outside 1..5; the game uses level 1",
          "stored doubles level 2147483647 in " + d + "/ucl is outside 1..5; the game uses level 5"}},
        {6, 0, "{\"singles\": 5, \"doubles\": 1}\n", {"singles level 6", "doubles level 0"}},
        {3, 5, "{\"singles\": 3, \"doubles\": 5}\n", {}},
    };
    DataDir::Set(d);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.singles) + "/" + std::to_string(c.doubles));
        std::string error;
        // Saving stores the numbers unclamped, since the notes must quote -7 and 2147483647 back;
        // the limit is applied when the levels are read. Each case overwrites the same file.
        ASSERT_TRUE(Manager::SaveUnlockedCPULevel(c.singles, c.doubles, error)) << error;
        std::ostringstream o, e;
        EXPECT_EQ(RunProgressCommand({"--data-dir", d}, o, e), 0);
        EXPECT_EQ(o.str(), c.out);
        for (const std::string& note : c.notes) EXPECT_NE(e.str().find(note), std::string::npos) << e.str();
        // With both levels in range the command must print no note at all, which the loop over an
        // empty list would not check.
        if (c.notes.empty()) {
            EXPECT_EQ(e.str(), "");
        }
    }
}

}  // namespace
}  // namespace tovek::app
