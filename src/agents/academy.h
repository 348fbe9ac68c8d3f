// The academy: the learning environment's clock. Every physics step it runs one pass of the decision
// loop over the brains under its object: collect states and rewards, obtain actions from each
// brain's back-end (and the trainer), let the agents act; it resets the environment at the end of an
// episode or on the trainer's command, and applies one screen configuration for training and
// another for inference. Games derive their academy from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/ordered_map.hpp>

#include "agents/communicator.h"
#include "engine/scene/component.h"

namespace tovek::game {

class Brain;

struct ScreenConfiguration {
    int32_t width = 0;
    int32_t height = 0;
    int32_t qualityLevel = 0;
    float timeScale = 1.f;
    int32_t targetFrameRate = 60;
};

struct ResetParameter {
    std::string key;
    float value = 0.f;
};

class Academy : public Component {
    TOVEK_COMPONENT(Academy, Component)

    int32_t maxSteps = 0;
    int32_t frameToSkip = 0;
    float waitTime = 0.f;
    ScreenConfiguration trainingConfiguration{80, 80, 1, 100.f, 60};
    ScreenConfiguration inferenceConfiguration{1280, 720, 5, 1.f, 60};
    std::vector<ResetParameter> defaultResetParameters;
    /// Keeps the order in which keys first came, which is the order the trainer sees.
    nlohmann::ordered_map<std::string, float> resetParameters;
    std::vector<Brain*> brains;
    ExternalCommand externalCommand = ExternalCommand::STEP;
    bool acceptingSteps = false;
    int32_t framesSinceAction = 0;
    bool skippingFrames = true;
    bool done = false;
    int32_t episodeCount = 0;
    int32_t currentStep = 0;
    std::unique_ptr<Communicator> communicator;
    bool isInference = false;
    bool windowResize = false;
    float timeAtStep = 0.f;
    /// Told at the end of every reset of the environment, before the states that follow it are
    /// sent: scene rules that put back what the agents do not reset themselves.
    std::vector<std::function<void()>> resetListeners;

    void onCreate() override;
    void onFixedStep() override;

    virtual void InitializeAcademy() {}
    virtual void AcademyStep() {}
    virtual void AcademyReset() {}

    /// The screen configuration in force: inference without a trainer or in inference mode.
    const ScreenConfiguration& ActiveConfiguration() const;
    /// Whether the loop has stopped for good: an error was reported or the trainer said QUIT.
    bool stopped() const { return stopped_; }
    /// A decision sent its states and found no command at hand: the world's step is paused here.
    bool awaitingCommand() const { return awaitingCommand_; }
    /// Reads the command now at hand and finishes the paused pass; the host then continues the
    /// world's frame.
    void ContinueAfterCommand();

  protected:
    void ConfigureEngine();
    void Step();
    void Reset();
    void SendState();
    void DecideAction();
    void RunMdp();
    /// One pass; `afterCommand`: the rest of a pass that paused for its command.
    void RunPass(bool afterCommand);

  private:
    bool InInference() const { return !communicator || isInference; }
    /// Reports an error of the framework where the loop catches it and ends the run.
    void Fail(const std::string& message, int exitStatus);
    bool stopped_ = false;
    bool awaitingCommand_ = false;
};

}  // namespace tovek::game
