/*
 * Runs the decision loop between agents' brains and an optional trainer. onCreate gathers the
 * brains, sets them up and, if there is a communicator, fetches the trainer's first command;
 * onFixedStep then drives RunPass, which counts steps and resets, sends states or decides. With a
 * trainer its last command chooses the path, without one the done flag does. When an answer is not
 * ready, the pass stops halfway and ContinueAfterCommand finishes it. Exceptions on these paths
 * end in Fail, which stops the loop and quits.
 */
#include "agents/academy.h"

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/pallum_agents_exception.h"
#include "agents/trainer_connection.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/input/input.h"
#include "engine/io/json_text.h"
#include "engine/render/screen.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"
#include "engine/scene/world.h"

namespace tovek::game {

namespace {

using Json = nlohmann::json;

// Changes just the values present in the JSON and leaves the others as they were. An unknown key
// throws, so a misspelt name is not silently ignored.
void ReadConfiguration(ScreenConfiguration& c, const Json& j) {
    // Both bounds are allowed: a width of 1 or 16384 passes, 0 or 16385 throws. A number written
    // as 60.0 is not an integer here and throws too.
    auto integer = [](const Json& v, const char* what, int lo, int hi) {
        if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi)
            throw std::runtime_error(std::string(what) + " must be an integer from " + std::to_string(lo) + " to " +
                                     std::to_string(hi) + ", got " + QuoteJson(v));
        return v.get<int32_t>();
    };
    if (!j.is_object()) throw std::runtime_error("a screen configuration must be an object");
    for (const auto& [key, v] : j.items()) {
        if (key == "width") {
            c.width = integer(v, "width", 1, 16384);
        } else if (key == "height") {
            c.height = integer(v, "height", 1, 16384);
        } else if (key == "qualityLevel") {
            c.qualityLevel = integer(v, "qualityLevel", 0, 100);
        } else if (key == "targetFrameRate") {
            c.targetFrameRate = integer(v, "targetFrameRate", 0, 1000);
        } else if (key == "timeScale") {
            if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1000)
                throw std::runtime_error("timeScale must be a number from 0 to 1000, got " + QuoteJson(v));
            c.timeScale = v.get<float>();
        } else {
            throw std::runtime_error("unknown screen configuration value " + QuoteText(key));
        }
    }
}

}  // namespace

TOVEK_DEFINE_COMPONENT(Academy, "Academy") {
    fields.Field("maxSteps", &Academy::maxSteps)
        .Field("frameToSkip", &Academy::frameToSkip)
        .Field("waitTime", &Academy::waitTime)
        .Custom("trainingConfiguration",
                [](Academy& a, const Json& j, LoadContext&) { ReadConfiguration(a.trainingConfiguration, j); })
        .Custom("inferenceConfiguration",
                [](Academy& a, const Json& j, LoadContext&) { ReadConfiguration(a.inferenceConfiguration, j); })
        .Custom("defaultResetParameters", [](Academy& a, const Json& j, LoadContext&) {
            if (!j.is_array()) throw std::runtime_error("expected an array of {\"key\", \"value\"} entries");
            // Cleared first, so a loaded list replaces the old one instead of adding to it.
            a.defaultResetParameters.clear();
            for (const auto& e : j) {
                if (!e.is_object() || !e.contains("key") || !e["key"].is_string() || !e.contains("value") ||
                    !e["value"].is_number())
                    throw std::runtime_error(
                        "each reset parameter needs a string \"key\" and a number \"value\", got " + QuoteJson(e));
                a.defaultResetParameters.push_back({e["key"].get<std::string>(), e["value"].get<float>()});
            }
        });
}

// stopped_ makes onFixedStep and ContinueAfterCommand return at once, so no later pass uses the
// connection closed here.
void Academy::Fail(const std::string& message, int exitStatus) {
    stopped_ = true;
    Log::Error(message, &object());
    TrainerConnection::CloseShared();
    world().Quit(exitStatus);
}

void Academy::onCreate() {
    resetParameters.clear();
    // When a key occurs twice in the list, the later entry wins.
    for (const ResetParameter& p : defaultResetParameters) resetParameters[p.key] = p.value;
    isInference = true;
    const AgentRunSettings& run = AgentRunSettings::Current();
    // A frame skip given for the run overrides the one loaded with the scene.
    if (run.frameSkip) frameToSkip = *run.frameSkip;
    brains.clear();
    object().GetComponentsInChildren<Brain>(brains);
    try {
        InitializeAcademy();
        for (Brain* b : brains) b->InitializeBrain();
        if (communicator) {
            communicator->InitializeCommunicator();
            externalCommand = communicator->GetCommand();
        }
    } catch (const PallumAgentsException& e) {
        Fail(e.what(), e.exitStatus());
        return;
    } catch (const std::exception& e) {
        Fail(e.what(), 1);
        return;
    }
    // windowResize makes the first Reset apply the screen configuration, and done makes the first
    // pass without a trainer begin with that Reset. A failure above returns before acceptingSteps
    // is set.
    windowResize = true;
    done = true;
    acceptingSteps = true;
}

void Academy::onFixedStep() {
    if (!acceptingSteps || stopped_) return;
    // A quit asked for earlier in this frame ends the loop, even if more steps of the frame are due.
    if (world().QuitRequested()) return;
    try {
        RunMdp();
    } catch (const PallumAgentsException& e) {
        Fail(e.what(), e.exitStatus());
    } catch (const std::exception& e) {
        Fail(e.what(), 1);
    }
}

const ScreenConfiguration& Academy::ActiveConfiguration() const {
    return InInference() ? inferenceConfiguration : trainingConfiguration;
}

void Academy::ConfigureEngine() {
    const bool inference = InInference();
    // A copy, so the size given for the run does not overwrite the stored configuration.
    ScreenConfiguration c = ActiveConfiguration();
    const AgentRunSettings& run = AgentRunSettings::Current();
    if (inference && run.sizeGiven) {
        c.width = run.width;
        c.height = run.height;
    }
    Screen::SetSize(c.width, c.height);
    Input::SetScreenSize(Screen::width(), Screen::height());
    Screen::SetQualityLevel(c.qualityLevel);
    Screen::SetTargetFrameRate(c.targetFrameRate);
    // Headless frames are as fast as the machine allows already; a larger scale would only make each
    // frame a longer stretch of game time, which the animator (once per frame) would see coarser.
    const float scale = run.headless ? std::min(c.timeScale, 1.f) : c.timeScale;
    world().clock().timeScale = scale;
    std::ostringstream log;
    log << "Academy " << name() << ": " << (inference ? "inference" : "training") << " configuration " << c.width
        << " x " << c.height << ", quality " << c.qualityLevel << ", time scale " << c.timeScale << ", "
        << c.targetFrameRate << " fps";
    if (scale != c.timeScale) log << " (headless: the clock runs at " << scale << ", frames stay 1/fps of game time)";
    Log::Info(log.str(), &object());
}

void Academy::RunMdp() {
    RunPass(false);
}

// Does nothing unless a pass is waiting. The flag is cleared first, so a repeated call cannot read
// a second command. RunPass(true) then skips the counting and the Step already done before the
// pause.
void Academy::ContinueAfterCommand() {
    if (!awaitingCommand_ || stopped_) return;
    awaitingCommand_ = false;
    try {
        externalCommand = communicator->GetCommand();
        RunPass(true);
    } catch (const PallumAgentsException& e) {
        Fail(e.what(), e.exitStatus());
    } catch (const std::exception& e) {
        Fail(e.what(), 1);
    }
}

void Academy::RunPass(bool afterCommand) {
    // Without a trainer an episode that ends in its own first pass (maxSteps 1) would reset without
    // end: one reset per physics step, then the pass goes on with the episode as it stands.
    bool resetThisStep = false;
    for (;;) {
        if (!afterCommand) {
            const float now = world().clock().Now();
            // While inference waits, the pass returns before counting, so neither the episode nor
            // the brains advance.
            if (InInference() && now < timeAtStep + waitTime) return;
            timeAtStep = now;
            ++framesSinceAction;
            ++currentStep;
            if (maxSteps > 0 && currentStep >= maxSteps) done = true;
            // With frameToSkip 2 the count goes 1, 2, 3 and the third step decides, so decisions
            // come every frameToSkip + 1 steps; done forces one early.
            if (!(framesSinceAction > frameToSkip || done)) {
                skippingFrames = true;
                break;
            }
            skippingFrames = false;
            framesSinceAction = 0;
            if (!communicator) {
                if (done && !resetThisStep) {
                    Reset();
                    resetThisStep = true;
                    continue;
                }
                Step();
                DecideAction();
                break;
            }
            // A pending RESET skips this branch, so no states are sent before the first episode
            // has been set up.
            if (externalCommand == ExternalCommand::STEP) {
                Step();
                if (!communicator->CommandReady()) {
                    // A trainer in this process answers later: the step waits here for it.
                    awaitingCommand_ = true;
                    // Returning here leaves out AcademyStep and the brains' Step; they run once
                    // the pass is continued.
                    world().PauseStep();
                    return;
                }
                externalCommand = communicator->GetCommand();
            }
        }
        // Cleared so that the next turn of the loop, after a RESET, counts and steps normally.
        afterCommand = false;
        if (externalCommand == ExternalCommand::QUIT) {
            stopped_ = true;
            TrainerConnection::CloseShared();
            world().Quit(0);
            return;
        }
        if (externalCommand == ExternalCommand::RESET) {
            // The trainer's values are laid over the present ones, so keys it does not send keep
            // theirs. The seed is applied before Reset, so the new episode's random draws already
            // follow it.
            for (const auto& [key, value] : communicator->GetResetParameters()) resetParameters[key] = value;
            if (const std::optional<uint64_t> seed = communicator->TakeResetSeed()) Random::Seed(*seed);
            Reset();
            // Without this the next turn would reset again; as STEP, it can go on with the new
            // episode within the same physics step.
            externalCommand = ExternalCommand::STEP;
            continue;
        }
        DecideAction();
        break;
    }
    // Skipped frames reach this too, so the academy and the brains step between decisions as well.
    AcademyStep();
    for (Brain* b : brains) b->Step();
}

// The done flags and rewards are cleared after SendState, because clearing them earlier would lose
// them before the states go out.
void Academy::Step() {
    for (Brain* b : brains) {
        if (done) b->SendDone();
        b->ResetIfDone();
    }
    SendState();
    for (Brain* b : brains) b->ResetDoneAndReward();
}

void Academy::Reset() {
    if (windowResize) {
        ConfigureEngine();
        windowResize = false;
    }
    currentStep = 0;
    ++episodeCount;
    done = false;
    // Brains are reset before AcademyReset and the listeners, which therefore find the new
    // episode's counters and brains in place.
    for (Brain* b : brains) {
        b->Reset();
        b->ResetDoneAndReward();
    }
    AcademyReset();
    // A listener may remove itself or others; walk a copy.
    const auto listeners = resetListeners;
    for (const auto& fn : listeners) fn();
}

void Academy::SendState() {
    for (Brain* b : brains) b->SendState();
}

// The trainer's actions are fetched before the brains decide, so that the brains can use the new
// ones.
void Academy::DecideAction() {
    if (communicator) communicator->UpdateActions();
    for (Brain* b : brains) b->DecideAction();
    framesSinceAction = 0;
}

}  // namespace tovek::game
