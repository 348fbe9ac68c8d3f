// A CPU script drives the fighter it names in every scene, with or without a tree relay, and is
// refused when what it names has no action executer to drive.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What one game run left behind: its exit status, its printed output and its trace, one parsed
// object per line.
struct ScriptRun {
    int status = -1;
    std::string output;
    std::vector<Json> lines;
};

// Writes a two-line script for one fighter, left from step 10 and still from step 40, then plays
// 80 frames so that both orders have time to show.
ScriptRun PlayScript(const tovek::testing::TempDir& dir, const std::string& scene, const std::string& fighter) {
    const auto script = dir.path() / "script.jsonl", trace = dir.path() / "trace.jsonl", out = dir.path() / "out.txt";
    std::ofstream(script) << "{\"step\": 10, \"fighter\": \"" << fighter << "\", \"action\": \"LargeLeft\"}\n"
                          << "{\"step\": 40, \"fighter\": \"" << fighter << "\", \"action\": \"Stay\"}\n";
    // The cases share one directory. Without this, a run that is refused before it writes a trace
    // would be read with the previous scene's lines.
    std::filesystem::remove(trace);
    const std::string cmd = std::string(TOVEK_BINARY) +
                            " --headless --fps 50 --frames 80 --log-level error --data-dir " +
                            (dir.path() / "data").string() + " --scene " + scene + " --cpu-script " + script.string() +
                            " --trace " + trace.string() + " >" + out.string() + " 2>&1";
    const int raw = std::system(cmd.c_str());
    ScriptRun run;
    // The exit code means something only after a normal exit. A run killed by a signal keeps -1,
    // which matches neither the 0 nor the 2 the tests expect.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.output = ReadFile(out);
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) run.lines.push_back(Json::parse(line));
    return run;
}

// The step is an index into the trace lines. The result points into the run, so it is valid only
// while that run lives, and it is null when the step or the name is not there.
const Json* FighterAt(const ScriptRun& run, size_t step, const std::string& name) {
    if (step >= run.lines.size()) return nullptr;
    for (const Json& f : run.lines[step]["fighters"])
        if (f["name"] == name) return &f;
    return nullptr;
}

TEST(CpuScriptScenes, TheScriptRunsTheNamedFighterInScenesWithAndWithoutATreeRelay) {
    struct Case {
        const char* scene;
        const char* fighter;
    } cases[] = {
        {"Sandbox", "Jony CPU"},     {"SandboxKen", "Jony"},     {"SandboxKross", "Jony"},
        {"SandboxTeams", "P1 Jony"}, {"CpuSandbox", "Jony CPU"}, {"Arena", "P1 Jony"},
    };
    tovek::testing::TempDir dir("cpu-script-scenes");
    for (const Case& c : cases) {
        const ScriptRun run = PlayScript(dir, c.scene, c.fighter);
        ASSERT_EQ(run.status, 0) << c.scene << "\n" << run.output;
        // Step 5 comes before the script's first order at step 10, so this is the position before
        // the script acts.
        const Json* before = FighterAt(run, 5, c.fighter);
        // With an empty trace the subtraction wraps to the largest size_t, which the range check
        // turns into null, so the assertion below reports it.
        const Json* after = FighterAt(run, run.lines.size() - 1, c.fighter);
        ASSERT_TRUE(before && after) << c.scene << ": no fighter \"" << c.fighter << "\" in the trace";
        // Thirty steps of a large left swipe run the fighter well to the left.
        EXPECT_LT((*after)["x"].get<double>(), (*before)["x"].get<double>() - 2.0) << c.scene;
        EXPECT_TRUE((*after)["executer"].get<bool>()) << c.scene;
        // The final action shows that the script's second line was obeyed too, not just the first.
        EXPECT_EQ((*after)["cpuAction"], "Stay") << c.scene;
    }
}

TEST(CpuScriptScenes, AScriptNamingWhatItCannotDriveIsRefusedNamingIt) {
    struct Case {
        const char* scene;
        const char* name;
        const char* why;
    } cases[] = {
        {"Sandbox", "Boundary", "has no action executer, so no script can drive it"},
        {"CpuSandbox", "Boundary", "has no action executer, so no script can drive it"},
        // The learner's executers take the agent's action at every decision.
        {"Arena", "P0 Jony", "is driven by its side's learning agent (brain \"FighterBrain\")"},
    };
    tovek::testing::TempDir dir("cpu-script-refused");
    for (const Case& c : cases) {
        const ScriptRun run = PlayScript(dir, c.scene, c.name);
        EXPECT_EQ(run.status, 2) << c.scene << "\n" << run.output;
        EXPECT_NE(
            run.output.find("script.jsonl:1: \"" + std::string(c.name) + "\" in scene \"" + c.scene + "\" " + c.why),
            std::string::npos)
            << run.output;
    }
}

}  // namespace
