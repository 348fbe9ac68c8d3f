// Thread CPU time per phase of a frame, summed while switched on (`--frame-profile`): on a machine
// shared with other work the wall clock says little about what a frame costs, the thread's own CPU
// clock does. Every moment between `Enable` and `Report` is charged to exactly one phase: the
// innermost open scope, or `Other` outside them all.
#pragma once

#include <cstdint>
#include <string>

namespace tovek {

enum class FramePhase {
    Other,        ///< outside every scope: events, pacing, the frame's glue
    Step,         ///< the game's frame and physics steps
    StaticCopy,   ///< the picture of the static renderers, copied back or drawn afresh
    World,        ///< the renderers that move (fighters, effects)
    Ui,           ///< the overlays: working out whether the kept UI still holds, drawing what changed
    UiComposite,  ///< laying the kept UI (and the dimming in it) over the picture
    WindowCopy,   ///< the picture into the window's surface (colour swap, composite merged into it)
    Present,      ///< handing the surface to the display
    Count
};

class FrameProfile {
  public:
    static void Enable(bool on);
    static bool enabled() { return enabled_; }
    /// Forgets what was summed so far (after a warm-up) and starts the wall clock again.
    static void Reset();
    static void EndFrame();

    /// Charges the time from here to its end to `phase` (minus inner scopes).
    class Scope {
      public:
        explicit Scope(FramePhase phase) {
            if (enabled_) Enter(phase);
        }
        ~Scope() {
            if (active_) Leave();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        void Enter(FramePhase phase);
        void Leave();
        FramePhase previous_ = FramePhase::Other;
        bool active_ = false;
    };

    /// A table: per phase, CPU milliseconds per frame and the share of one core over the wall time
    /// since `Reset`.
    static std::string Report();

  private:
    static bool enabled_;
};

}  // namespace tovek
