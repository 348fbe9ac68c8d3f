#include "app/application.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>
#include <vector>

#include "agents/agent_run_settings.h"
#include "agents/policy_network.h"
#include "agents/trainer_connection.h"
#include "engine/audio/audio_source.h"
#include "engine/core/frame_profile.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/input/input.h"
#include "engine/io/assets.h"
#include "engine/io/data_dir.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/window.h"
#include "engine/render/png.h"
#include "engine/render/render_system.h"
#include "engine/render/screen.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "game/common/game_settings.h"
#include "game/hud/effects_switch.h"
#include "game/match/analytics_service.h"

namespace tovek::app {

namespace {
constexpr const char* kWindowTitle = "Tovek";

volatile std::sig_atomic_t interruption = 0;

extern "C" void OnInterrupt(int signal) {
    interruption = signal;
}

/// SIGINT and SIGTERM end the run after its step, with its files closed and its closing lines. The
/// handler goes back to the default once used, so a second signal still ends a run that is stuck
/// (a trainer that never answers).
void CatchInterruptions() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
}  // namespace

int Application::Interruption() {
    return interruption;
}

void Application::StopOnSignal() {
    if (interruption && !world_.QuitRequested()) world_.Quit();
}

Application::Application(Options options) : options_(std::move(options)) {
    // Set before anything is said: the tools joining the run log as they are installed.
    LogLevel level = LogLevel::Info;
    Log::ParseLevel(options_.logLevel, level);
    Log::SetLevel(level);
}
Application::~Application() {
    // The trainer's connection lives as long as the application.
    game::TrainerConnection::CloseShared();
}

std::string Application::NoDisplayMessage(const std::string& sdlReason) {
    return "tovek: no display available (SDL: " + sdlReason + "); run with --headless to play without a window";
}

bool Application::Setup() {
    // A failed start always says why on stderr, even when the log is switched off.
    startErrors_ = std::make_unique<LogCapture>();
    startErrors_->silence = false;
    startErrors_->level = LogLevel::Error;
    if (SetupScene()) return true;
    SayStartErrors();
    return false;
}

void Application::SayStartErrors() {
    if (startErrors_ && Log::Level() == LogLevel::Off)
        for (const LogMessage& m : startErrors_->Messages())
            if (m.level == LogLevel::Error) std::cerr << "tovek: " << m.text << "\n";
    startErrors_.reset();
}

void Application::EndStart() {
    if (startErrors_ && world_.failedSceneLoad().empty()) startErrors_.reset();
}

bool Application::SetupScene() {
    LogLevel level = LogLevel::Info;
    Log::ParseLevel(options_.logLevel, level);
    Log::SetLevel(level);
    if (!options_.dataDir.empty()) DataDir::Set(options_.dataDir);
    std::string error;
    if (!ProjectSettings::Load("settings/project.json", error)) {
        Log::Error("Cannot read the project settings: " + error);
        return false;
    }
    ProjectSettings::ApplyTo(world_);
    // Game time comes in whole physics steps; summing float steps would drift past any tolerance
    // over a long run (--seconds 100 ran 5001 steps), so the limits count steps.
    const double step = world_.clock().fixedDeltaTime;
    if (options_.seconds >= 0) stopStep_ = std::llround(options_.seconds / step);
    if (options_.screenshotAt >= 0) screenshotStep_ = std::llround(options_.screenshotAt / step);
    Random::Seed(options_.seed);
    // Before the first scene wakes: its objects read the game's settings as they are made.
    game::GameSettings::Current() = GameSettingsOf(options_);
    game::AgentRunSettings& agents = game::AgentRunSettings::Current();
    game::TrainerLink* link = agents.link;  // a host's trainer in this process outlives the reset
    agents = game::AgentRunSettings{};
    agents.link = link;
    agents.commandLine = options_.args;
    if (options_.frameSkip >= 0) agents.frameSkip = options_.frameSkip;
    agents.trainerTimeout = options_.trainerTimeout;
    agents.headless = options_.headless;
    agents.sizeGiven = options_.sizeGiven;
    agents.width = options_.width;
    agents.height = options_.height;
    agents.cpuPolicy = options_.cpuPolicy;
    agents.reactionDelaySteps = static_cast<int>(std::lround(options_.reactionDelayMs / 1000.0 / step));
    for (const std::string* file : {&options_.cpuPolicy, &options_.cpuPolicyOnPort[0], &options_.cpuPolicyOnPort[1]}) {
        if (file->empty()) continue;
        // Read once here so that a policy that cannot play stops the run before any scene starts.
        game::PolicyNetwork policy;
        if (!policy.LoadFile(*file, error)) {
            Log::Error("--cpu-policy: " + error);
            return false;
        }
    }
    // Cameras and UI lay out against the screen before the first scene wakes.
    Screen::SetSize(options_.width, options_.height);
    Input::SetScreenSize(Screen::width(), Screen::height());
    world_.GetModule<RenderSystem>().showColliders = options_.showHitboxes;
    // Nothing is drawn headless but a screenshot (and the camera observations, which their brains
    // ask for): the environments and the evaluation run without the looks' work.
    world_.SetPresented(!options_.headless || !options_.screenshot.empty());
    SceneBuilder::InstallSceneLoader(world_);
    game::AnalyticsService::InstallDefault(!options_.noAnalytics);
    std::string scene = options_.scene;
    if (scene.empty()) scene = SceneOfMode(options_.mode);
    if (scene.empty()) {
        scene = SceneBuilder::StartScene();
        if (scene.empty()) return false;
    }
    if (!world_.LoadSceneNow(scene)) return false;
    for (auto& fn : afterFirstLoad)
        if (!fn(world_)) return false;
    return true;
}

bool Application::ShouldStop() const {
    if (world_.QuitRequested()) return true;
    if (options_.frames >= 0 && world_.clock().FrameCount() >= options_.frames) return true;
    if (stopStep_ >= 0 && world_.clock().StepCount() >= stopStep_) return true;
    return false;
}

bool Application::StopsAfterThisFrame() const {
    if (world_.QuitRequested()) return true;
    if (options_.frames >= 0 && world_.clock().FrameCount() + 1 >= options_.frames) return true;
    if (stopStep_ >= 0 && world_.clock().StepCount() >= stopStep_) return true;
    return false;
}

int Application::Run() {
    // The window's library would turn the signals into a quit event, which reads as the window closed.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    CatchInterruptions();
    world_.onStepEnd.push_back([this](World&) { StopOnSignal(); });
    if (options_.headless) {
        // Headless runs (tests, CI, training) never open a sound device: they run silent.
        if (!StartHeadless()) return 1;
        return RunHeadless();
    }
    // Ask for the display first: without one there is nothing to play on, and loading the scene
    // would only delay the message.
    std::string reason;
    if (!Window::InitVideo(reason)) {
        std::cerr << NoDisplayMessage(reason) << "\n";
        return 1;
    }
    int status = 1;
    if (Setup()) status = RunWindowed();
    Window::QuitVideo();
    return status;
}

bool Application::WriteScreenshot() {
    screenshotTaken_ = true;
    std::vector<uint8_t> rgba;
    const int w = Screen::width(), h = Screen::height();
    std::string error;
    bool drawn;
    if (window_) {
        drawn = window_->ReadPixels(rgba, error);
        if (!drawn) error = options_.screenshot + ": " + error;
    } else {
        drawn = RenderScreenToPixels(world_, w, h, rgba);
        if (!drawn) error = options_.screenshot + ": the screen could not be rendered";
    }
    if (drawn && WritePng(options_.screenshot, w, h, rgba, error)) {
        Log::Info("Screenshot written to " + options_.screenshot + " (" + std::to_string(w) + " x " +
                  std::to_string(h) + ", game time " + std::to_string(world_.clock().NowPrecise()) + " s)");
        return true;
    }
    std::cerr << "tovek: cannot write the screenshot: " << error << "\n";
    screenshotFailed_ = true;
    return false;
}

bool Application::MaybeScreenshot(bool endOfRun) {
    if (options_.screenshot.empty() || screenshotTaken_) return true;
    bool due;
    if (options_.screenshotAt >= 0)
        due = !endOfRun && world_.clock().StepCount() >= screenshotStep_;
    else
        due = endOfRun;
    return due ? WriteScreenshot() : true;
}

int Application::Finish(int status) {
    world_.NotifyQuit();
    // A part of the game that quit the run with a status (the learning agents' errors) has its say.
    if (status == 0) status = world_.ExitStatus();
    for (auto& fn : atFinish) {
        std::string error;
        if (!fn(error)) {
            std::cerr << "tovek: " << error << "\n";
            status = 1;
        }
    }
    atFinish.clear();
    if (!world_.failedSceneLoad().empty()) {
        SayStartErrors();
        // Said on stderr even with the log off: the run stops here instead of playing a broken world.
        std::cerr << "tovek: scene \"" << world_.failedSceneLoad()
                  << "\" could not be loaded (the errors above say why); the run stops\n";
        return 1;
    }
    if (screenshotFailed_) return 1;
    if (interruption) return status == 0 ? 128 + interruption : status;
    if (!options_.screenshot.empty() && !screenshotTaken_) {
        std::cerr << "tovek: no screenshot written: the run ended at " << world_.clock().NowPrecise()
                  << " s of game time, before --screenshot-at " << options_.screenshotAt << "\n";
        return 1;
    }
    return status;
}

int Application::RunHeadless() {
    while (AdvanceHeadless()) {
    }
    return FinishHeadless();
}

bool Application::StartHeadless() {
    Audio::SetOutputEnabled(false);
    return Setup();
}

bool Application::AdvanceHeadless() {
    const float frameDelta = 1.f / static_cast<float>(options_.fps);
    for (;;) {
        if (framePending_) {
            if (!world_.ContinueFrame()) return true;
        } else {
            if (ShouldStop()) return false;
            int64_t frame = world_.clock().FrameCount();
            Input::BeginFrame(Screen::width(), Screen::height());
            for (auto& fn : beforeFrame) fn(frame);
            // A frame of several steps would run past --seconds: the last one is cut to the steps left.
            float delta = frameDelta;
            if (stopStep_ >= 0) {
                const int64_t left = stopStep_ - world_.clock().StepCount();
                delta = std::min(delta, static_cast<float>(left) * world_.clock().fixedDeltaTime);
            }
            framePending_ = true;
            world_.RunFrame(delta);
            if (world_.framePaused()) return true;
        }
        framePending_ = false;
        const int64_t frame = world_.clock().FrameCount();
        for (auto& fn : afterFrame) fn(frame);
        StopOnSignal();
        EndStart();
        // The end-of-run picture is the last frame as drawn, before its destructions.
        if (!MaybeScreenshot(false)) return false;
        if (StopsAfterThisFrame() && !MaybeScreenshot(true)) return false;
        world_.EndOfFrame();
    }
}

int Application::FinishHeadless() {
    // A run with no frames at all still pictures the loaded scene.
    if (!options_.screenshot.empty() && !screenshotTaken_ && options_.screenshotAt < 0) WriteScreenshot();
    return Finish(0);
}

int Application::RunWindowed() {
    Window window;
    window.preferGpu = options_.gpu;
    std::string error;
    if (!window.Open(kWindowTitle, Screen::width(), Screen::height(), error)) {
        std::cerr << "tovek: " << error << "\n";
        return 1;
    }
    auto syncScreen = [&] {
        Screen::SetSize(window.width(), window.height());
        Input::SetScreenSize(window.width(), window.height());
    };
    syncScreen();
    window_ = &window;
    RenderSystem& render = world_.GetModule<RenderSystem>();
    double target = 1.0 / static_cast<double>(options_.fps);
    const double ticks = static_cast<double>(SDL_GetPerformanceFrequency());
    // The app layer may read the wall clock: it measures real frame time and paces the loop. The
    // game sees only the resulting deltas.
    uint64_t last = SDL_GetPerformanceCounter();
    FrameProfile::Enable(options_.frameProfile);
    int64_t profiledFrames = 0;
    const bool replayable = !options_.recordTouches.empty() || !options_.touchScript.empty();
    while (!ShouldStop()) {
        FrameEvents events = EventPump::Poll([](const SDL_Event& e) { Input::HandleEvent(e); });
        if (events.quit) {
            world_.Quit();
            break;
        }
        if (events.resized && window.RefreshSize()) syncScreen();
        if (events.exposed) window.ShowWholeNextFrame();
        if (events.toggleColliders) render.showColliders = !render.showColliders;
        if (events.reloadScene) {
            world_.ReloadScene();
            for (auto& fn : onRestartKey) fn(world_.clock().FrameCount());
        }

        const uint64_t now = SDL_GetPerformanceCounter();
        // A recorded or scripted session advances exactly 1/fps of game time per frame, so that a
        // headless replay at the same --fps and --seed repeats it step for step.
        const float delta =
            replayable ? static_cast<float>(target) : static_cast<float>(static_cast<double>(now - last) / ticks);
        last = now;

        int64_t frame = world_.clock().FrameCount();
        // The first second pays for loading and first-time caches: the profile starts after it.
        if (options_.frameProfile && profiledFrames++ == options_.fps) FrameProfile::Reset();
        Input::BeginFrame(window.width(), window.height());
        {
            FrameProfile::Scope step(FramePhase::Step);
            for (auto& fn : beforeFrame) fn(frame);
            world_.RunFrame(delta);
            for (auto& fn : afterFrame) fn(frame);
            StopOnSignal();
            EndStart();
        }
        // The learning agents' screen configuration sets the screen size; the window follows it.
        if ((Screen::width() != window.width() || Screen::height() != window.height()) &&
            window.Resize(Screen::width(), Screen::height()))
            syncScreen();

        render.Render(window.canvas());
        if (!MaybeScreenshot(false)) break;
        if (StopsAfterThisFrame() && !MaybeScreenshot(true)) break;
        window.Present();
        world_.EndOfFrame();
        FrameProfile::EndFrame();

        // The learning agents' screen configuration may ask for another frame rate.
        if (Screen::targetFrameRate() > 0) target = 1.0 / static_cast<double>(Screen::targetFrameRate());
        if (!window.vsync()) {
            const double spent = static_cast<double>(SDL_GetPerformanceCounter() - last) / ticks;
            if (spent < target) SDL_Delay(static_cast<uint32_t>((target - spent) * 1000.0));
        }
    }
    // Quit by the player: the window still holds the last frame.
    window_ = nullptr;
    if (options_.frameProfile) {
        std::cout << FrameProfile::Report() << std::flush;
        FrameProfile::Enable(false);
    }
    if (!options_.screenshot.empty() && !screenshotTaken_ && options_.screenshotAt < 0) WriteScreenshot();
    return Finish(0);
}

}  // namespace tovek::app
