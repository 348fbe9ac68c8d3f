// The cost of pictures: the render test scene drawn offscreen at the default screen size (what a
// screenshot or a windowed frame pays in the software renderer), and an agent camera's small
// observation with its read-back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/io/project_settings.h"
#include "engine/render/camera.h"
#include "engine/render/offscreen.h"
#include "engine/render/png.h"
#include "engine/render/render_system.h"
#include "engine/render/screen.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"

namespace {

using namespace tovek;

bool LoadRenderScene(World& world) {
    std::string error;
    if (!ProjectSettings::Load("settings/project.json", error)) {
        std::fprintf(stderr, "render_bench: cannot load project settings: %s\n", error.c_str());
        return false;
    }
    ProjectSettings::ApplyTo(world);
    SceneBuilder::InstallSceneLoader(world);
    return world.LoadSceneNow("RenderTest");
}

void BM_RenderScreen1280x720(benchmark::State& state) {
    World world;
    if (!LoadRenderScene(world)) {
        state.SkipWithError("RenderTest scene did not load");
        return;
    }
    Screen::SetSize(1280, 720);
    OffscreenTarget target(1280, 720);
    RenderSystem& rs = world.GetModule<RenderSystem>();
    for (auto _ : state) {
        rs.Render(target.canvas());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderScreen1280x720)->Unit(benchmark::kMillisecond);

void BM_CameraObservation84x84(benchmark::State& state) {
    World world;
    if (!LoadRenderScene(world) || !Camera::main()) {
        state.SkipWithError("RenderTest scene did not load");
        return;
    }
    std::vector<uint8_t> rgba;
    for (auto _ : state) {
        RenderCameraToPixels(*Camera::main(), 84, 84, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_CameraObservation84x84)->Unit(benchmark::kMicrosecond);

void BM_EncodePng1280x720(benchmark::State& state) {
    World world;
    if (!LoadRenderScene(world)) {
        state.SkipWithError("RenderTest scene did not load");
        return;
    }
    std::vector<uint8_t> rgba, png;
    std::string error;
    if (!RenderScreenToPixels(world, 1280, 720, rgba)) {
        state.SkipWithError("the screen did not render");
        return;
    }
    for (auto _ : state) {
        if (!EncodePng(1280, 720, rgba, png, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_EncodePng1280x720)->Unit(benchmark::kMillisecond);

}  // namespace
