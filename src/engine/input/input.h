// The touch screen and the keyboard as the game sees them: one list of finger samples per frame
// (pixels, y up from the bottom-left corner) and a key-pressed query. The mouse acts as one finger,
// so the game is playable on a desktop.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/input/touch_sample.h"

union SDL_Event;

namespace tovek {

/// The keys the game and its tools ask about.
enum class Key {
    Unknown = 0,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    Space,
    Enter,
    Escape,
    Tab,
    Backspace,
    Left,
    Right,
    Up,
    Down,
    LeftShift,
    RightShift,
    LeftCtrl,
    RightCtrl,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Count
};

class Input {
  public:
    /// The finger id the mouse uses; real fingers get small ids from 0 up, the lowest free one first.
    static constexpr int32_t kMouseFingerId = 1000;

    /// Feeds one window event (finger, mouse button and motion, keys, focus). Events wait for the
    /// next `BeginFrame`.
    static void HandleEvent(const SDL_Event& event);
    /// Turns the events since the last call into this frame's samples: one per finger that is down,
    /// Stationary when it has not moved; a finger pressed and lifted between two frames gives its
    /// Began and its Ended in the same frame. Forgets the previous frame's injected samples.
    static void BeginFrame();
    /// The same, after setting the screen's size (pixels).
    static void BeginFrame(int screenWidth, int screenHeight);

    /// Counts the calls of `BeginFrame`: readers that may run more than once per input frame use it
    /// to take each frame's samples once.
    static int64_t frameIndex();

    /// This frame's samples: the device's, in device order, then the injected ones.
    static const std::vector<TouchSample>& touches();
    /// Appends a scripted or recorded sample to this frame's samples (call after `BeginFrame`).
    static void InjectSample(const TouchSample& sample);

    /// Whether the key is held in this frame / went down / went up among the events that this
    /// frame's `BeginFrame` took in.
    static bool GetKey(Key key);
    static bool GetKeyDown(Key key);
    static bool GetKeyUp(Key key);
    /// Maps an SDL keycode (SDL_Keycode) to our key, Key::Unknown when we do not use it.
    static Key KeyFromSdl(int32_t sdlKeycode);

    /// The screen's size in pixels (the same as `Screen`), which the y flip and SDL's normalised
    /// finger coordinates use.
    static void SetScreenSize(int width, int height);
    static int screenWidth();
    static int screenHeight();

    /// Forgets every finger, key, event and sample (tests; a new window).
    static void Reset();
};

}  // namespace tovek
