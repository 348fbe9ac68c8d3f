#include "app/game_tools.h"

#include <iostream>
#include "app/cpu_script.h"
#include "app/touch_script.h"
#include "app/trace_writer.h"
#include "engine/core/quote.h"
#include "engine/input/input.h"

#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/core/log.h"
#include "engine/io/assets.h"
#include "engine/render/camera.h"
#include "engine/scene/world.h"
#include "engine/ui/canvas.h"
#include "game/agents/tovek_academy.h"
#include "game/common/game_prefs.h"
#include "game/fighter/player.h"
#include "game/match/ai_game_controller.h"
#include "game/match/arena_rules.h"
#include "game/match/cpu_policy.h"
#include "game/match/initial_spawner.h"
#include "game/match/set_record.h"

namespace tovek::app {

namespace {

/// --mode, --cpu-level and --score set the first preferences object of a match scene started directly.
bool ApplyPrefs(const Options& o, World& world) {
    if (o.mode.empty() && o.cpuLevel < 0 && o.scoreWon < 0) return true;
    game::GamePrefs* prefs = game::GamePrefs::gamePrefs();
    if (!prefs) {
        Log::Error("--mode, --cpu-level and --score need a scene with GamePrefs; " + QuoteText(world.activeScene()) +
                   " has none");
        return false;
    }
    if (!o.mode.empty()) {
        prefs->maxActChar = o.mode == "singles" ? 1 : 2;
        prefs->isTraining = o.mode == "training";
        if (prefs->isTraining) prefs->iCpuLevel = 1;
    }
    if (o.cpuLevel > 0 && prefs->isTraining) {
        Log::Warning("--cpu-level " + std::to_string(o.cpuLevel) + " is ignored: training always plays CPU level 1");
        prefs->iCpuLevel = 1;
    } else if (o.cpuLevel > 0) {
        prefs->iCpuLevel = o.cpuLevel;
    }
    if (o.scoreWon >= 0) {
        prefs->numGamesPlayerWon = o.scoreWon;
        prefs->numGamesAIWon = o.scoreLost;
    }
    // The academy published the scene's own preferences when it was created; the CPU's trees must
    // read the level and mode given here.
    if (auto* academy = world.FindComponent<game::TovekAcademy>()) academy->InitializeAcademy();
    return true;
}

/// The centre of a UI element on the screen, for touch-script presses.
std::optional<Vec2> LocateUi(World& world, std::string path, std::string& why) {
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    Object* o = world.FindByPath(path, true);
    if (!o) {
        why = "press: no object at path " + QuoteText(path) + " in scene " + QuoteText(world.activeScene());
        return std::nullopt;
    }
    if (!UiLayout::CanvasOf(*o)) {
        why = "press: object " + QuoteText(path) + " is not a UI element (it is under no canvas)";
        return std::nullopt;
    }
    const Rect r = UiLayout::ScreenRect(*o);
    return Vec2{r.x + r.width * 0.5f, r.y + r.height * 0.5f};
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares the types
// its unique_ptr members own, and deleting them needs the full definitions.
GameTools::GameTools() = default;
GameTools::~GameTools() = default;

void GameTools::PrepareSideGlobals(World& world, const Options& o) {
    bt::GlobalVariables& shared = world.GetModule<bt::BehaviorTreeManager>().globals();
    auto* academy = world.FindComponent<game::TovekAcademy>();
    for (int port = 0; port < 2; ++port) {
        sideGlobals_[port].reset();
        if (!o.cpuSideLevel[port]) continue;
        if (!academy) {
            Log::Warning("--cpu-side-level: the scene has no TovekAcademy; every side plays the scene's level");
            return;
        }
        // The scene's globals (stage points, match settings) with this side's strength settings.
        auto scope = std::make_unique<bt::GlobalVariables>();
        for (const std::string& name : shared.names())
            if (const bt::VarSlot* from = shared.Find(name))
                if (bt::VarSlot* to = scope->Declare(name, from->type)) to->Assign(*from);
        const game::GamePrefs* prefs = game::GamePrefs::gamePrefs();
        academy->PublishGlobals(*scope, o.cpuSideLevel[port], prefs && prefs->isTraining,
                                prefs ? prefs->maxActChar : 1);
        sideGlobals_[port] = std::move(scope);
    }
}

void GameTools::ApplyCpuScript(World& world, int64_t step) {
    cpuScriptStep_ = step;
    std::string scriptError;
    if (cpuScript_->Apply(world, step, scriptError)) return;
    std::cerr << "tovek: CPU script " << scriptError << "\n";
    failed_ = true;
    if (cpuScript_->refused()) failStatus_ = 2;
    world.Quit();
}

bool GameTools::Install(Application& app, std::string& error) {
    const Options& o = app.options();
    app.afterFirstLoad.push_back([&o](World& w) { return ApplyPrefs(o, w); });
    // The summary of --reload-on-game-end counts this run's games only. (The game's settings are
    // given by the application's set-up, before the first scene wakes.)
    game::AIGameController::numGamesEnded() = 0;
    if (o.humanPort >= 0) Log::Info("The human plays on port " + std::to_string(o.humanPort) + " (--human-port)");
    if (!o.touchScript.empty()) {
        script_ = std::make_unique<TouchScript>();
        if (!script_->Load(o.touchScript, error)) return false;
        scriptSamples_.reserve(16);
    }
    if (!o.cpuScript.empty()) {
        cpuScript_ = std::make_unique<CpuScript>();
        if (!cpuScript_->Load(o.cpuScript, error)) return false;
    }
    if (!o.cpuTree.empty()) {
        std::string assetError;
        if (!Assets::LoadJson(o.cpuTree, assetError)) {
            error = "--cpu-tree: " + assetError;
            return false;
        }
    }
    if (cpuScript_ || !o.cpuTree.empty() || o.cpuSideLevel[0] || o.cpuSideLevel[1]) {
        // In the relay's slot of each step, before the trees tick: what a tree would do there.
        app.world().GetModule<bt::BehaviorTreeManager>().beforeStepTick.push_back([this, &app](int64_t step) {
            World& world = app.world();
            const Options& opts = app.options();
            if (world.sceneLoadCount() != cpuTreeLoad_) {
                cpuTreeLoad_ = world.sceneLoadCount();
                PrepareSideGlobals(world, opts);
                for (bt::BehaviorTree* tree : world.FindComponents<bt::BehaviorTree>(true)) {
                    const auto* pc = tree->object().GetComponent<game::Player>();
                    if (!tree->enabled()) continue;
                    const int port = pc ? pc->iPlayerPort : -1;
                    const bool ownLevel = (port == 0 || port == 1) && sideGlobals_[port];
                    const bool swap = !opts.cpuTree.empty() && (opts.cpuTreePort < 0 || port == opts.cpuTreePort);
                    if (!ownLevel && !swap) continue;
                    if (ownLevel) tree->UseGlobals(sideGlobals_[port].get());
                    // A tree that does not load would leave its fighter idle in a run that seems to go on.
                    if (!tree->SetAsset(swap ? opts.cpuTree : tree->asset))
                        world.FailSceneLoad("the behaviour tree " + QuoteText(tree->asset) + " of " +
                                            ShortName(tree->object().name()) + " could not be loaded");
                }
            }
            if (cpuScript_) ApplyCpuScript(world, step);
        });
    }
    if (cpuScript_) {
        // A scene without a tree relay never reaches that slot: its actions are issued at the end of
        // the step instead, which the executers feed from the next step all the same.
        app.world().onStepEnd.push_back([this](World& w) {
            if (!failed_ && cpuScriptStep_ != w.clock().StepCount()) ApplyCpuScript(w, w.clock().StepCount());
        });
    }
    {
        // After the academy's first pass of each scene, whose reset would otherwise move the
        // policy's fighters off their spawn points.
        app.world().GetModule<bt::BehaviorTreeManager>().beforeStepTick.push_back([this, &app](int64_t) {
            World& world = app.world();
            if (world.sceneLoadCount() == cpuPolicyLoad_) return;
            if (cpuPolicyWait_ != world.sceneLoadCount()) {
                cpuPolicyWait_ = world.sceneLoadCount();
                return;
            }
            cpuPolicyLoad_ = world.sceneLoadCount();
            const Options& opts = app.options();
            // The menu's learned fighter, unless the command line names the policies.
            const bool named =
                !opts.cpuPolicy.empty() || !opts.cpuPolicyOnPort[0].empty() || !opts.cpuPolicyOnPort[1].empty();
            const game::GamePrefs* prefs = game::GamePrefs::gamePrefs();
            const std::string chosen = !named && prefs ? prefs->cpuPolicy : std::string();
            // The seats named by port first, so that a policy without one takes a side still free.
            for (int port : {0, 1, -1}) {
                const std::string& file = port < 0 ? (named ? opts.cpuPolicy : chosen) : opts.cpuPolicyOnPort[port];
                if (file.empty()) continue;
                std::string policyError;
                if (!game::CpuPolicy::Apply(world, file, port, policyError))
                    Log::Warning("--cpu-policy: " + policyError + "; the CPU plays with its trees");
            }
        });
    }
    if (o.endAfterSet)
        app.world().onStepEnd.push_back([](World& w) {
            if (game::SetRecord::current().decided()) w.Quit();
        });
    if (!o.recordTouches.empty()) {
        recorder_ = std::make_unique<TouchRecorder>();
        if (!recorder_->Open(o.recordTouches, error)) return false;
    }
    if (!o.trace.empty()) {
        trace_ = std::make_unique<TraceWriter>();
        if (!trace_->Open(o.trace, error)) return false;
        // A failed write stops the run at once: going on would only lose more of the trace.
        app.world().onStepEnd.push_back([this](World& w) {
            if (!trace_->WriteStep(w)) w.Quit();
        });
        app.atFinish.push_back([this](std::string& e) { return trace_->Close(e); });
    }
    if (recorder_)
        app.onRestartKey.push_back([this, &app](int64_t frame) {
            if (!recorder_->WriteRestart(frame)) app.world().Quit();
        });
    if (recorder_) app.atFinish.push_back([this](std::string& e) { return recorder_->Close(e); });
    if (script_ || recorder_) {
        app.beforeFrame.push_back([this, &app](int64_t frame) {
            // The device's touches of this frame are recorded before the script adds its own.
            if (recorder_ && !recorder_->Write(frame, Input::touches())) app.world().Quit();
            if (!script_) return;
            // A restart replays as it was played: the scene reloads at the end of this frame.
            if (script_->RestartsAt(frame)) app.world().ReloadScene();
            std::vector<TouchSample>& samples = scriptSamples_;
            samples.clear();
            auto worldToScreen = [](Vec2 w) {
                Camera* cam = Camera::main();
                if (!cam) return w;
                Vec3 s = cam->WorldToScreenPoint(Vec3{w.x, w.y, 0.f});
                return Vec2{s.x, s.y};
            };
            World& world = app.world();
            auto objectToScreen = [&world, &worldToScreen](const std::string& name,
                                                           Vec2 offset) -> std::optional<Vec2> {
                const Object* o = world.Find(name);
                if (!o || !o->ActiveInHierarchy()) return std::nullopt;
                const Vec3 p = o->position();
                return worldToScreen(Vec2{p.x + offset.x, p.y + offset.y});
            };
            std::string error;
            auto locate = [&world](const std::string& path, std::string& why) { return LocateUi(world, path, why); };
            if (!script_->Feed(frame, worldToScreen, objectToScreen, locate, samples, error)) {
                std::cerr << "tovek: touch script " << error << "\n";
                if (error_.empty()) error_ = error;
                failed_ = true;
                world.Quit();
            }
            for (const TouchSample& s : samples) Input::InjectSample(s);
        });
    }
    return true;
}

}  // namespace tovek::app
