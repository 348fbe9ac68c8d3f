#include "app/benchmarks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "engine/audio/audio_source.h"
#include "engine/bt/behavior_tree.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/input/input.h"
#include "engine/render/screen.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "game/common/game_prefs.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player.h"

namespace tovek::app {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

/// Seconds of processor time this thread has had: on a machine whose cores others keep busy, the
/// wall clock also counts the time the scheduler gave to them.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int kSteps = 3000;  // a minute of game time at 50 steps a second

/// A fresh world with the project settings, as a headless run makes it before its first scene.
void PrepareWorld(World& world) {
    ProjectSettings::ApplyTo(world);
    Random::Seed(1);
    Screen::SetSize(1280, 720);
    Input::SetScreenSize(1280, 720);
    SceneBuilder::InstallSceneLoader(world);
    // Headless without a screenshot: nobody sees it, so nothing works on its looks.
    world.SetPresented(false);
}

/// One step per frame, as the headless loop runs it at its own frame rate.
void Step(World& world, float delta) {
    Input::BeginFrame(1280, 720);
    world.RunFrame(delta);
    world.EndOfFrame();
}

/// Wall-clock seconds for `kSteps` headless steps of `scene` (empty: a world with nothing in it),
/// one step per frame; negative when the scene does not load.
double TimeSteps(const std::string& scene) {
    World world;
    PrepareWorld(world);
    if (!scene.empty() && !world.LoadSceneNow(scene)) return -1;
    const float delta = world.clock().fixedDeltaTime;
    // The benchmark measures real time; the game inside it still sees only fixed deltas.
    const auto start = Clock::now();
    for (int i = 0; i < kSteps; ++i) Step(world, delta);
    return Seconds(start);
}

int LoadSettings(std::ostream& err) {
    std::string error;
    if (!ProjectSettings::Load("settings/project.json", error)) {
        err << "tovek: cannot read the project settings: " << error << "\n";
        return 1;
    }
    Audio::SetOutputEnabled(false);
    return 0;
}

int SandboxSteps(std::ostream& out, std::ostream& err) {
    if (int status = LoadSettings(err)) return status;
    LogCapture quiet;  // the scenes' own messages are not the benchmark's output
    const double empty = TimeSteps("");
    const double sandbox = TimeSteps("Sandbox");
    if (sandbox < 0) {
        err << "tovek: the Sandbox scene did not load\n";
        return 1;
    }
    char line[160];
    std::snprintf(line, sizeof line, "%-8s %6d steps %9.4f s %12.0f steps/s\n", "empty", kSteps, empty, kSteps / empty);
    out << line;
    std::snprintf(line, sizeof line, "%-8s %6d steps %9.4f s %12.0f steps/s  (%.1f x the empty loop's time)\n",
                  "Sandbox", kSteps, sandbox, kSteps / sandbox, sandbox / empty);
    out << line;
    return 0;
}

// ---- steps: every kind of play the user can run headless, against the empty loop ----------------

/// One row of the steps table: a scene, and the mode its preferences are set to (empty: as it is).
struct PlayCase {
    const char* label;
    std::string scene;
    const char* mode;
    int frameSkip = -1;  ///< the academy's, as --frame-skip sets it; -1: the scene's
};

/// What a run of a case had on the stage, so the figures say what they measured.
struct PlayCensus {
    int fighters = 0;     // active fighters after the warm-up
    int cpuFighters = 0;  // of them, those whose action executer is enabled
    int trees = 0;        // enabled behaviour trees that loaded
    int academies = 0;    // learning-agent academies, which run a decision pass each step
    int loads = 0;        // scene loads during the timed steps (a game's end reloads the match)
};

constexpr int kPlaySteps = 15000;  // five minutes of game time at 50 steps a second: a few games

/// Timed steps per run: kPlaySteps, or TOVEK_BENCH_STEPS for a quick look (the tests check the
/// table's shape with a few hundred).
int PlayStepsPerRun() {
    const char* env = std::getenv("TOVEK_BENCH_STEPS");
    if (!env || !*env) return kPlaySteps;
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    return *end == '\0' && n >= 1 && n <= 100000000 ? static_cast<int>(n) : -1;
}
constexpr int kWarmUpSteps = 200;  // past the match countdown, every pool and buffer at its size
constexpr int kRounds = 5;         // the best of five, on a machine others share

/// Wall-clock and processor seconds of one timed run.
struct PlayTime {
    double wall = -1;
    double cpu = -1;
};

PlayTime TimePlay(const PlayCase& c, int steps, PlayCensus& census) {
    World world;
    PrepareWorld(world);
    game::AgentRunSettings& agents = game::AgentRunSettings::Current();
    agents.frameSkip.reset();
    if (c.frameSkip >= 0) agents.frameSkip = c.frameSkip;
    if (!c.scene.empty()) {
        if (!world.LoadSceneNow(c.scene)) return {};
        if (*c.mode) {
            game::GamePrefs* prefs = game::GamePrefs::gamePrefs();
            if (!prefs) return {};
            prefs->maxActChar = std::string(c.mode) == "singles" ? 1 : 2;
        }
    }
    const float delta = world.clock().fixedDeltaTime;
    for (int i = 0; i < kWarmUpSteps; ++i) Step(world, delta);
    // What is on the stage once the countdown is over and everyone is in (by the end of a long run
    // a game may be over, its fighters out, the scene reloaded).
    census = {};
    for (game::Player* p : world.FindComponents<game::Player>()) {
        ++census.fighters;
        auto* executer = p->object().GetComponent<game::AIActionExecuter>();
        if (executer && executer->enabled()) ++census.cpuFighters;
    }
    for (bt::BehaviorTree* t : world.FindComponents<bt::BehaviorTree>())
        if (t->enabled() && t->loaded()) ++census.trees;
    census.academies = static_cast<int>(world.FindComponents<game::Academy>().size());
    const int loadsBefore = world.sceneLoadCount();
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    for (int i = 0; i < steps; ++i) Step(world, delta);
    const PlayTime time{Seconds(start), ThreadCpuSeconds() - cpuStart};
    census.loads = world.sceneLoadCount() - loadsBefore;
    return time;
}

int PlaySteps(std::ostream& out, std::ostream& err) {
    const int steps = PlayStepsPerRun();
    if (steps < 0) {
        err << "tovek: TOVEK_BENCH_STEPS must be a whole number of steps from 1, got \""
            << std::getenv("TOVEK_BENCH_STEPS") << "\"\n";
        return 2;
    }
    if (int status = LoadSettings(err)) return status;
    LogCapture quiet;
    const std::vector<std::string> known = SceneBuilder::SceneNames();
    auto has = [&](const char* s) { return std::find(known.begin(), known.end(), s) != known.end(); };
    // CPU against CPU in doubles has its own scene where the game ships one; the menu's demo match
    // is the same play until then.
    const std::string cpuVsCpu = has("CpuVsCpu") ? "CpuVsCpu" : "Launcher";
    std::vector<PlayCase> cases = {
        {"empty", "", ""},
        {"Sandbox", "Sandbox", ""},
        {"singles", "BranchlyPersonVSAI", "singles"},
        {"doubles", "BranchlyPersonVSAI", "doubles"},
        {"cpu-vs-cpu", cpuVsCpu, "doubles"},
        // The learning environment's scene as the scene ships it (the trainer's socket is not
        // opened: the agent's brain is the scene's own back-end), against the CPU.
        {"arena", "Arena", ""},
    };
    // The same as the trainers play it: a decision every four steps (the learner's moves held by its
    // executers in between); its steps per second over four are one core's limit of decisions.
    if (has("Arena")) cases.push_back({"arena-fs3", "Arena", "", 3});
    char line[220];
    std::snprintf(line, sizeof line, "%-11s %-19s %6s %9s %12s %8s %8s %12s %4s %4s %5s %4s\n", "case", "scene",
                  "steps", "cpu s", "steps/s", "x empty", "us/step", "wall st/s", "fig", "cpu", "trees", "acad");
    out << line;
    double empty = 0;
    for (const PlayCase& c : cases) {
        // The fastest run of each clock: the others lost time to what else the machine ran.
        PlayTime best;
        PlayCensus census;
        for (int r = 0; r < kRounds; ++r) {
            const PlayTime t = TimePlay(c, steps, census);
            if (t.wall < 0) {
                err << "tovek: the scene \"" << c.scene << "\" did not load\n";
                return 1;
            }
            best.wall = best.wall < 0 ? t.wall : std::min(best.wall, t.wall);
            best.cpu = best.cpu < 0 ? t.cpu : std::min(best.cpu, t.cpu);
        }
        if (c.scene.empty()) empty = best.cpu;
        std::snprintf(line, sizeof line, "%-11s %-19s %6d %9.4f %12.0f %8.1f %8.2f %12.0f %4d %4d %5d %4d%s\n", c.label,
                      c.scene.empty() ? "(none)" : c.scene.c_str(), steps, best.cpu, steps / best.cpu, best.cpu / empty,
                      best.cpu / steps * 1e6, steps / best.wall, census.fighters, census.cpuFighters, census.trees,
                      census.academies,
                      census.loads ? (" (" + std::to_string(census.loads) + " reloads)").c_str() : "");
        out << line;
    }
    out << "best of " << kRounds << " runs of " << steps << " steps after " << kWarmUpSteps
        << " warm-up steps, one step per frame; cpu s: the thread's processor time, which steps/s,\n"
           "x empty (against the empty world's loop) and us/step are of; wall st/s: steps per wall-clock "
           "second;\n"
           "fig: active fighters after the warm-up, cpu: of them with the CPU's executer on, trees: running "
           "behaviour trees, "
           "acad: academies\n";
    return 0;
}

// ---- start-up: from nothing to the first step, inside one process --------------------------------

int StartUp(std::ostream& out, std::ostream& err) {
    LogCapture quiet;
    char line[200];
    std::snprintf(line, sizeof line, "%-28s %10s %10s %10s %10s\n", "scene", "settings", "load", "1st step",
                  "total ms");
    out << line;
    std::vector<std::string> scenes = {"Sandbox", "BranchlyPersonVSAI", "Launcher"};
    const std::vector<std::string> known = SceneBuilder::SceneNames();
    if (std::find(known.begin(), known.end(), "CpuVsCpu") != known.end()) scenes.push_back("CpuVsCpu");
    constexpr int kRuns = 5;
    for (const std::string& scene : scenes) {
        // The median of five: the first run also reads every asset from the disk, the others from
        // the assets' cache, as every later scene load of a run does.
        std::vector<std::array<double, 3>> runs;
        for (int r = 0; r < kRuns; ++r) {
            const auto t0 = Clock::now();
            if (LoadSettings(err)) return 1;
            const double settings = Seconds(t0);
            World world;
            PrepareWorld(world);
            const auto t1 = Clock::now();
            if (!world.LoadSceneNow(scene)) {
                err << "tovek: the scene \"" << scene << "\" did not load\n";
                return 1;
            }
            const double load = Seconds(t1);
            const auto t2 = Clock::now();
            Step(world, world.clock().fixedDeltaTime);
            runs.push_back({settings, load, Seconds(t2)});
        }
        const std::array<double, 3> first = runs.front();
        std::sort(runs.begin(), runs.end(),
                  [](const auto& a, const auto& b) { return a[0] + a[1] + a[2] < b[0] + b[1] + b[2]; });
        for (const auto& [label, r] : {std::pair{" (first)", first}, std::pair{" (median)", runs[kRuns / 2]}}) {
            std::snprintf(line, sizeof line, "%-28s %10.2f %10.2f %10.2f %10.2f\n", (scene + label).c_str(), r[0] * 1e3,
                          r[1] * 1e3, r[2] * 1e3, (r[0] + r[1] + r[2]) * 1e3);
            out << line;
        }
    }
    out << "milliseconds: the project settings, the scene load (to the first step) and the first step; the "
           "whole "
           "process start is in tools/bench_scaling.py\n";
    return 0;
}

}  // namespace

const std::vector<std::string>& BenchmarkNames() {
    static const std::vector<std::string> names = {"sandbox-steps", "steps", "startup"};
    return names;
}

int RunBenchmark(const std::string& name, std::ostream& out, std::ostream& err) {
    if (name == "sandbox-steps") return SandboxSteps(out, err);
    if (name == "steps") return PlaySteps(out, err);
    if (name == "startup") return StartUp(out, err);
    err << "tovek: unknown benchmark \"" << name << "\"\n";
    return 2;
}

}  // namespace tovek::app
