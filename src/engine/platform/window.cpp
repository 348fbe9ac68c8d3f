#include "engine/platform/window.h"

#include <SDL2/SDL.h>

#include <string>

#include "engine/core/log.h"
#include "engine/render/draw.h"
#include "engine/render/internal/draw_resources.h"
#include "engine/render/offscreen.h"

namespace tovek {

Window::Window() = default;
Window::~Window() { Close(); }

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
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        reason = SDL_GetError();
        if (reason.empty()) reason = "unknown error";
        return false;
    }
    return true;
}

void Window::QuitVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }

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
            if (frame_) return true;
        }
        Log::Warning(std::string("drawing through the graphics driver: the window's surface is unavailable (") +
                     SDL_GetError() + ")");
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        Close();
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    resources_ = std::make_shared<render_detail::DrawResources>(renderer_);
    RefreshSize();
    return true;
}

void Window::Close() {
    canvas_.reset();
    frame_.reset();
    resources_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    width_ = height_ = 0;
}

uint32_t Window::id() const { return window_ ? SDL_GetWindowID(window_) : 0; }

bool Window::Resize(int width, int height) {
    if (!window_) return false;
    SDL_SetWindowSize(window_, width, height);
    return RefreshSize();
}

bool Window::RefreshSize() {
    if (!renderer_) {
        if (!window_ || (preferGpu && !frame_)) return false;
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
        if (frame_ && w == width_ && h == height_) return false;
        auto frame = std::make_unique<OffscreenTarget>(w, h);
        if (!frame->ok()) {
            Log::Error("cannot make the window's picture: " + frame->error());
            return false;
        }
        frame_ = std::move(frame);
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
    if (!canvas_) canvas_ = std::make_unique<Canvas2D>(renderer_, width_ < 1 ? 1 : width_, height_ < 1 ? 1 : height_,
                                                       resources_);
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
    rgba.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), width_ * 4) != 0) {
        error = std::string("cannot read the window's picture: ") + SDL_GetError();
        rgba.clear();
        return false;
    }
    return true;
}

namespace {

// The usual window format is the picture's with red and blue swapped: one pass that vectorises
// (GCC's default at this level would leave it scalar), where the general blit converts pixel by
// pixel.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#endif
void SwapRedBlue(const uint32_t* __restrict src, uint32_t* __restrict dst, int n) {
    for (int x = 0; x < n; ++x) {
        const uint32_t p = src[x];
        dst[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
}

}  // namespace

void Window::Present() {
    if (frame_) {
        // The window's surface may be remade by a resize: ask for it each frame.
        SDL_Surface* screen = window_ ? SDL_GetWindowSurface(window_) : nullptr;
        SDL_Surface* picture = frame_->Flushed();
        if (screen && picture) {
            const uint32_t f = screen->format->format;
            if ((f == SDL_PIXELFORMAT_ARGB8888 || f == SDL_PIXELFORMAT_RGB888) && screen->w == picture->w &&
                screen->h == picture->h && !SDL_MUSTLOCK(screen)) {
                for (int y = 0; y < picture->h; ++y) {
                    const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(picture->pixels) +
                                                                        static_cast<size_t>(y) * picture->pitch);
                    auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(screen->pixels) +
                                                            static_cast<size_t>(y) * screen->pitch);
                    SwapRedBlue(src, dst, picture->w);
                }
            } else {
                SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
                SDL_BlitSurface(picture, nullptr, screen, nullptr);
            }
            SDL_UpdateWindowSurface(window_);
        }
        return;
    }
    if (!renderer_) return;
    SDL_RenderPresent(renderer_);
    if (resources_) resources_->NextFrame();
}

}  // namespace tovek
