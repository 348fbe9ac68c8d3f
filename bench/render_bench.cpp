// The cost of pictures: the render test scene drawn offscreen at the default screen size (what a
// screenshot or a windowed frame pays in the software renderer), and an agent camera's small
// observation with its read-back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/png.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "engine/render/screen.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"
#include "game/common/game_prefs.h"
#include "game/fighter/player.h"
#if __has_include("game/hud/screen_cues.h")
#include "game/hud/screen_cues.h"
// Defined when the cues header exists, so KeepLayer can switch the cues off where they are present
// and still compiles where they are not.
#define TOVEK_BENCH_HAS_CUES 1
#endif

#include <SDL2/SDL.h>

namespace {

using namespace tovek;

// The settings must be loaded before they are applied and before the scene is built. False covers
// both failures, and callers report either one as a scene that did not load; the settings' own
// error goes to stderr.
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
    // The screen size is shared state, so it is set here to match the target instead of relying on
    // what an earlier benchmark left.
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
    // Kept outside the loop so that its storage can be reused from one observation to the next.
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
    // The picture is rendered once, before the loop, so that encoding alone is timed.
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

// The observation as the agents send it: 84 x 84, RGB.
void BM_ObservationPng84x84(benchmark::State& state) {
    World world;
    if (!LoadRenderScene(world) || !Camera::main()) {
        state.SkipWithError("RenderTest scene did not load");
        return;
    }
    std::vector<uint8_t> rgba, png;
    std::string error;
    // One observation is taken ahead of the loop, which then encodes the same pixels again and
    // again.
    RenderCameraToPixels(*Camera::main(), 84, 84, rgba);
    for (auto _ : state) {
        if (!EncodePngRgb(84, 84, rgba, png, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(png.data());
    }
    state.SetLabel(std::to_string(png.size()) + " bytes");
}
BENCHMARK(BM_ObservationPng84x84)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

using namespace tovek;

// What each layer of a game picture costs: the whole picture, then each layer alone over the
// cleared screen (the camera's own background fill is always drawn).
enum Layer { kAll, kBackdrop, kStage, kFighters, kInterface, kNothing };

const char* LayerName(int layer) {
    switch (layer) {
        case kAll:
            return "all layers";
        case kBackdrop:
            return "background alone";
        case kStage:
            return "stage alone";
        case kFighters:
            return "fighters alone";
        case kInterface:
            return "HUD and texts alone";
        default:
            return "cleared screen";
    }
}

// The type name decides first, whatever the sorting order; among the others, -21 is backdrop and
// -20 is stage. The interface is not a result, because canvases and cues are handled apart in
// KeepLayer.
int LayerOf(const Renderer2D& r) {
    const std::string& type = r.GetType().name;
    if (type == "FigureRenderer" || type == "FighterShadows" || type == "FighterMarkers" || type == "HitEffects")
        return kFighters;
    return r.sortingOrder < -20 ? kBackdrop : kStage;
}

// Switches off what does not belong to the layer and does not switch it back on, so the world
// serves one layer per run. For kInterface and kNothing no renderer matches, so all those with a
// sorting order below 1000 go off. Orders from 1000 up stay on in each case.
void KeepLayer(World& world, int layer) {
    if (layer == kAll) return;
    for (Renderer2D* r : world.FindComponents<Renderer2D>())
        if (LayerOf(*r) != layer && r->sortingOrder < 1000) r->SetEnabled(false);
    if (layer != kInterface) {
        for (Canvas* c : world.FindComponents<Canvas>()) c->SetEnabled(false);
#ifdef TOVEK_BENCH_HAS_CUES
        for (game::ScreenCues* c : world.FindComponents<game::ScreenCues>()) c->SetEnabled(false);
#endif
    }
}

// Four more fighters join the Sandbox's two, and hits land on half of them.
void MakeBusy(World& world) {
    // Three a side take part.
    for (game::GamePrefs* prefs : world.FindComponents<game::GamePrefs>()) prefs->maxActChar = 3;
    struct Extra {
        const char* templ;
        float x, y;
        int port;
    };
    // Two join port 0 and two port 1. The fighter at y = 9 is the one above the picture.
    const Extra extras[] = {
        {"ken", -3.f, 0.01f, 0}, {"jony", 2.2f, 1.6f, 1}, {"ken", 3.4f, 0.01f, 1}, {"jony", -1.f, 9.f, 0}};
    // Port 1 is turned by 180 degrees and is not local. The fields are set before the warm-up
    // frames run; a template that gives no object is passed over.
    for (const Extra& e : extras) {
        Object* o = SceneBuilder::Instantiate(world, e.templ, Vec3{e.x, e.y, 0.f}, e.port == 1 ? 180.f : 0.f);
        if (!o) continue;
        if (auto* pc = o->GetComponent<game::Player>()) {
            pc->iPlayerPort = e.port;
            pc->isFindingHolderByPlayerPort = true;
            pc->isLocalPlayer = e.port == 0;
        }
    }
}

// i has already been raised when the damage is computed, so the first, third and fifth fighters
// get 6, 18 and 30, and those between get nothing.
void LandHits(World& world) {
    int i = 0;
    for (game::Player* pc : world.FindComponents<game::Player>())
        if (i++ % 2 == 0) pc->cumulativeDamage += 6.f * static_cast<float>(i);
}

// The order matters: extra fighters join before the warm-up so that they settle, hits land after
// it so that their effects are fresh, and layers go off last so that no later frame runs on a
// partial scene. The timed loop runs no frames; it redraws one frozen moment.
void RenderGameScene(benchmark::State& state, const char* scene, int warmFrames, bool busy) {
    LogCapture quiet;
    World world;
    std::string error;
    if (!ProjectSettings::Load("settings/project.json", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    ProjectSettings::ApplyTo(world);
    SceneBuilder::InstallSceneLoader(world);
    if (!world.LoadSceneNow(scene)) {
        state.SkipWithError("scene did not load");
        return;
    }
    if (busy) MakeBusy(world);
    // At 0.02 s a frame, 40 frames are 0.8 s of game time and 200 are 4 s.
    for (int i = 0; i < warmFrames; ++i) world.RunFrame(0.02f), world.EndOfFrame();
    if (busy) {
        LandHits(world);
        world.RunFrame(0.02f), world.EndOfFrame();
    }
    // The benchmark's argument is a value of Layer, passed in by DenseRange or Arg at
    // registration.
    const int layer = static_cast<int>(state.range(0));
    KeepLayer(world, layer);
    Screen::SetSize(1280, 720);
    OffscreenTarget target(1280, 720);
    RenderSystem& rs = world.GetModule<RenderSystem>();
    // TOVEK_BENCH_PICTURES=DIR keeps each measured picture as DIR/<benchmark>.png, to look at.
    if (const char* dir = std::getenv("TOVEK_BENCH_PICTURES")) {
        rs.Render(target.canvas());
        std::vector<uint8_t> rgba;
        std::string err;
        // Layer 0 of the Sandbox is saved as Sandbox_0.png, and of the busy run as busy_0.png.
        // Slashes are replaced so that a name cannot point into a subfolder.
        std::string name = std::string(busy ? "busy" : scene) + "_" + std::to_string(state.range(0));
        for (char& ch : name)
            if (ch == '/') ch = '_';
        if (target.ReadPixels(rgba)) WritePng(std::string(dir) + "/" + name + ".png", 1280, 720, rgba, err);
    }
    for (auto _ : state) {
        rs.Render(target.canvas());
        // SDL may queue draw commands; the flush makes them run inside the iteration that issued
        // them, so their cost is counted there.
        SDL_RenderFlush(target.canvas().sdlRenderer());
        benchmark::ClobberMemory();
    }
    // Read after the loop, so the counts show how often the kept pictures were rebuilt over all
    // the iterations.
    const UiSystem& ui = world.GetModule<UiSystem>();
    state.SetLabel(std::string(LayerName(layer)) + ", static picture drawn " +
                   std::to_string(rs.staticPictureBuilds()) + " times, UI kept " + std::to_string(ui.uiLayerBuilds()) +
                   " times");
}

void BM_SandboxScreen1280x720(benchmark::State& state) {
    RenderGameScene(state, "Sandbox", 40, false);
}
// DenseRange includes both ends, so this makes six runs, 0 to 5. It relies on kAll being the first
// value of Layer and kNothing the last.
BENCHMARK(BM_SandboxScreen1280x720)->DenseRange(kAll, kNothing)->Unit(benchmark::kMillisecond);

// Doubles at its busiest: six fighters of both sides mid-exchange, one above the picture (its
// bubble at the edge), sparks of fresh hits, landing dust, markers, shadows, the sky and the HUD.
void BM_BusyDoublesScreen1280x720(benchmark::State& state) {
    RenderGameScene(state, "Sandbox", 200, true);
}
BENCHMARK(BM_BusyDoublesScreen1280x720)->DenseRange(kAll, kNothing)->Unit(benchmark::kMillisecond);

// The teams practice as it plays: six badges, the CPU's fighter, the human's off-screen bubble.
void BM_TeamsScreen1280x720(benchmark::State& state) {
    RenderGameScene(state, "SandboxTeams", 200, false);
}
BENCHMARK(BM_TeamsScreen1280x720)->Arg(kAll)->Unit(benchmark::kMillisecond);

// The menu over its demo match.
void BM_MenuScreen1280x720(benchmark::State& state) {
    RenderGameScene(state, "Launcher", 200, false);
}
BENCHMARK(BM_MenuScreen1280x720)->DenseRange(kAll, kNothing)->Unit(benchmark::kMillisecond);

}  // namespace
