// What the command line tells the learning-agent framework for one run: the arguments (the trainer's
// port is read from them when a brain is External), a frame-skip override, the bound on each wait
// for the trainer, and whether the run is headless and the screen size explicit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovek::game {

struct TrainerLink;

struct AgentRunSettings {
    std::vector<std::string> commandLine;
    std::optional<int> frameSkip;
    /// Seconds; 0 or less waits for the trainer for ever.
    double trainerTimeout = 0.0;
    bool headless = false;
    /// --width or --height was given: it wins over a scene's inference screen size.
    bool sizeGiven = false;
    int width = 1280;
    int height = 720;
    /// --cpu-policy: the policy that drives the CPU side's Jony and Kross; empty: their trees.
    std::string cpuPolicy;
    /// --reaction-delay in physics steps: a decision sees the observation of that many steps ago.
    int reactionDelaySteps = 0;
    /// A trainer in this process, set by its host: External brains speak to it instead of a port.
    TrainerLink* link = nullptr;

    static AgentRunSettings& Current();
};

}  // namespace tovek::game
