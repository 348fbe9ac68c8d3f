/*
 * Empties SDL's queue into one FrameEvents per call, folding each event into the summary before
 * passing the same event to the caller's callback.
 */
#include "engine/platform/event_pump.h"

#include <SDL2/SDL.h>

namespace tovek {

void EventPump::Summarise(const SDL_Event& e, FrameEvents& out) {
    switch (e.type) {
        case SDL_QUIT:
            out.quit = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.quit = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) out.exposed = true;
            if (e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                out.resized = true;
            break;
        case SDL_KEYDOWN:
            if (e.key.repeat) break;
            if (e.key.keysym.sym == SDLK_ESCAPE) out.quit = true;
            // Flips rather than sets, so two presses of H drained in one call cancel out; the
            // other flags stay raised once set. The repeat check above keeps a held key from
            // flipping it again.
            if (e.key.keysym.sym == SDLK_h) out.toggleColliders = !out.toggleColliders;
            if (e.key.keysym.sym == SDLK_r) out.reloadScene = true;
            break;
        default:
            break;
    }
}

FrameEvents EventPump::Poll(const std::function<void(const SDL_Event&)>& forward) {
    FrameEvents out;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        Summarise(e, out);
        if (forward) forward(e);
    }
    return out;
}

}  // namespace tovek
