// The game's per-step cost: the Sandbox with its two fighters, stepped as the frame loop does.
#include <benchmark/benchmark.h>

#include "engine/core/log.h"
#include "engine/io/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "game/fighter/player.h"

namespace {

using namespace tovek;

/// Loads the Sandbox into `world`; false (and the benchmark skipped) when it cannot.
bool LoadSandbox(World& world, benchmark::State& state) {
    ProjectSettings::ApplyTo(world);
    SceneBuilder::InstallSceneLoader(world);
    if (world.LoadSceneNow("Sandbox")) return true;
    state.SkipWithError("cannot load the Sandbox");
    return false;
}

void BM_SandboxPhysicsStep(benchmark::State& state) {
    LogCapture quiet;
    World world;
    if (!LoadSandbox(world, state)) return;
    for (int i = 0; i < 10; ++i) world.RunFrame(0.02f), world.EndOfFrame();
    for (auto _ : state) world.FixedStep();
    state.SetLabel("2 fighters, stage, blast zone");
}
BENCHMARK(BM_SandboxPhysicsStep);

void BM_SandboxFrame(benchmark::State& state) {
    LogCapture quiet;
    World world;
    if (!LoadSandbox(world, state)) return;
    for (auto _ : state) {
        world.RunFrame(0.02f);
        world.EndOfFrame();
    }
    state.SetLabel("one step, hooks, animation, no drawing");
}
BENCHMARK(BM_SandboxFrame);

}  // namespace
