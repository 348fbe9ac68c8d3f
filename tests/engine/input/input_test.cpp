/*
 * Feeds hand-built SDL events to the static Input class and checks the touch samples and key
 * states each frame yields. A test queues events with HandleEvent, then calls the fixture's Frame,
 * which begins a frame and returns its samples. Input's state outlives a test, so the fixture
 * resets it on both sides. The expected pixels depend on the 800 by 600 screen set up there, with
 * y counted from the bottom although SDL counts it from the top.
 */
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "engine/input/input.h"

namespace tovek {
namespace {

// The default which of 0 is an ordinary mouse; SDL_TOUCH_MOUSEID there marks a mouse event that
// SDL made from a touch.
SDL_Event MouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event MouseMotion(int x, int y, bool leftHeld = true) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
// x and y are fractions of the screen, 0 to 1 from the top-left. The default touch differs from
// SDL_MOUSE_TOUCHID, which marks a finger event that SDL made from the mouse.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 7) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Input::Reset();
        Input::SetScreenSize(800, 600);
    }
    void TearDown() override {
        Input::Reset();
        Input::SetScreenSize(1280, 720);
    }
    // Returns a reference to the current list, so a test must read it before it begins another
    // frame.
    const std::vector<TouchSample>& Frame() {
        Input::BeginFrame();
        return Input::touches();
    }
};

void ExpectSample(const TouchSample& s, int32_t id, FingerPhase phase, Vec2 pos, Vec2 delta) {
    EXPECT_EQ(s.fingerId, id);
    EXPECT_EQ(s.phase, phase) << FingerPhaseName(s.phase);
    EXPECT_FLOAT_EQ(s.position.x, pos.x);
    EXPECT_FLOAT_EQ(s.position.y, pos.y);
    EXPECT_FLOAT_EQ(s.deltaPosition.x, delta.x);
    EXPECT_FLOAT_EQ(s.deltaPosition.y, delta.y);
}

TEST_F(InputTest, MousePressDragAndReleaseBecomeBeganMovedStationaryEnded) {
    Input::HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 100, 500));
    auto* s = &Frame();
    ASSERT_EQ(s->size(), 1u);
    // y flips: 600 - 500 = 100 from the bottom.
    ExpectSample((*s)[0], Input::kMouseFingerId, FingerPhase::Began, {100, 100}, {0, 0});

    Input::HandleEvent(MouseMotion(110, 490));
    Input::HandleEvent(MouseMotion(130, 470));  // only the frame's sum counts
    s = &Frame();
    ASSERT_EQ(s->size(), 1u);
    // From {100, 100} to {130, 600 - 470 = 130}: both moves fold into one sample with delta {30,
    // 30}.
    ExpectSample((*s)[0], Input::kMouseFingerId, FingerPhase::Moved, {130, 130}, {30, 30});

    s = &Frame();  // held still
    ASSERT_EQ(s->size(), 1u);
    ExpectSample((*s)[0], Input::kMouseFingerId, FingerPhase::Stationary, {130, 130}, {0, 0});

    Input::HandleEvent(MouseButton(SDL_MOUSEBUTTONUP, 140, 470));
    s = &Frame();
    ASSERT_EQ(s->size(), 1u);
    // The release carries its own position, so the last 10 pixels to x = 140 arrive with Ended
    // rather than in a separate Moved.
    ExpectSample((*s)[0], Input::kMouseFingerId, FingerPhase::Ended, {140, 130}, {10, 0});

    EXPECT_TRUE(Frame().empty());
}

TEST_F(InputTest, MouseWithoutTheLeftButtonAndTouchMadeMouseEventsGiveNoSamples) {
    Input::HandleEvent(MouseMotion(10, 10, false));
    Input::HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT));
    // SDL can report one touch both as a finger and as a mouse press. Taking both would count it
    // twice, so the copy is dropped here, and likewise the mouse's finger copy below.
    Input::HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));
    Input::HandleEvent(Finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f, SDL_MOUSE_TOUCHID));
    EXPECT_TRUE(Frame().empty());
}

TEST_F(InputTest, FingerEventsBecomePixelSamplesWithYFlippedAndSmallIds) {
    // Two fingers with large SDL ids; normalised coordinates from the top-left.
    Input::HandleEvent(Finger(SDL_FINGERDOWN, 9001, 0.25f, 0.75f));
    auto* s = &Frame();
    ASSERT_EQ(s->size(), 1u);
    // 0.25 * 800 = 200 and 600 - 0.75 * 600 = 150; the sample's id is the small 0, not SDL's 9001.
    ExpectSample((*s)[0], 0, FingerPhase::Began, {200, 150}, {0, 0});

    Input::HandleEvent(Finger(SDL_FINGERDOWN, 42, 0.5f, 0.5f));
    Input::HandleEvent(Finger(SDL_FINGERMOTION, 9001, 0.25f, 0.70f));
    s = &Frame();
    ASSERT_EQ(s->size(), 2u);
    // Device order: the finger that touched first comes first.
    ExpectSample((*s)[0], 0, FingerPhase::Moved, {200, 180}, {0, 30});
    ExpectSample((*s)[1], 1, FingerPhase::Began, {400, 300}, {0, 0});

    Input::HandleEvent(Finger(SDL_FINGERUP, 9001, 0.25f, 0.70f));
    s = &Frame();
    ASSERT_EQ(s->size(), 2u);
    ExpectSample((*s)[0], 0, FingerPhase::Ended, {200, 180}, {0, 0});
    ExpectSample((*s)[1], 1, FingerPhase::Stationary, {400, 300}, {0, 0});

    // The freed id 0 goes to the next finger; finger 1 keeps its id.
    Input::HandleEvent(Finger(SDL_FINGERDOWN, 77, 0.f, 1.f));
    s = &Frame();
    ASSERT_EQ(s->size(), 2u);
    // Order follows who touched first, not the id: finger 1 was already down, so it precedes the
    // new finger with the reused id 0.
    ExpectSample((*s)[0], 1, FingerPhase::Stationary, {400, 300}, {0, 0});
    ExpectSample((*s)[1], 0, FingerPhase::Began, {0, 0}, {0, 0});
}

TEST_F(InputTest, ATapWithinOneFrameGivesBeganThenEndedInThatFrame) {
    Input::HandleEvent(Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f));
    Input::HandleEvent(Finger(SDL_FINGERMOTION, 5, 0.55f, 0.5f));
    Input::HandleEvent(Finger(SDL_FINGERUP, 5, 0.6f, 0.5f));
    auto& s = Frame();
    ASSERT_EQ(s.size(), 2u);
    ExpectSample(s[0], 0, FingerPhase::Began, {400, 300}, {0, 0});
    // Began keeps the touch-down place; the move and the release fold into Ended, at 0.6 * 800 =
    // 480 with the whole 80 as its delta.
    ExpectSample(s[1], 0, FingerPhase::Ended, {480, 300}, {80, 0});
    EXPECT_TRUE(Frame().empty());
}

TEST_F(InputTest, MovesRightAfterTouchDownShowInTheNextFrame) {
    Input::HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 100, 100));
    Input::HandleEvent(MouseMotion(120, 100));
    auto* s = &Frame();
    ASSERT_EQ(s->size(), 1u);
    ExpectSample((*s)[0], Input::kMouseFingerId, FingerPhase::Began, {100, 500}, {0, 0});
    // No new event is needed: the move to 120 was held back from the Began frame and comes out
    // here with delta 20.
    s = &Frame();
    ASSERT_EQ(s->size(), 1u);
    ExpectSample((*s)[0], Input::kMouseFingerId, FingerPhase::Moved, {120, 500}, {20, 0});
}

TEST_F(InputTest, LosingFocusCancelsFingersAndReleasesKeys) {
    Input::HandleEvent(Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f));
    Input::HandleEvent(KeyEvent(SDL_KEYDOWN, SDLK_SPACE));
    // Lets the press take effect first, so that the focus loss finds a live finger and a held key
    // to end.
    Frame();
    ASSERT_TRUE(Input::GetKey(Key::Space));
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Input::HandleEvent(focus);
    auto& s = Frame();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].phase, FingerPhase::Canceled);
    EXPECT_FALSE(Input::GetKey(Key::Space));
    EXPECT_TRUE(Input::GetKeyUp(Key::Space));
    EXPECT_TRUE(Frame().empty());
}

TEST_F(InputTest, InjectedSamplesFollowTheDevicesAndLastOneFrame) {
    Input::HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 0, 0));
    Frame();
    TouchSample scripted{3, FingerPhase::Moved, {5, 5}, {1, 0}};
    Input::InjectSample(scripted);
    // The injected sample joins the current list at once, without a new frame.
    ASSERT_EQ(Input::touches().size(), 2u);
    EXPECT_EQ(Input::touches()[0].fingerId, Input::kMouseFingerId);
    EXPECT_EQ(Input::touches()[1].fingerId, 3);
    auto& next = Frame();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].fingerId, Input::kMouseFingerId);
}

TEST_F(InputTest, KeysAreHeldDownAndUpPerFrameAndRepeatsAreIgnored) {
    Input::HandleEvent(KeyEvent(SDL_KEYDOWN, SDLK_a));
    Frame();
    EXPECT_TRUE(Input::GetKey(Key::A));
    EXPECT_TRUE(Input::GetKeyDown(Key::A));
    // Were a repeat taken for a new press, GetKeyDown would be true again in the next frame.
    Input::HandleEvent(KeyEvent(SDL_KEYDOWN, SDLK_a, true));
    Frame();
    EXPECT_TRUE(Input::GetKey(Key::A));
    EXPECT_FALSE(Input::GetKeyDown(Key::A));
    Input::HandleEvent(KeyEvent(SDL_KEYUP, SDLK_a));
    Frame();
    EXPECT_FALSE(Input::GetKey(Key::A));
    EXPECT_TRUE(Input::GetKeyUp(Key::A));
    EXPECT_EQ(Input::KeyFromSdl(SDLK_F5), Key::F5);
    EXPECT_EQ(Input::KeyFromSdl(SDLK_7), Key::Num7);
    // A keycode without a Key of its own maps to Unknown.
    EXPECT_EQ(Input::KeyFromSdl(SDLK_CAPSLOCK), Key::Unknown);
}

}  // namespace
}  // namespace tovek
