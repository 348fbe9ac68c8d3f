#include "app/application.h"

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/core/random.h"
#include "engine/io/assets.h"
#include "engine/io/project_settings.h"
#include "engine/scene/scene_builder.h"

namespace tovek::app {

Application::Application(Options options) : options_(std::move(options)) {}
Application::~Application() = default;

bool Application::Setup() {
    LogLevel level = LogLevel::Info;
    Log::ParseLevel(options_.logLevel, level);
    Log::SetLevel(level);
    if (!options_.dataDir.empty()) Assets::SetRoot(options_.dataDir);
    std::string error;
    if (!ProjectSettings::Load("settings/project.json", error)) {
        Log::Error("Cannot read the project settings: " + error);
        return false;
    }
    ProjectSettings::ApplyTo(world_);
    Random::Seed(options_.seed);
    SceneBuilder::InstallSceneLoader(world_);
    std::string scene = options_.scene;
    if (scene.empty()) {
        auto names = SceneBuilder::SceneNames();
        if (names.empty()) {
            Log::Error("The scene list is empty or unreadable (scenes/scenes.json)");
            return false;
        }
        scene = names.front();
    }
    return world_.LoadSceneNow(scene);
}

bool Application::ShouldStop() const {
    if (world_.QuitRequested()) return true;
    if (options_.frames >= 0 && world_.clock().FrameCount() >= options_.frames) return true;
    if (options_.seconds >= 0 && world_.clock().NowPrecise() + 1e-9 >= options_.seconds) return true;
    return false;
}

int Application::Run() {
    if (!Setup()) return 1;
    const float frameDelta = 1.f / static_cast<float>(options_.fps);
    while (!ShouldStop()) {
        int64_t frame = world_.clock().FrameCount();
        Input::BeginFrame();
        for (auto& fn : beforeFrame) fn(frame);
        world_.RunFrame(frameDelta);
        for (auto& fn : afterFrame) fn(frame);
        world_.EndOfFrame();
    }
    world_.NotifyQuit();
    return 0;
}

}  // namespace tovek::app
