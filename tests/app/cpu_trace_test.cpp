// The CPU's tools end to end: a finger and the action executer (by script or by a scripted tree)
// move a fighter alike step by step; the tree relay ticks once per step at any frame rate; the
// trace's tree fields; the directional influence of a smashed CPU Jony; bad CPU scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/game_tools.h"
#include "engine/core/log.h"
#include "engine/core/math.h"

namespace tovek::app {
namespace {

using Json = nlohmann::json;

struct CpuRun {
    std::vector<Json> lines;
    int status = 0;
    bool failed = false;
    std::string error;  ///< what Install refused
};

CpuRun RunCpuSandbox(Options o, int fps, int64_t frames, const std::string& label) {
    const std::string trace =
        (std::filesystem::temp_directory_path() / ("tovek_cpu_trace_" + std::to_string(::getpid()) + "_" + label))
            .string();
    o.headless = true;
    if (o.scene.empty()) o.scene = "CpuSandbox";
    o.fps = fps;
    o.frames = frames;
    o.trace = trace;
    CpuRun run;
    LogCapture logs;
    Application app(o);
    GameTools tools;
    if (!tools.Install(app, run.error)) return run;
    run.status = app.Run();
    run.failed = tools.Failed();
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) run.lines.push_back(Json::parse(line));
    std::remove(trace.c_str());
    return run;
}
/// The first step at which two motions differ, or "" when they agree.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return a[i] + "  vs  " + b[i];
    return a.size() == b.size() ? "" : "lengths differ";
}
std::string Data(const char* name) {
    return std::string(TOVEK_TEST_DATA) + "/" + name;
}

/// The motion of fighter `i` in every step: position, speed, state, facing.
std::vector<std::string> Motion(const CpuRun& run, size_t i) {
    std::vector<std::string> out;
    for (const Json& l : run.lines) {
        const Json& f = l["fighters"][i];
        char buf[200];
        std::snprintf(buf, sizeof buf, "step %lld: %.5f %.5f %.4f %.4f %s %d %d", l["step"].get<long long>(),
                      f["x"].get<double>(), f["y"].get<double>(), f["vx"].get<double>(), f["vy"].get<double>(),
                      f["state"].get<std::string>().c_str(), f["facingRight"].get<bool>(), f["jumpsLeft"].get<int>());
        out.push_back(buf);
    }
    return out;
}

TEST(CpuTrace, TheExecuterMovesAFighterStepByStepAsAFingerDoes) {
    // Run, stop, jump, double jump, fast fall, land, a jab (short rest) and a smash (long rest): a
    // finger's samples on the human Jony, the same actions by script, and by a scripted tree on the
    // CPU Jony; the CPU Jony stands still (an idle tree) while the human's moves are compared.
    Options finger;
    finger.touchScript = Data("cpu_moves_finger.jsonl");
    finger.cpuTree = "trees/test/idle.json";
    finger.cpuTreePort = 1;
    Options script = finger;
    script.touchScript.clear();
    script.cpuScript = Data("cpu_moves_script.jsonl");
    const CpuRun a = RunCpuSandbox(finger, 50, 200, "finger");
    const CpuRun b = RunCpuSandbox(script, 50, 200, "script");
    ASSERT_EQ(a.lines.size(), 200u) << a.error;
    ASSERT_EQ(b.lines.size(), 200u) << b.error;
    EXPECT_EQ(FirstDifference(Motion(a, 0), Motion(b, 0)), "");
    std::set<std::string> states;
    int minJumps = 2;
    for (const Json& l : b.lines) {
        states.insert(l["fighters"][0]["state"].get<std::string>());
        minJumps = std::min(minJumps, l["fighters"][0]["jumpsLeft"].get<int>());
        EXPECT_EQ(l["fighters"][1]["treeLeaf"], "StandStill");
    }
    for (const char* s :
         {"Base Layer.Run", "Base Layer.JumpSquat", "Base Layer.Air", "Base Layer.Jab", "Base Layer.Smash"})
        EXPECT_TRUE(states.count(s)) << s;
    EXPECT_EQ(minJumps, 1) << "the double jump";

    // The same actions from a scripted tree on the CPU Jony move it as the script does.
    Options tree;
    tree.cpuTree = "trees/test/scripted_moves.json";
    tree.cpuTreePort = 1;
    Options cpuScript;
    cpuScript.cpuScript = Data("cpu_moves_script_cpu.jsonl");
    const CpuRun c = RunCpuSandbox(tree, 50, 200, "tree");
    const CpuRun d = RunCpuSandbox(cpuScript, 50, 200, "cpu_script");
    ASSERT_EQ(c.lines.size(), 200u) << c.error;
    EXPECT_EQ(FirstDifference(Motion(c, 1), Motion(d, 1)), "");
    EXPECT_TRUE(c.lines[100]["fighters"][1]["tree"].get<bool>());
    EXPECT_FALSE(d.lines[100]["fighters"][1]["tree"].get<bool>()) << "a scripted fighter's tree is off";
    EXPECT_TRUE(d.lines[100]["fighters"][1]["executer"].get<bool>());
}

TEST(CpuTrace, TheRelayTicksTheTreesOncePerPhysicsStepAtAnyFrameRate) {
    for (int fps : {25, 50, 100}) {
        const CpuRun r = RunCpuSandbox(Options{}, fps, 60, "fps" + std::to_string(fps));
        ASSERT_FALSE(r.lines.empty()) << fps;
        for (const Json& l : r.lines) ASSERT_EQ(l["treeTicks"], l["step"]) << "at " << fps << " fps";
        // The globals come on a load's first line only; the CPU's tree runs and aims at the human.
        EXPECT_EQ(r.lines[0]["globals"]["CPUStrength"], 1);
        EXPECT_EQ(r.lines[0]["globals"]["BoundaryUpperRight"], "BoundaryUpperRight");
        EXPECT_EQ(r.lines[0]["globals"].size(), 15u);
        EXPECT_FALSE(r.lines[1].contains("globals"));
        const Json& last = r.lines.back()["fighters"];
        EXPECT_FALSE(last[0]["tree"].get<bool>());
        EXPECT_TRUE(last[0]["treeLeaf"].is_null());
        EXPECT_TRUE(last[1]["tree"].get<bool>());
        EXPECT_EQ(last[1]["target"], "Jony");
        EXPECT_TRUE(last[1]["treeLeaf"].is_string());
    }
}

TEST(CpuTrace, TheCommandLinesLevelAndModeReachTheTreesGlobals) {
    Options o;
    o.cpuLevel = 4;
    o.mode = "doubles";
    const CpuRun r = RunCpuSandbox(o, 50, 3, "level");
    ASSERT_FALSE(r.lines.empty()) << r.error;
    const Json& g = r.lines[0]["globals"];
    EXPECT_EQ(g["CPUStrength"], 4);
    EXPECT_EQ(g["maxActChar"], 2);
    EXPECT_EQ(g["PrioritySurvivalDI"], 100);
    EXPECT_NEAR(g["MultiFocusProb"].get<double>(), 0.7, 1e-6);
    Options training;
    training.mode = "training";
    const CpuRun t = RunCpuSandbox(training, 50, 3, "training");
    ASSERT_FALSE(t.lines.empty()) << t.error;
    EXPECT_EQ(t.lines[0]["globals"]["IsTraining"], true);
    EXPECT_EQ(t.lines[0]["globals"]["CPUStrength"], 1);
    EXPECT_EQ(t.lines[0]["globals"]["maxActChar"], 2);
}

TEST(CpuTrace, BadCpuScriptsAndTreesAreRefusedNamingFileAndLine) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tovek_cpu_script_" + std::to_string(::getpid()))).string();
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\"step\": 1, \"fighter\": \"Jony CPU\", \"action\": 21}", ":1: \"action\" must be an action name"},
        {"{\"step\": 1, \"fighter\": \"Jony CPU\", \"action\": -1.5}", ":1: \"action\" must be"},
        {"{\"step\": 1, \"fighter\": \"Jony CPU\", \"action\": \"Jump\"}", ":1: \"action\" must be"},
        {"\n{\"step\": -2, \"fighter\": \"Jony CPU\", \"action\": 0}", ":2: \"step\" must be"},
        {"{\"step\": 1, \"fighter\": \"\", \"action\": 0}", ":1: \"fighter\" must be"},
        {"{\"step\": 1, \"fighter\": \"Jony CPU\", \"action\": 0, \"frame\": 2}", ":1: unknown key \"frame\""},
        {"{\"step\": 5, \"fighter\": \"Jony CPU\", \"action\": 0}\n{\"step\": 4, \"fighter\": \"Jony CPU\", "
         "\"action\": 0}",
         ":2: step 4 comes after step 5"},
        {"{\"step\": 1, \"fighter\"", ":1: not valid JSON"},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << c.text << "\n";
        Options o;
        o.cpuScript = path;
        const CpuRun r = RunCpuSandbox(o, 50, 10, "bad");
        EXPECT_NE(r.error.find(path + c.message), std::string::npos) << r.error;
    }
    // A fighter the scene lacks stops the run when its line is due.
    std::ofstream(path) << "{\"step\": 3, \"fighter\": \"Nobody\", \"action\": \"Stay\"}\n";
    Options o;
    o.cpuScript = path;
    const CpuRun r = RunCpuSandbox(o, 50, 10, "nobody");
    EXPECT_TRUE(r.failed);
    EXPECT_LE(r.lines.size(), 4u);
    std::remove(path.c_str());
    Options t;
    t.cpuTree = "trees/none.json";
    EXPECT_NE(RunCpuSandbox(t, 50, 10, "tree").error.find("--cpu-tree: "), std::string::npos);
}

}  // namespace
}  // namespace tovek::app

namespace tovek::app {
namespace {

/// The CPU Jony's launch (the knockback when its hit lag ends) after the human's smash.
std::optional<Vec2> Launch(const CpuRun& run) {
    bool lag = false;
    for (const Json& l : run.lines) {
        const Json& cpu = l["fighters"][1];
        if (lag && !cpu["hitLag"].get<bool>()) return Vec2{cpu["impactX"].get<float>(), cpu["impactY"].get<float>()};
        lag = cpu["hitLag"].get<bool>();
    }
    return std::nullopt;
}

TEST(CpuTrace, ASmashedCpuJonySteersItsKnockbackWithItsDiTree) {
    auto smashed = [](const char* tree, uint64_t seed) {
        Options o;
        o.touchScript = Data("sandbox_smash.jsonl");
        o.cpuTree = tree;
        o.cpuTreePort = 1;
        o.seed = seed;
        o.seedGiven = true;
        return Launch(RunCpuSandbox(o, 60, 260, "di"));
    };
    const std::optional<Vec2> plain = smashed("trees/test/idle.json", 1);
    const std::optional<Vec2> survival = smashed("trees/test/di_survival.json", 1);
    ASSERT_TRUE(plain && survival);
    ASSERT_GT(plain->x, 0.f) << "the smash throws to the right";
    auto angle = [](Vec2 v) { return std::atan2(v.y, v.x); };
    // The far corner of a throw to the right is the upper right one: the flight turns up, towards it.
    const float bend = angle(*survival) - angle(*plain);
    EXPECT_GT(bend, 0.01f);
    EXPECT_LE(bend, std::atan(0.3f) + 1e-4f);
    EXPECT_NEAR(survival->Length(), plain->Length(), 1e-3f) << "DI turns the launch, it does not change its speed";
    int up = 0, down = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        const std::optional<Vec2> random = smashed("trees/test/di_random.json", seed);
        ASSERT_TRUE(random);
        const float b = angle(*random) - angle(*plain);
        EXPECT_LE(std::fabs(b), std::atan(0.3f) + 1e-4f);
        up += b > 1e-4f;
        down += b < -1e-4f;
    }
    EXPECT_GT(up, 0);
    EXPECT_GT(down, 0) << "random influence bends both ways over seeds";
}

TEST(CpuTrace, ACpuKenSwingsBackOnlyAtATargetBehindIt) {
    Options o;
    o.scene = "CpuVsCpu";
    o.cpuLevel = 5;
    o.seed = 3;
    o.seedGiven = true;
    const CpuRun r = RunCpuSandbox(o, 50, 2500, "ken_back");
    ASSERT_FALSE(r.lines.empty()) << r.error;
    std::map<std::string, std::string> lastState;
    int swings = 0;
    for (const Json& l : r.lines) {
        std::map<std::string, const Json*> byName;
        for (const Json& f : l["fighters"]) byName[f["name"].get<std::string>()] = &f;
        for (const Json& f : l["fighters"]) {
            const std::string name = f["name"], state = f["state"];
            const bool starts =
                f["character"] == "Ken" && state == "Base Layer.BackSwing" && lastState[name] != "Base Layer.BackSwing";
            lastState[name] = state;
            if (!starts) continue;
            ++swings;
            ASSERT_TRUE(f["target"].is_string()) << "step " << l["step"];
            const Json* t = byName.at(f["target"].get<std::string>());
            const double ahead = (*t)["x"].get<double>() - f["x"].get<double>();
            EXPECT_LT(f["facingRight"].get<bool>() ? ahead : -ahead, 0.0)
                << name << " swings back at " << f["target"] << " in front of it, step " << l["step"];
        }
    }
    EXPECT_GT(swings, 0) << "the CPU Ken never swung back in " << r.lines.size() << " steps";
}

}  // namespace
}  // namespace tovek::app
