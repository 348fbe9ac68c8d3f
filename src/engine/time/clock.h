// The game clock and the fixed-step accumulator. Game logic reads only this clock, never the wall.
#pragma once

#include <cstdint>

namespace tovek {

struct Clock {
    /// Length of one physics step, seconds of game time.
    float fixedDeltaTime = 0.02f;
    /// 0 freezes the game (no physics step runs); 1 is real time.
    float timeScale = 1.f;
    /// A slow frame catches up at most this much game time (seconds), so a stall cannot spiral.
    float maximumDeltaTime = 0.25f;

    /// Seconds of game time since start; advances by `fixedDeltaTime` at each physics step.
    float Now() const { return static_cast<float>(time_); }
    double NowPrecise() const { return time_; }
    /// The elapsed time of the current phase: the step length inside a physics step, else the frame's.
    float DeltaTime() const { return inFixedStep_ ? fixedDeltaTime : frameDelta_; }
    float FrameDelta() const { return frameDelta_; }
    int64_t StepCount() const { return steps_; }
    int64_t FrameCount() const { return frames_; }
    bool InFixedStep() const { return inFixedStep_; }

    /// Adds a frame's real delta (scaled and capped) and returns how many whole steps are due.
    int BeginFrame(float realDelta) {
        float scaled = realDelta * timeScale;
        if (scaled > maximumDeltaTime) scaled = maximumDeltaTime;
        if (scaled < 0.f) scaled = 0.f;
        frameDelta_ = scaled;
        accumulator_ += scaled;
        int n = 0;
        // A small tolerance keeps 0.06 s from giving 2 steps through rounding.
        const double step = fixedDeltaTime;
        while (accumulator_ + 1e-7 >= step) {
            accumulator_ -= step;
            ++n;
        }
        if (accumulator_ < 0) accumulator_ = 0;
        return n;
    }
    void BeginStep() {
        ++steps_;
        time_ += fixedDeltaTime;
        inFixedStep_ = true;
    }
    void EndStep() { inFixedStep_ = false; }
    void EndFrame() { ++frames_; }

  private:
    double time_ = 0.0;
    double accumulator_ = 0.0;
    float frameDelta_ = 0.f;
    int64_t steps_ = 0;
    int64_t frames_ = 0;
    bool inFixedStep_ = false;
};

}  // namespace tovek
