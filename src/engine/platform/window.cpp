/*
 * Runs the SDL window and gets each finished frame into it by one of two routes. Open settles the
 * route: either an offscreen picture (frame_) that Present copies into the window's own surface,
 * or an SDL renderer with a Canvas2D on top. canvas, ReadPixels and Present test frame_ first and
 * turn to the renderer only without it. RefreshSize rebuilds the drawing target when the size
 * changes, while the shown* fields remember what the window last received so that Present can send
 * only the changed rows. InitVideo has to succeed before Open.
 */
#include "engine/platform/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>

#include "engine/core/frame_profile.h"
#include "engine/core/log.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/present.h"

namespace tovek {

Window::Window() = default;
Window::~Window() {
    Close();
}

// SDL takes the hint as a comma-separated list and tries the names in order. With x11, wayland,
// offscreen and dummy built in, the hint becomes "x11,wayland".
bool Window::InitVideo(std::string& reason) {
    // Left to itself SDL falls back to its invisible drivers when no display is reachable, and
    // the game would run in a window nobody can see. Unless the user names a driver, only real
    // displays are tried.
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (!chosen || !*chosen) {
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const std::string name = SDL_GetVideoDriver(i);
            if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
            if (!drivers.empty()) drivers += ",";
            drivers += name;
        }
        if (drivers.empty()) {
            reason = "this build of SDL has no display driver";
            return false;
        }
        // Must come before SDL_InitSubSystem, which picks the driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        reason = SDL_GetError();
        if (reason.empty()) reason = "unknown error";
        return false;
    }
    return true;
}

// SDL counts subsystem starts, so this pairs with one successful InitVideo. Close the windows
// first.
void Window::QuitVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Reopening is allowed, since whatever was open is closed first. On false, `error` says why and no
// window is left open.
bool Window::Open(const std::string& title, int width, int height, std::string& error) {
    Close();
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 160, 90);
    if (!preferGpu) {
        // Left to itself SDL would put the window's surface on a graphics-driver texture, starting
        // the very driver this path avoids.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_GetWindowSurface(window_)) {
            RefreshSize();
            // frame_ is set only if RefreshSize could make the picture; otherwise control drops to
            // the renderer below.
            if (frame_) return true;
        }
        Log::Warning(std::string("drawing through the graphics driver: the window's surface is unavailable (") +
                     SDL_GetError() + ")");
    }
    // Falls back step by step: accelerated with vsync, accelerated without it, then software.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        Close();
        return false;
    }
    SDL_RendererInfo info;
    // Records what the driver granted, which can differ from what was requested.
    if (SDL_GetRendererInfo(renderer_, &info) == 0) vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // Made before RefreshSize, which hands the resources to the new canvas.
    resources_ = MakeDrawResources(renderer_);
    RefreshSize();
    return true;
}

// Releases things in reverse order of dependence: canvas and resources were made from the
// renderer, and the renderer from the window. Every pointer ends up null, so calling it again does
// nothing.
void Window::Close() {
    canvas_.reset();
    frame_.reset();
    shownSurface_ = nullptr;
    resources_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    width_ = height_ = 0;
}

uint32_t Window::id() const {
    return window_ ? SDL_GetWindowID(window_) : 0;
}

// The window system may not grant the requested size, so the real one is read back. False also
// means that the size stayed the same.
bool Window::Resize(int width, int height) {
    if (!window_) return false;
    SDL_SetWindowSize(window_, width, height);
    return RefreshSize();
}

// Returns true only when the drawing target was remade. References obtained from canvas() before
// that are then dangling.
bool Window::RefreshSize() {
    if (!renderer_) {
        if (!window_ || (preferGpu && !frame_)) return false;
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
        if (frame_ && w == width_ && h == height_) return false;
        // Built aside and swapped in only once it is ok, so a failure keeps the previous picture
        // and size.
        auto frame = std::make_unique<OffscreenTarget>(w, h);
        if (!frame->ok()) {
            Log::Error("cannot make the window's picture: " + frame->error());
            return false;
        }
        frame->canvas().SetDeferLayers(true);
        frame_ = std::move(frame);
        // Makes the next Present send the whole picture, even if the new one happens to sit at the
        // old one's address.
        shownSurface_ = nullptr;
        width_ = w;
        height_ = h;
        return true;
    }
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) SDL_GetWindowSize(window_, &w, &h);
    w = w < 1 ? 1 : w;
    h = h < 1 ? 1 : h;
    if (w == width_ && h == height_ && canvas_) return false;
    width_ = w;
    height_ = h;
    canvas_ = std::make_unique<Canvas2D>(renderer_, width_, height_, resources_);
    return true;
}

Canvas2D& Window::canvas() {
    if (frame_) return frame_->canvas();
    if (!canvas_)
        canvas_ = std::make_unique<Canvas2D>(renderer_, width_ < 1 ? 1 : width_, height_ < 1 ? 1 : height_, resources_);
    return *canvas_;
}

bool Window::ReadPixels(std::vector<uint8_t>& rgba, std::string& error) {
    rgba.clear();
    if (frame_) {
        if (frame_->ReadPixels(rgba)) return true;
        error = "cannot read the window's picture";
        return false;
    }
    if (!renderer_) {
        error = "the window is closed";
        return false;
    }
    // Four bytes per pixel in R, G, B, A order, rows packed without padding: 640x360 gives 921600
    // bytes with a pitch of 2560.
    rgba.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), width_ * 4) != 0) {
        error = std::string("cannot read the window's picture: ") + SDL_GetError();
        rgba.clear();
        return false;
    }
    return true;
}

void Window::Present() {
    if (frame_) {
        // The window's surface may be remade by a resize: ask for it each frame.
        SDL_Surface* screen = window_ ? SDL_GetWindowSurface(window_) : nullptr;
        Canvas2D& canvas = frame_->canvas();
        const uint32_t f = screen ? screen->format->format : 0;
        const bool direct = screen && (f == SDL_PIXELFORMAT_ARGB8888 || f == SDL_PIXELFORMAT_RGB888) &&
                            screen->w == frame_->width() && screen->h == frame_->height() && !SDL_MUSTLOCK(screen);
        // The kept UI goes over the picture on its way into the window, not into the picture first.
        const CanvasLayer* layer = direct ? canvas.TakePendingLayer() : nullptr;
        SDL_Surface* picture = frame_->Flushed();
        if (!screen || !picture) return;
        FrameProfile::Scope copy(FramePhase::WindowCopy);
        if (!direct) {
            // Without this, the picture's alpha would blend it with what the surface already
            // holds.
            SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(picture, nullptr, screen, nullptr);
            // The next direct present then can't trust its record of the surface and sends
            // everything.
            shownSurface_ = nullptr;
            FrameProfile::Scope present(FramePhase::Present);
            SDL_UpdateWindowSurface(window_);
            return;
        }
        // TakeChanges stands first in the test below so that it runs every frame; after the ||, it
        // could be skipped and its changes left untaken.
        const uint64_t layerSerial = layer ? layer->serial : 0;
        // Where neither the picture nor the layer over it changed, the window shows it already.
        const bool whole = !canvas.TakeChanges(changedRows_) || screen != shownSurface_ ||
                           frame_.get() != shownFrame_ || layerSerial != shownLayer_;
        const int w = picture->w, h = picture->h;
        // All bits set marks every column of every row as changed.
        if (whole) changedRows_.assign(static_cast<size_t>(h), ~0ull);
        const int column = canvas.changeColumnWidth();
        rects_.clear();
        for (int y = 0; y < h && static_cast<size_t>(y) < changedRows_.size(); ++y) {
            const uint64_t mask = changedRows_[static_cast<size_t>(y)];
            if (!mask) continue;
            // Pitch counts bytes, so the row offset is added before the cast to 32-bit pixels.
            const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(picture->pixels) +
                                                                static_cast<size_t>(y) * picture->pitch);
            auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(screen->pixels) +
                                                    static_cast<size_t>(y) * screen->pitch);
            const uint32_t* over =
                layer
                    ? reinterpret_cast<const uint32_t*>(layer->pixels.data() + static_cast<size_t>(y) * picture->pitch)
                    : nullptr;
            // Each row has two entries, its start and end: row 5 uses rows[10] and rows[11].
            const int lx0 = layer ? layer->rows[static_cast<size_t>(y) * 2] : 0;
            const int lx1 = layer ? layer->rows[static_cast<size_t>(y) * 2 + 1] : 0;
            int left = w, right = 0;
            PresentChangedRow(mask, column, w, src, over, lx0, lx1, dst, left, right);
            // Changed rows go to the display in bands: a band takes in the next row when it is
            // near (a rectangle handed over costs more than a few rows more in one).
            SDL_Rect* last = rects_.empty() ? nullptr : &rects_.back();
            // After a band holding only row 10, row 19 is 19 - 11 = 8 away and joins it, making
            // the height 10; row 20 would be 9 away and start a new band. The unchanged rows
            // between are already right in the surface.
            if (last && y - (last->y + last->h) <= 8) {
                left = std::min(last->x, left), right = std::max(last->x + last->w, right);
                last->x = left, last->w = right - left, last->h = y + 1 - last->y;
            } else {
                rects_.push_back({left, y, right - left, 1});
            }
        }
        shownSurface_ = screen;
        shownFrame_ = frame_.get();
        shownLayer_ = layerSerial;
        FrameProfile::Scope present(FramePhase::Present);
        // With no changed rows, neither call is made and the window keeps what it shows.
        if (whole)
            SDL_UpdateWindowSurface(window_);
        else if (!rects_.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
        return;
    }
    if (!renderer_) return;
    FrameProfile::Scope present(FramePhase::Present);
    SDL_RenderPresent(renderer_);
    if (resources_) NextDrawFrame(*resources_);
}

}  // namespace tovek
