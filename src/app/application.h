// The executable's shell: reads the project settings, seeds the random source, loads the first scene
// and runs the frame loop until a stop condition (frame or time limit, quit) is met — in a window
// at the real frame rate, or headless with frames of exactly 1/fps and pictures only when a
// screenshot is due.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "engine/scene/world.h"

namespace tovek {
class LogCapture;
class Window;
}  // namespace tovek

namespace tovek::app {

class Application {
  public:
    explicit Application(Options options);
    ~Application();

    /// Runs to the end; returns the process exit status.
    int Run();

    // Headless play driven by a host in the same process (the in-process environment), a frame at
    // a time, with the same set-up and frames as `Run`.
    /// Sets the run up and loads its scene; false when that failed (logged).
    bool StartHeadless();
    /// Plays frames until the world pauses a step for the host (true) or the run ends (false). After
    /// a pause, the next call finishes the paused frame first.
    bool AdvanceHeadless();
    /// Ends a run started with `StartHeadless`; returns its exit status.
    int FinishHeadless();

    World& world() { return world_; }
    const Options& options() const { return options_; }

    /// Called before each frame's physics steps (touch feeds); `frame` counts from 0.
    std::vector<std::function<void(int64_t frame)>> beforeFrame;
    /// Called once the first scene is loaded, before its first step; false (with a logged error)
    /// fails the start.
    std::vector<std::function<bool(World&)>> afterFirstLoad;
    /// Called after each frame, before the end of frame frees objects.
    std::vector<std::function<void(int64_t frame)>> afterFrame;
    /// Called when the player presses the restart key (R) in a window, with the frame it falls in.
    std::vector<std::function<void(int64_t frame)>> onRestartKey;
    /// Called once when the run ends (files to close); false fails the run with `error` on stderr.
    std::vector<std::function<bool(std::string& error)>> atFinish;

    /// The signal (SIGINT, SIGTERM) that ended the run after its current step, 0 when none did. Such a
    /// run exits with 128 + the signal unless it failed otherwise; a second signal ends the process.
    static int Interruption();

    /// The message printed when a window is wanted and no display can be reached.
    static std::string NoDisplayMessage(const std::string& sdlReason);

  private:
    bool Setup();
    bool SetupScene();
    bool ShouldStop() const;
    /// Quits the world once a signal has come (checked after each step and each frame).
    void StopOnSignal();
    /// Whether the frame now being finished is the run's last (checked before its end of frame).
    bool StopsAfterThisFrame() const;
    int RunHeadless();
    int RunWindowed();
    /// After a frame: writes the screenshot if its time has come. False when writing failed.
    bool MaybeScreenshot(bool endOfRun);
    /// Writes the picture of the frame: read from the window when there is one, else rendered
    /// offscreen at the screen size. False (with a message) on failure.
    bool WriteScreenshot();
    /// The end of a run: the screenshot that was asked for but never taken is an error.
    int Finish(int status);
    /// With the log off, says on stderr the errors of a start that failed (set-up, first load, or the
    /// first frame, where spawners make the scene's fighters); then stops keeping them.
    void SayStartErrors();
    /// After the first frame: a start that went well keeps no more errors.
    void EndStart();

    Options options_;
    World world_;
    Window* window_ = nullptr;  ///< while the windowed loop runs
    bool screenshotTaken_ = false;
    bool screenshotFailed_ = false;
    int64_t stopStep_ = -1;                    ///< --seconds as a count of physics steps; -1: no limit
    int64_t screenshotStep_ = -1;              ///< --screenshot-at as a count of physics steps
    bool framePending_ = false;                ///< a headless frame stands paused in one of its steps
    std::unique_ptr<LogCapture> startErrors_;  ///< the errors of the start, until its first frame is done
};

}  // namespace tovek::app
