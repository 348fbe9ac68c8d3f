// The game's per-step cost: the Sandbox with its two fighters, stepped as the frame loop does.
#include <benchmark/benchmark.h>

#include "engine/core/log.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "game/characters/arrow_controller.h"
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

/// One arrow's flight move (the cast against the stage and the body move), in open air above the
/// SandboxKross stage; the arrow is put back after each move so it never lands.
void BM_ArrowMovement(benchmark::State& state) {
    LogCapture quiet;
    World world;
    ProjectSettings::ApplyTo(world);
    SceneBuilder::InstallSceneLoader(world);
    if (!world.LoadSceneNow("SandboxKross")) return state.SkipWithError("cannot load SandboxKross");
    Object* arrow = SceneBuilder::Instantiate(world, "arrow", {0.f, 4.f, 0.f}, 0.f);
    auto* flight = arrow ? arrow->GetComponent<game::ArrowController>() : nullptr;
    if (!flight || !flight->rb2d) return state.SkipWithError("the arrow template has no flight");
    world.RunFrame(0.02f), world.EndOfFrame();
    const Vec2 start = flight->rb2d->position();
    for (auto _ : state) {
        flight->Movement({0.3f, -0.05f});
        flight->rb2d->SetPosition(start);
    }
    state.SetLabel("cast into a 4-hit buffer, stage, blast zone, two fighters");
}
BENCHMARK(BM_ArrowMovement);

}  // namespace
