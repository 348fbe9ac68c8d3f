/*
 * Turns SDL's window events into one list of finger samples and a set of key flags per frame.
 * HandleEvent only translates events and queues them. BeginFrame replays the queue in arrival
 * order through Apply, which updates fingers and keys, then writes the samples from the finger
 * list and drops the fingers that were released. The queries read that result, so key answers hold
 * still until the next BeginFrame or Reset. Everything lives in one State taken from the current
 * GameContext. Samples are injected after BeginFrame, which empties the list first.
 */
#include "engine/input/input.h"

#include "engine/core/game_context.h"

#include <SDL2/SDL.h>

#include "engine/render/screen.h"

#include <algorithm>
#include <array>

namespace tovek {
namespace {

// Down, Move and Up use the event's device and position, Key uses only key and keyDown, and
// CancelAll uses no other field.
enum class RawKind { Down, Move, Up, CancelAll, Key };

/// An event as it arrived; positions are converted when the frame begins, with the size then known.
struct RawEvent {
    RawKind kind;
    int64_t device;   ///< SDL finger id, or kMouseDevice
    bool normalised;  ///< finger coordinates 0..1 from the top-left; else mouse pixels from the top-left
    float x, y;
    Key key = Key::Unknown;
    bool keyDown = false;
};

// HandleEvent shifts a finger id equal to this value up by one, so a finger is never taken for the
// mouse.
constexpr int64_t kMouseDevice = INT64_MIN;

/// One finger from the moment it touches until the frame that reports its release.
struct Finger {
    // Matches SDL's events to this finger while it is down; readers see only `id`.
    int64_t device;
    int32_t id;
    bool down = true;
    bool beganThisFrame = true;
    FingerPhase endPhase = FingerPhase::Began;  ///< Ended or Canceled once released; Began while down
    Vec2 beganAt{};
    Vec2 current{};
    // Deltas are measured from here, so several moves within one frame add up to a single delta.
    Vec2 lastReported{};
};

struct State {
    std::vector<RawEvent> events;
    std::vector<Finger> fingers;  ///< in the order they touched down
    std::vector<TouchSample> samples;
    // `held` carries over from frame to frame; the two arrays below describe one frame and are
    // cleared by BeginFrame.
    std::array<bool, static_cast<size_t>(Key::Count)> held{};
    std::array<bool, static_cast<size_t>(Key::Count)> wentDown{};
    std::array<bool, static_cast<size_t>(Key::Count)> wentUp{};
    int64_t frame = 0;
};

State& S() {
    return GameContext::Current().Get<State>();
}

// Released fingers stay in the list until BeginFrame ends, so they are skipped here and the same
// device can touch again within the frame as a new finger. The pointer holds only until the list
// next changes size.
Finger* DownFinger(int64_t device) {
    for (Finger& f : S().fingers)
        if (f.down && f.device == device) return &f;
    return nullptr;
}

// Released fingers still in the list count as used, so one frame never reports two touches under
// one id. With 0 and 2 in the list the result is 1.
int32_t FreeFingerId() {
    for (int32_t id = 0;; ++id) {
        bool used = false;
        for (const Finger& f : S().fingers) used = used || f.id == id;
        if (!used) return id;
    }
}

// Flips y, as SDL counts from the top. On an 800 by 600 screen the normalised point (0.25, 0.25)
// and the mouse pixel (200, 150) both become (200, 450).
Vec2 ToPixels(const RawEvent& e) {
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    if (e.normalised) return {e.x * w, (1.f - e.y) * h};
    return {e.x, h - e.y};
}

void Apply(const RawEvent& e) {
    State& s = S();
    switch (e.kind) {
        case RawKind::Key: {
            auto k = static_cast<size_t>(e.key);
            // Only a change of state sets a flag. A key pressed and released between two frames
            // sets both flags and ends up not held, so a quick tap is still seen.
            if (e.keyDown && !s.held[k]) s.wentDown[k] = true;
            if (!e.keyDown && s.held[k]) s.wentUp[k] = true;
            s.held[k] = e.keyDown;
            return;
        }
        case RawKind::CancelAll:
            for (Finger& f : s.fingers)
                if (f.down) {
                    // The finger keeps its last position and stays listed until BeginFrame has
                    // reported it as Canceled.
                    f.down = false;
                    f.endPhase = FingerPhase::Canceled;
                }
            return;
        case RawKind::Down: {
            Vec2 p = ToPixels(e);
            if (Finger* f = DownFinger(e.device)) {  // a lost release: read it as a move
                f->current = p;
                return;
            }
            Finger f;
            f.device = e.device;
            f.id = e.device == kMouseDevice ? Input::kMouseFingerId : FreeFingerId();
            f.beganAt = f.current = f.lastReported = p;
            s.fingers.push_back(f);
            return;
        }
        case RawKind::Move:
            // Without a finger that is down, as after a cancel, the move is dropped.
            if (Finger* f = DownFinger(e.device)) f->current = ToPixels(e);
            return;
        case RawKind::Up:
            // The release of a finger that was already cancelled finds nothing here, so it gets no
            // second end.
            if (Finger* f = DownFinger(e.device)) {
                f->current = ToPixels(e);
                f->down = false;
                f->endPhase = FingerPhase::Ended;
            }
            return;
    }
}

}  // namespace

void Input::HandleEvent(const SDL_Event& ev) {
    State& s = S();
    RawEvent r{};
    switch (ev.type) {
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            // Touches that SDL made up from the mouse: the mouse is handled as itself.
            if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
            r.kind = ev.type == SDL_FINGERDOWN ? RawKind::Down : ev.type == SDL_FINGERUP ? RawKind::Up : RawKind::Move;
            r.device = static_cast<int64_t>(ev.tfinger.fingerId);
            if (r.device == kMouseDevice) r.device = kMouseDevice + 1;  // keep the mouse's key its own
            r.normalised = true;
            r.x = ev.tfinger.x;
            r.y = ev.tfinger.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Mouse events that SDL made up from touches would count every finger twice.
            if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) return;
            r.kind = ev.type == SDL_MOUSEBUTTONDOWN ? RawKind::Down : RawKind::Up;
            r.device = kMouseDevice;
            r.x = static_cast<float>(ev.button.x);
            r.y = static_cast<float>(ev.button.y);
            break;
        case SDL_MOUSEMOTION:
            // Motion without the left button is mere hovering and makes no finger.
            if (ev.motion.which == SDL_TOUCH_MOUSEID || !(ev.motion.state & SDL_BUTTON_LMASK)) return;
            r.kind = RawKind::Move;
            r.device = kMouseDevice;
            r.x = static_cast<float>(ev.motion.x);
            r.y = static_cast<float>(ev.motion.y);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (ev.key.repeat) return;
            r.kind = RawKind::Key;
            r.key = KeyFromSdl(ev.key.keysym.sym);
            if (r.key == Key::Unknown) return;
            r.keyDown = ev.type == SDL_KEYDOWN;
            break;
        case SDL_WINDOWEVENT:
            // A window that loses the focus never hears about the fingers and keys still down.
            if (ev.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return;
            r.kind = RawKind::CancelAll;
            s.events.push_back(r);
            for (size_t k = 0; k < s.held.size(); ++k)
                if (s.held[k]) {
                    // keyDown keeps its default of false, so Apply reads this as a release and
                    // sets wentUp.
                    RawEvent up{};
                    up.kind = RawKind::Key;
                    up.key = static_cast<Key>(k);
                    s.events.push_back(up);
                }
            return;
        default:
            return;
    }
    s.events.push_back(r);
}

void Input::BeginFrame(int screenWidth, int screenHeight) {
    // The size comes first because Apply converts the queued positions with it.
    SetScreenSize(screenWidth, screenHeight);
    BeginFrame();
}

void Input::BeginFrame() {
    State& s = S();
    ++s.frame;
    s.samples.clear();
    s.wentDown.fill(false);
    s.wentUp.fill(false);
    for (Finger& f : s.fingers) f.beganThisFrame = false;
    // Fingers that touch down now are recognised by their place at the end of the list.
    for (const RawEvent& e : s.events) {
        // Taken before Apply, which adds at most one finger and removes none, so any index from n
        // on is new.
        size_t n = s.fingers.size();
        Apply(e);
        for (size_t i = n; i < s.fingers.size(); ++i) s.fingers[i].beganThisFrame = true;
    }
    s.events.clear();

    for (Finger& f : s.fingers) {
        TouchSample t;
        t.fingerId = f.id;
        // A finger pressed at (10, 10) and lifted at (14, 10) between two frames gives Began at
        // (10, 10), then falls through to Ended at (14, 10) with a delta of (4, 0). If it is still
        // down, only Began is given and the move counts in the next frame's delta.
        if (f.beganThisFrame) {
            t.phase = FingerPhase::Began;
            t.position = f.beganAt;
            s.samples.push_back(t);
            f.lastReported = f.beganAt;
            if (f.down) continue;  // moves after the touch-down show in the next frame
        }
        t.position = f.current;
        t.deltaPosition = f.current - f.lastReported;
        if (!f.down)
            t.phase = f.endPhase;
        else
            t.phase = t.deltaPosition == Vec2{} ? FingerPhase::Stationary : FingerPhase::Moved;
        s.samples.push_back(t);
        f.lastReported = f.current;
    }
    // Done after the samples are written, so a release is reported once; it also frees the
    // finger's id.
    std::erase_if(s.fingers, [](const Finger& f) { return !f.down; });
}

// Refers to the live list, which BeginFrame, InjectSample and Reset change.
const std::vector<TouchSample>& Input::touches() {
    return S().samples;
}
int64_t Input::frameIndex() {
    return S().frame;
}
void Input::InjectSample(const TouchSample& sample) {
    S().samples.push_back(sample);
}

// Unknown and Count have no key behind them and answer false before the array is indexed.
bool Input::GetKey(Key key) {
    return key != Key::Unknown && key < Key::Count && S().held[static_cast<size_t>(key)];
}
bool Input::GetKeyDown(Key key) {
    return key != Key::Unknown && key < Key::Count && S().wentDown[static_cast<size_t>(key)];
}
bool Input::GetKeyUp(Key key) {
    return key != Key::Unknown && key < Key::Count && S().wentUp[static_cast<size_t>(key)];
}

// The three ranges rely on Key listing letters, digits and function keys in the same unbroken
// order as SDL: SDLK_c lies 2 after SDLK_a and gives Key::A + 2, which is Key::C.
Key Input::KeyFromSdl(int32_t sym) {
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (sym - SDLK_0));
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (sym - SDLK_F1));
    switch (sym) {
        case SDLK_SPACE:
            return Key::Space;
        // Both Enter keys share one held flag.
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_LSHIFT:
            return Key::LeftShift;
        case SDLK_RSHIFT:
            return Key::RightShift;
        case SDLK_LCTRL:
            return Key::LeftCtrl;
        case SDLK_RCTRL:
            return Key::RightCtrl;
        default:
            return Key::Unknown;
    }
}

void Input::SetScreenSize(int width, int height) {
    Screen::SetSize(width, height);
}
int Input::screenWidth() {
    return Screen::width();
}
int Input::screenHeight() {
    return Screen::height();
}

void Input::Reset() {
    State& s = S();
    int64_t frame = s.frame;
    s = State{};
    s.frame = frame + 1;  // readers keyed on the frame must not take stale samples for new ones
}

}  // namespace tovek
