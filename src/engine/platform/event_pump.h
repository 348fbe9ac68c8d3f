// Drains the window system's event queue once a frame: every event goes on to the input module,
// and what the app itself acts on (quit, resize, its keys) comes back as a summary.
#pragma once

#include <functional>

union SDL_Event;

namespace tovek {

struct FrameEvents {
    bool quit = false;             ///< the window was closed or Escape pressed
    bool resized = false;          ///< the drawable size may have changed
    bool toggleColliders = false;  ///< H went down (not a key repeat)
    bool reloadScene = false;      ///< R went down (not a key repeat)
    bool exposed = false;          ///< the window's contents were lost (uncovered) and must be shown again
};

class EventPump {
  public:
    /// Polls every waiting event; `forward` sees each of them, in order.
    static FrameEvents Poll(const std::function<void(const SDL_Event&)>& forward);
    /// The summary of one event (tests feed events through this).
    static void Summarise(const SDL_Event& event, FrameEvents& out);
};

}  // namespace tovek
