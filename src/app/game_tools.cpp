#include "app/game_tools.h"

#include "app/touch_script.h"
#include "app/trace_writer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"

namespace tovek::app {

GameTools::GameTools() = default;
GameTools::~GameTools() = default;

bool GameTools::Install(Application& app, std::string& error) {
    const Options& o = app.options();
    if (!o.touchScript.empty()) {
        script_ = std::make_unique<TouchScript>();
        if (!script_->Load(o.touchScript, error)) return false;
        scriptSamples_.reserve(16);
    }
    if (!o.recordTouches.empty()) {
        recorder_ = std::make_unique<TouchRecorder>();
        if (!recorder_->Open(o.recordTouches, error)) return false;
    }
    if (!o.trace.empty()) {
        trace_ = std::make_unique<TraceWriter>();
        if (!trace_->Open(o.trace, error)) return false;
        app.world().onStepEnd.push_back([this](World& w) { trace_->WriteStep(w); });
    }
    if (script_ || recorder_) {
        app.beforeFrame.push_back([this](int64_t frame) {
            // The device's touches of this frame are recorded before the script adds its own.
            if (recorder_) recorder_->Write(frame, Input::touches());
            if (!script_) return;
            std::vector<TouchSample>& samples = scriptSamples_;
            samples.clear();
            script_->Feed(frame, [](Vec2 w) {
                Camera* cam = Camera::main();
                if (!cam) return w;
                Vec3 s = cam->WorldToScreenPoint(Vec3{w.x, w.y, 0.f});
                return Vec2{s.x, s.y};
            }, samples);
            for (const TouchSample& s : samples) Input::InjectSample(s);
        });
    }
    return true;
}

}  // namespace tovek::app
