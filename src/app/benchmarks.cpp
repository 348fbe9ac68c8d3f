#include "app/benchmarks.h"

#include <chrono>
#include <cstdio>

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/io/project_settings.h"
#include "engine/render/screen.h"
#include "engine/input/input.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"

namespace tovek::app {
namespace {

constexpr int kSteps = 3000;  // a minute of game time at 50 steps a second

/// Wall-clock seconds for `kSteps` headless steps of `scene` (empty: a world with nothing in it),
/// one step per frame; negative when the scene does not load.
double TimeSteps(const std::string& scene) {
    World world;
    ProjectSettings::ApplyTo(world);
    Random::Seed(1);
    Screen::SetSize(1280, 720);
    Input::SetScreenSize(1280, 720);
    SceneBuilder::InstallSceneLoader(world);
    if (!scene.empty() && !world.LoadSceneNow(scene)) return -1;
    const float delta = world.clock().fixedDeltaTime;
    // The benchmark measures real time; the game inside it still sees only fixed deltas.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i) {
        Input::BeginFrame(1280, 720);
        world.RunFrame(delta);
        world.EndOfFrame();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int SandboxSteps(std::ostream& out, std::ostream& err) {
    std::string error;
    if (!ProjectSettings::Load("settings/project.json", error)) {
        err << "tovek: cannot read the project settings: " << error << "\n";
        return 1;
    }
    Audio::SetOutputEnabled(false);
    LogCapture quiet;  // the scenes' own messages are not the benchmark's output
    const double empty = TimeSteps("");
    const double sandbox = TimeSteps("Sandbox");
    if (sandbox < 0) {
        err << "tovek: the Sandbox scene did not load\n";
        return 1;
    }
    char line[160];
    std::snprintf(line, sizeof line, "%-8s %6d steps %9.4f s %12.0f steps/s\n", "empty", kSteps, empty,
                  kSteps / empty);
    out << line;
    std::snprintf(line, sizeof line, "%-8s %6d steps %9.4f s %12.0f steps/s  (%.1f x the empty loop's time)\n",
                  "Sandbox", kSteps, sandbox, kSteps / sandbox, sandbox / empty);
    out << line;
    return 0;
}

}  // namespace

const std::vector<std::string>& BenchmarkNames() {
    static const std::vector<std::string> names = {"sandbox-steps"};
    return names;
}

int RunBenchmark(const std::string& name, std::ostream& out, std::ostream& err) {
    if (name == "sandbox-steps") return SandboxSteps(out, err);
    err << "tovek: unknown benchmark \"" << name << "\"\n";
    return 2;
}

}  // namespace tovek::app
