// The replay and inspection tools of the executable: touch scripts, touch recording and traces.
#pragma once

#include <memory>
#include <vector>

#include "app/application.h"
#include "engine/input/touch_sample.h"

namespace tovek::app {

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

private:
    std::unique_ptr<TouchScript> script_;
    std::unique_ptr<TouchRecorder> recorder_;
    std::unique_ptr<TraceWriter> trace_;
    std::string error_;
    std::vector<TouchSample> scriptSamples_;  ///< this frame's scripted samples, reused every frame
    bool failed_ = false;
};

}  // namespace tovek::app
