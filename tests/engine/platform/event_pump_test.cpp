/*
 * Feeds hand-built SDL events to EventPump::Summarise and compares the summary with a table of
 * expected flags. Each table row stands for one frame, whose events go in order into a single
 * FrameEvents. The events are plain structs passed straight to the call, so SDL's own queue takes
 * no part.
 */
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "engine/platform/event_pump.h"

namespace tovek {
namespace {

SDL_Event Key(SDL_Keycode key, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event WindowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

TEST(EventPump, SummarisesTheEventsTheAppActsOn) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        FrameEvents expected;
    };
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // The expected flags read quit, resized, toggleColliders, reloadScene, exposed; trailing ones
    // left out take the struct's defaults.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"escape quits", {Key(SDLK_ESCAPE)}, {true, false, false, false}},
        {"closing the window quits", {WindowEvent(SDL_WINDOWEVENT_CLOSE)}, {true, false, false, false}},
        {"the quit event", {quit}, {true, false, false, false}},
        {"a resize", {WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED)}, {false, true, false, false}},
        {"H toggles the collider view", {Key(SDLK_h)}, {false, false, true, false}},
        {"H twice in one frame toggles back", {Key(SDLK_h), Key(SDLK_h)}, {false, false, false, false}},
        {"a held key's repeats change nothing",
         {Key(SDLK_h), Key(SDLK_h, true), Key(SDLK_r, true)},
         {false, false, true, false}},
        {"R reloads the scene", {Key(SDLK_r)}, {false, false, false, true}},
        {"other keys are the game's", {Key(SDLK_a), Key(SDLK_SPACE)}, {}},
        {"an uncovered window is shown again",
         {WindowEvent(SDL_WINDOWEVENT_EXPOSED)},
         {false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One summary gathers all the events of a case. With H pressed twice, the first press sets
        // toggleColliders and the second flips it back; a summary per event would end with it set.
        FrameEvents out;
        for (const SDL_Event& e : c.events) EventPump::Summarise(e, out);
        EXPECT_EQ(out.quit, c.expected.quit);
        EXPECT_EQ(out.resized, c.expected.resized);
        EXPECT_EQ(out.toggleColliders, c.expected.toggleColliders);
        EXPECT_EQ(out.reloadScene, c.expected.reloadScene);
        EXPECT_EQ(out.exposed, c.expected.exposed);
    }
}

}  // namespace
}  // namespace tovek
