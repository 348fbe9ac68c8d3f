// The executable's shell: reads the project settings, seeds the random source, loads the first scene
// and runs the frame loop until a stop condition (frame or time limit, quit) is met.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/options.h"
#include "engine/scene/world.h"

namespace tovek::app {

class Application {
public:
    explicit Application(Options options);
    ~Application();

    /// Runs to the end; returns the process exit status.
    int Run();

    World& world() { return world_; }
    const Options& options() const { return options_; }

    /// Called before each frame's physics steps (touch feeds); `frame` counts from 0.
    std::vector<std::function<void(int64_t frame)>> beforeFrame;
    /// Called after each frame, before the end of frame frees objects.
    std::vector<std::function<void(int64_t frame)>> afterFrame;

private:
    bool Setup();
    bool ShouldStop() const;

    Options options_;
    World world_;
};

}  // namespace tovek::app
