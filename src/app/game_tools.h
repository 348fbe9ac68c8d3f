// The replay and inspection tools of the executable: touch scripts, touch recording, traces, and the
// CPU's script, tree and per-side level options.
#pragma once

#include <memory>
#include <vector>

#include "app/application.h"
#include "engine/input/touch_sample.h"

namespace tovek::bt {
class GlobalVariables;
}

namespace tovek::app {

class CpuScript;
class TouchScript;
class TouchRecorder;
class TraceWriter;

class GameTools {
  public:
    GameTools();
    ~GameTools();
    /// Opens the files the options name and joins the application's frame; false with a message when
    /// a file cannot be read or written.
    bool Install(Application& app, std::string& error);
    /// Why the run was stopped (a touch script's press that names no UI element), empty when not.
    const std::string& error() const { return error_; }
    /// A touch script named an object that was not there when its sample was due; the run stopped.
    bool Failed() const { return failed_; }
    /// The exit status of a failed run: 2 when a script asked for what cannot be done, else 1.
    int FailStatus() const { return failStatus_; }

  private:
    void PrepareSideGlobals(World& world, const Options& o);
    /// Issues the CPU script's actions of `step`; a fault stops the run.
    void ApplyCpuScript(World& world, int64_t step);
    std::unique_ptr<TouchScript> script_;
    std::unique_ptr<TouchRecorder> recorder_;
    std::unique_ptr<TraceWriter> trace_;
    std::unique_ptr<CpuScript> cpuScript_;
    int64_t cpuTreeLoad_ = -1;    ///< the scene load whose trees took --cpu-tree and --cpu-side-level
    int64_t cpuPolicyWait_ = -1;  ///< the scene load seen at its first step (--cpu-policy waits one step)
    int64_t cpuPolicyLoad_ = -1;  ///< the scene load that got --cpu-policy
    /// Per port, the globals its CPU trees read with --cpu-side-level.
    std::unique_ptr<bt::GlobalVariables> sideGlobals_[2];
    std::string error_;
    std::vector<TouchSample> scriptSamples_;  ///< this frame's scripted samples, reused every frame
    bool failed_ = false;
    int failStatus_ = 1;
    int64_t cpuScriptStep_ = -1;  ///< the last step whose script actions were issued
};

}  // namespace tovek::app
