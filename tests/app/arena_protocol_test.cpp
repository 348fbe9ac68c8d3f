// The Arena end to end with the trainer stand-in over loopback: the handshake, a reset's clean
// start, running, knock-outs with done and the optional knock-out reward, an opponent on the same
// brain, the trace beside the trainer, and byte-identical step messages for the same seed and actions.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/academy.h"
#include "app/application.h"
#include "app/game_tools.h"
#include "engine/core/log.h"
#include "engine/scene/world.h"
#include "game/agents/agents_controller.h"
#include "game/common/game_prefs.h"
#include "game/common/game_settings.h"
#include "game/match/arena_rules.h"
#include "game/match/initial_spawner.h"

#include "support/trainer_stand_in.h"

namespace tovek::app {
namespace {

using nlohmann::json;

struct ArenaRun {
    int status = -1;
    json report;
    std::string errors;
    std::vector<int32_t> agentIds;  ///< Holder0's agent, Holder1's
    std::vector<std::pair<std::string, float>> resetParameters;
    std::string opponentName;  ///< the ArenaRules' opponent at the end

    const json& Decision(size_t i) const { return report["decisions"][i]; }
    const json& States(size_t i) const { return Decision(i)["messages"][0]["states"]; }
};

/// Runs the Arena headless against a stand-in with these arguments, the launch line's options and
/// `extra` options; --frames bounds a run whose trainer never says QUIT.
ArenaRun RunArena(const std::string& standInArgs, const std::vector<std::string>& extra) {
    ArenaRun r;
    StandIn trainer(standInArgs);
    if (trainer.port <= 0) return r;
    std::vector<std::string> args = {"--headless",
                                     "--scene",
                                     "Arena",
                                     "--port",
                                     std::to_string(trainer.port),
                                     "--seed",
                                     "4",
                                     "--fps",
                                     "50",
                                     "--cpu-level",
                                     "3",
                                     "--frame-skip",
                                     "0",
                                     "--trainer-timeout",
                                     "10",
                                     "--frames",
                                     "3000"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    auto o = ParseOptions(args, error);
    if (!o) {
        r.errors = error;
        return r;
    }
    o->logLevel = "off";
    LogCapture capture;
    {
        Application app(*o);
        GameTools tools;
        if (!tools.Install(app, error)) {
            r.errors = error;
            return r;
        }
        r.status = app.Run();
        for (const char* holder : {"Holder0", "Holder1"})
            if (Object* go = app.world().Find(holder))
                if (auto* a = go->GetComponent<game::AgentsController>()) r.agentIds.push_back(a->id);
        if (auto* academy = app.world().FindComponent<game::Academy>())
            for (const auto& [k, v] : academy->resetParameters) r.resetParameters.emplace_back(k, v);
        if (auto* rules = app.world().FindComponent<game::ArenaRules>()) r.opponentName = rules->OpponentName();
    }
    game::GameSettings::Current() = game::GameSettings{};
    r.report = trainer.Report();
    for (const auto& m : capture.Messages())
        if (m.level >= LogLevel::Error) r.errors += m.text + "\n";
    return r;
}

TEST(ArenaProtocol, HandshakeAndAResetThatStartsClean) {
    ArenaRun r = RunArena("--plan RESET,STEP,QUIT --reset-params '{\"seed\": 11}'", {"--opponent", "idle"});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    EXPECT_EQ(r.errors, "");
    const json params = json::parse(r.report["params"].get<std::string>());
    EXPECT_EQ(params["AcademyName"], "TovekAcademy");
    EXPECT_EQ(params["brainNames"], json({"FighterBrain"}));
    const json& p = params["brainParameters"][0];
    EXPECT_EQ(p["stateSize"], 102);
    EXPECT_EQ(p["actionSize"], 2);
    EXPECT_EQ(p["memorySize"], 0);
    EXPECT_EQ(p["cameraResolutions"], json::array());
    EXPECT_EQ(p["actionDescriptions"], json({"Jony", "Kross"}));
    EXPECT_EQ(p["actionSpaceType"], 1);
    ASSERT_EQ(r.report["decisions"].size(), 2u);
    const json& s = r.States(0);
    ASSERT_EQ(s.size(), 102u);
    for (const json& v : s) EXPECT_TRUE(v.is_number() && std::isfinite(v.get<double>()));
    // The opponent (no agent) on its spawn points: Jony at 0.75 and Kross at 3, facing left, on 0.01.
    EXPECT_NEAR(s[23].get<double>(), 1.0, 1e-9);
    EXPECT_NEAR(s[24].get<double>(), 0.75 / -16, 1e-6);
    EXPECT_NEAR(s[25].get<double>(), 0.01 / 11, 1e-6);
    EXPECT_EQ(s[26], -1);
    EXPECT_NEAR(s[74].get<double>(), 3.0 / -16, 1e-6);
    // The learner's fighters at random places: x in -7..7, y from the ground to 4, damage 0.
    for (size_t block : {2u, 44u}) {
        EXPECT_EQ(s[block], 1);
        EXPECT_LE(std::fabs(s[block + 1].get<double>() * -16), 7.0 + 1e-4) << block;
        const double y = s[block + 2].get<double>() * 11;
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 4.0 + 1e-4);
        EXPECT_EQ(std::fabs(s[block + 3].get<double>()), 1.0);
        EXPECT_EQ(s[block + 6], 0);
    }
    // "seed" acts at its reset only: it is not kept with the parameters.
    for (const auto& [key, value] : r.resetParameters) EXPECT_NE(key, "seed");
}

TEST(ArenaProtocol, LargeRightMakesJonyRun) {
    // Thirty decisions standing (to land), then LargeRight for Jony.
    std::string actions = "[";
    for (int i = 0; i < 30; ++i) actions += "[0,0],";
    actions += "[3,0]]";
    ArenaRun r = RunArena("--plan RESET,STEP*45,QUIT --actions '" + actions + "'", {"--opponent", "idle"});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    bool ran = false;
    for (size_t i = 31; i < r.report["decisions"].size(); ++i) {
        const json& s = r.States(i);
        ran |= std::fabs(s[6].get<double>() - 0.3325) < 1e-4 && s[15] == 1;
    }
    EXPECT_TRUE(ran) << "Jony's velocity x / 20 never reached 0.3325 on the ground";
}

TEST(ArenaProtocol, AOneNumberActionDrivesJonyAndLeavesKrossAsHeWas) {
    // Thirty decisions standing, one sending both right, then Jony's number alone: left.
    std::string actions = "[";
    for (int i = 0; i < 30; ++i) actions += "[0,0],";
    actions += "[3,3],[11]]";
    ArenaRun r = RunArena("--plan RESET,STEP*45,QUIT --actions '" + actions + "'", {"--opponent", "idle"});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    EXPECT_EQ(r.errors, "");
    const json& s = r.States(r.report["decisions"].size() - 1);
    EXPECT_LT(s[6].get<double>(), -0.1) << "Jony does not run left";
    EXPECT_GT(s[48].get<double>(), 0.1) << "Kross no longer runs right";
}

TEST(ArenaProtocol, BadResetParametersEndTheRunNamingTheParameter) {
    struct Case {
        const char* params;
        const char* message;
    };
    const Case cases[] = {
        {R"({"koReward": 0})", "parameter \"koReward\" must be above 0, got 0"},
        {R"({"koReward": -0.5})", "parameter \"koReward\" must be above 0, got -0.5"},
        {R"({"seed": -1})", "parameter \"seed\" must be a whole number of at least 0, got -1"},
        {R"({"speed": "fast"})", "parameter \"speed\" must be a finite number, got \"fast\""},
        {R"({"opponentLevel": 6})", "parameter \"opponentLevel\" must be a whole number from 0 (idle) to 5, got 6"},
        {R"({"opponentLevel": 1.5})", "parameter \"opponentLevel\" must be a whole number from 0 (idle) to 5, got 1.5"},
        {R"({"opponentPolicy": -2})", "parameter \"opponentPolicy\" must be a whole number from -1 (none) to 1000000"},
        {R"({"opponentPolicy": 0})", "\"opponentPolicy\" 0 needs --opponent-policies DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        ArenaRun r =
            RunArena(std::string("--plan RESET,STEP,QUIT --reset-params '") + c.params + "'", {"--opponent", "idle"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_TRUE(r.report["decisions"].empty()) << "no states after a refused reset";
    }
}

TEST(ArenaProtocol, AResetChoosesTheOpponentALevelIdleOrAPolicyFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tovek_opponents_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Policy 4: Jony always LargeRight, so the opponent's Jony runs off to the right.
    fs::copy_file(std::string(TOVEK_TEST_DATA) + "/policies/run_right.json", dir / "4.json",
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir / "5.json") << R"({"format": "something else"})";
    struct Case {
        std::string params;
        std::string name;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"({"opponentLevel": 0, "opponentPolicy": -1})", "idle", 0, ""},
        {R"({"opponentLevel": 5, "opponentPolicy": -1})", "cpu5", 0, ""},
        {R"({"opponentLevel": 1, "opponentPolicy": 4})", "policy4", 0, ""},
        {R"({"opponentLevel": 1, "opponentPolicy": 7})", "", 1, "7.json cannot be played"},
        {R"({"opponentLevel": 1, "opponentPolicy": 5})", "", 1, "5.json cannot be played"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        ArenaRun r = RunArena("--plan RESET,STEP*80,QUIT --reset-params '" + c.params + "'",
                              {"--opponent", "cpu", "--opponent-policies", dir.string()});
        EXPECT_EQ(r.status, c.status) << r.errors;
        if (c.status != 0) {
            EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
            continue;
        }
        EXPECT_EQ(r.opponentName, c.name);
        ASSERT_GE(r.report["decisions"].size(), 80u);
        // Their Jony (x at 24, divided by -16) from the spawn point at 0.75.
        const double start = r.States(0)[24].get<double>() * -16, end = r.States(79)[24].get<double>() * -16;
        EXPECT_NEAR(start, 0.75, 1e-4);
        if (c.name == "idle") {
            EXPECT_NEAR(end, 0.75, 0.05);
        } else if (c.name == "policy4") {
            EXPECT_GT(end - start, 2.0);
        } else {
            EXPECT_GT(std::fabs(end - start), 0.3);
        }
    }
    fs::remove_all(dir);
}

TEST(ArenaProtocol, AReactionDelayShowsEachDecisionWhatItsStepsAgoShowed) {
    // The same seed and actions: with 100 ms (5 steps of 20 ms) every decision sees what the one five
    // steps earlier saw without delay; the first ones after a reset see the reset's own state.
    std::string actions = "[";
    for (int i = 0; i < 10; ++i) actions += "[0,0],";
    actions += "[3,3]]";
    const std::string plan = "--plan RESET,STEP*40,QUIT --actions '" + actions + "'";
    ArenaRun plain = RunArena(plan, {"--opponent", "cpu"});
    ArenaRun late = RunArena(plan, {"--opponent", "cpu", "--reaction-delay", "100"});
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_EQ(late.status, 0) << late.errors;
    ASSERT_EQ(late.report["decisions"].size(), plain.report["decisions"].size());
    bool moved = false;
    for (size_t k = 0; k < 40; ++k) {
        EXPECT_EQ(late.States(k), plain.States(k < 5 ? 0 : k - 5)) << "decision " << k;
        moved |= plain.States(k) != plain.States(0);
    }
    EXPECT_TRUE(moved) << "the fighters must move for the delay to show";
}

TEST(ArenaProtocol, InSinglesEachResetLeavesOneFighterASideOnTheStage) {
    ArenaRun r = RunArena("--plan RESET,STEP,RESET,STEP,RESET,STEP,RESET,STEP,RESET,STEP,RESET,STEP,QUIT",
                          {"--opponent", "cpu", "--mode", "singles"});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.report["decisions"].size(), 12u);
    int jonyOn = 0;
    for (size_t k = 0; k < 12; ++k) {
        const json& s = r.States(k);
        // The on-stage flags of my Jony and Kross (2, 44) and theirs (23, 73): one of each pair.
        EXPECT_EQ(s[2].get<double>() + s[44].get<double>(), 0.0) << "decision " << k;
        EXPECT_EQ(s[23].get<double>() + s[73].get<double>(), 0.0) << "decision " << k;
        jonyOn += s[2] == 1 ? 1 : 0;
    }
    EXPECT_GT(jonyOn, 0);
    EXPECT_LT(jonyOn, 12) << "the fighter on the stage is drawn at each reset";
}

TEST(ArenaProtocol, AScriptedJabEarnsTheStateAndHitRewards) {
    // Seed 45 lands the learner's Jony at x 0.02 facing right, 0.73 short of the idle Jony at 0.75:
    // a small step right and a release jab it.
    std::string actions = "[";
    for (int i = 0; i < 40; ++i) actions += "[0,0],";
    actions += "[2,0],[1,0],[0,0]]";
    ArenaRun r = RunArena("--plan RESET,STEP*52,QUIT --actions '" + actions + "' --reset-params '{\"seed\": 45}'",
                          {"--opponent", "idle"});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    ASSERT_NEAR(r.States(40)[3].get<double>() * -16, 0.021, 0.01) << "the seed no longer lands Jony there";
    std::vector<std::pair<size_t, double>> rewards;
    for (size_t i = 0; i < r.report["decisions"].size(); ++i)
        if (const double v = r.Decision(i)["messages"][0]["rewards"][0].get<double>(); v != 0)
            rewards.emplace_back(i, v);
    ASSERT_EQ(rewards.size(), 2u) << r.report["decisions"].dump().substr(0, 400);
    EXPECT_NEAR(rewards[0].second, 0.02, 1e-6);  // the jab state
    EXPECT_EQ(r.States(rewards[0].first)[21], 1);
    // The hit on 0 %: 4 damage and knockback |v| along the jab's direction (1, 0.35), whose x the
    // victim's block shows: the learner earns what the victim's side loses, 0.04 + |v| / 20.
    const json& after = r.States(rewards[1].first);
    EXPECT_NEAR(after[29].get<double>() * 200, 4.0, 1e-4);
    const double speed = after[41].get<double>() * 20 * std::sqrt(1 + 0.35 * 0.35);
    EXPECT_NEAR(rewards[1].second, 0.04 + speed / 20, 1e-5);
}

TEST(ArenaProtocol, KnockOutsEndTheEpisodeWithTheResetStateAndTheOptionalReward) {
    // Both of the learner's fighters run left off the stage; the opponent stands.
    for (bool withKoReward : {false, true}) {
        const std::string params = withKoReward ? "'{\"koReward\": 0.5, \"seed\": 3}'" : "'{\"seed\": 3}'";
        ArenaRun r = RunArena("--plan RESET,STEP*300,QUIT --actions '[[11,11]]' --reset-params " + params,
                              {"--opponent", "idle"});
        ASSERT_EQ(r.status, 0) << r.errors;
        ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
        std::vector<double> rewards;
        size_t doneAt = 0;
        for (size_t i = 0; i < r.report["decisions"].size(); ++i) {
            const json& m = r.Decision(i)["messages"][0];
            if (m["rewards"][0] != 0) rewards.push_back(m["rewards"][0].get<double>());
            if (m["dones"][0] == true && doneAt == 0) doneAt = i;
        }
        ASSERT_GT(doneAt, 0u) << "no knock-out of both fighters";
        // The message that reports done carries the reset state: both back on the stage.
        EXPECT_EQ(r.States(doneAt)[2], 1);
        EXPECT_EQ(r.States(doneAt)[44], 1);
        EXPECT_EQ(r.States(doneAt - 1)[2], -1);
        EXPECT_EQ(r.States(doneAt - 1)[44], -1);
        EXPECT_EQ(r.Decision(doneAt)["done"], "False");
        if (withKoReward) {
            EXPECT_EQ(rewards, (std::vector<double>{-0.5, -0.5})) << "one per knock-out";
            bool kept = false;
            for (const auto& [key, value] : r.resetParameters) kept |= key == "koReward" && value == 0.5f;
            EXPECT_TRUE(kept);
        } else {
            EXPECT_TRUE(rewards.empty()) << "a knock-out alone earns nothing without koReward";
        }
    }
}

/// The launch line of a training run, as separate processes: the stand-in, then the game until the
/// trainer's QUIT (no frame limit). Returns the game's exit status and the stand-in's report.
std::pair<int, json> RunLaunchLine(const std::string& standInArgs, const std::string& dataDir) {
    StandIn trainer(standInArgs);
    if (trainer.port <= 0) return {-1, json()};
    const std::string cmd = std::string(TOVEK_BINARY) + " --headless --scene Arena --port " +
                            std::to_string(trainer.port) + " --seed 4 --fps 50 --cpu-level 3 --frame-skip 2" +
                            " --opponent cpu --data-dir " + dataDir + " --trainer-timeout 10 --log-level off";
    const int status = std::system(cmd.c_str());
    json report = trainer.Report();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, report};
}

TEST(ArenaProtocol, TheSameSeedAndActionsGiveByteIdenticalStepMessages) {
    const std::string plan =
        "--texts --plan RESET,STEP*60,RESET,STEP*20,QUIT --actions '[[0,0],[3,11],[3,11],[1,0],[7,1],[0,0]]' "
        "--reset-params '{\"seed\": 21}'";
    const std::string dataDir =
        (std::filesystem::temp_directory_path() / ("tovek_arena_data_" + std::to_string(::getpid()))).string();
    const auto [statusA, a] = RunLaunchLine(plan, dataDir);
    const auto [statusB, b] = RunLaunchLine(plan, dataDir);
    std::filesystem::remove_all(dataDir);
    ASSERT_EQ(statusA, 0);
    ASSERT_EQ(statusB, 0);
    ASSERT_TRUE(a["error"].is_null()) << a["error"];
    ASSERT_EQ(a["decisions"].size(), 82u);
    ASSERT_EQ(b["decisions"].size(), 82u);
    for (size_t i = 0; i < 82; ++i)
        ASSERT_EQ(a["decisions"][i]["texts"], b["decisions"][i]["texts"]) << "decision " << i;
    // The episode moved (the texts are not all alike), and a reset with the same seed starts alike.
    const json& first = a["decisions"][0]["messages"][0]["states"];
    EXPECT_NE(first, a["decisions"][60]["messages"][0]["states"]);
    EXPECT_EQ(json::array({first[3], first[4], first[5], first[45], first[46], first[47]}),
              json::array(
                  {a["decisions"][61]["messages"][0]["states"][3], a["decisions"][61]["messages"][0]["states"][4],
                   a["decisions"][61]["messages"][0]["states"][5], a["decisions"][61]["messages"][0]["states"][45],
                   a["decisions"][61]["messages"][0]["states"][46], a["decisions"][61]["messages"][0]["states"][47]}));
}

TEST(ArenaProtocol, SelfPlayPutsPort0sAgentFirstAndTheTraceRunsBeside) {
    const std::string trace =
        (std::filesystem::temp_directory_path() / ("tovek_arena_trace_" + std::to_string(::getpid()) + ".jsonl"))
            .string();
    ArenaRun r = RunArena("--plan RESET,STEP*5,QUIT", {"--opponent", "self", "--trace", trace});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    ASSERT_EQ(r.agentIds.size(), 2u);
    const json& m = r.Decision(0)["messages"][0];
    EXPECT_EQ(m["agents"], json(r.agentIds));
    EXPECT_EQ(m["states"].size(), 204u);
    // Each agent sees itself first: port 0's own Jony block is port 1's opponent block.
    EXPECT_EQ(m["states"][3], m["states"][102 + 24]);
    std::ifstream in(trace);
    int lines = 0;
    for (std::string line; std::getline(in, line);) lines += !line.empty();
    std::remove(trace.c_str());
    EXPECT_GE(lines, 6);
}

TEST(ArenaProtocol, AStateMessageShowsThePositionsAfterItsStepsPhysics) {
    // Jony runs right from the fourth decision on, so his place changes from step to step; one
    // decision a step, from the first step on, and the trace's line is written at the end of its step.
    const std::string trace =
        (std::filesystem::temp_directory_path() / ("tovek_arena_order_" + std::to_string(::getpid()) + ".jsonl"))
            .string();
    ArenaRun r = RunArena("--plan RESET,STEP*40,QUIT --actions '[[0,0],[0,0],[3,0]]' --reset-params '{\"seed\": 5}'",
                          {"--opponent", "idle", "--trace", trace});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    std::vector<std::pair<double, double>> traced;  // port 0's Jony per step: x, y
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const json step = json::parse(line);
        for (const json& f : step["fighters"])
            if (f["port"] == 0 && f["character"] == "Jony")
                traced.emplace_back(f["x"].get<double>(), f["y"].get<double>());
    }
    in.close();
    std::remove(trace.c_str());
    const size_t decisions = r.report["decisions"].size();
    ASSERT_EQ(decisions, 41u);
    ASSERT_GE(traced.size(), decisions);
    size_t moved = 0;
    for (size_t i = 0; i < decisions; ++i) {
        const json& s = r.States(i);
        ASSERT_EQ(s[2], 1) << "decision " << i;
        EXPECT_NEAR(s[3].get<double>() * -16, traced[i].first, 1e-4) << "decision " << i;
        EXPECT_NEAR(s[4].get<double>() * 11, traced[i].second, 1e-4) << "decision " << i;
        if (i > 0 && std::fabs(traced[i].first - traced[i - 1].first) > 1e-3) ++moved;
    }
    EXPECT_GT(moved, 20u) << "Jony hardly moved, so the states could not tell one step from the next";
}

TEST(ArenaProtocol, TheOpponentOptionIsChecked) {
    std::string error;
    EXPECT_FALSE(ParseOptions({"--opponent", "human"}, error));
    EXPECT_NE(error.find("--opponent expects cpu, idle or self, got \"human\""), std::string::npos) << error;
    EXPECT_FALSE(ParseOptions({"--reaction-delay", "2001"}, error));
    EXPECT_NE(error.find("--reaction-delay expects an integer from 0 to 2000, got \"2001\""), std::string::npos)
        << error;
    EXPECT_FALSE(ParseOptions({"--opponent-policies", ""}, error));
    EXPECT_NE(error.find("--opponent-policies expects a directory"), std::string::npos) << error;
    EXPECT_FALSE(ParseOptions({"--cpu-level", "6"}, error));
    EXPECT_NE(error.find("--cpu-level"), std::string::npos) << error;
}

}  // namespace
}  // namespace tovek::app
