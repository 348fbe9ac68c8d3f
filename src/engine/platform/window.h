// The game's window: SDL video, a resizable window titled by the caller and the canvas that draws
// into it. By default the picture is drawn straight into memory and copied to the window's
// surface (no graphics driver is started: cheap in memory, and as fast as the offscreen pictures);
// `preferGpu` asks for the driver's renderer instead (vsync where offered, software as the fallback).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Rect;

namespace tovek {

class Canvas2D;
class OffscreenTarget;

namespace render_detail {
class DrawResources;
}

class Window {
  public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Starts SDL's video and events; false with SDL's reason when no display can be reached.
    static bool InitVideo(std::string& reason);
    /// Stops SDL's video (after every window is closed).
    static void QuitVideo();

    /// Opens a resizable window of width x height pixels; false with a reason.
    bool Open(const std::string& title, int width, int height, std::string& error);
    /// Set before `Open`: draw through the graphics driver rather than into memory.
    bool preferGpu = false;
    /// Whether this window draws into memory (the driver was not asked for, or not available).
    bool drawsIntoMemory() const { return frame_ != nullptr; }
    void Close();
    bool isOpen() const { return window_ != nullptr; }
    /// Whether presenting waits for the display's refresh (then the app need not sleep).
    bool vsync() const { return vsync_; }
    /// SDL's id of this window, to match window events.
    uint32_t id() const;

    /// The drawable size, pixels.
    int width() const { return width_; }
    int height() const { return height_; }
    /// Reads the size again after a resize; true when it changed.
    bool RefreshSize();
    /// Asks for a new size (the game's screen configuration); true when the drawable size changed.
    bool Resize(int width, int height);

    /// The canvas for this frame's picture (valid until the next resize).
    Canvas2D& canvas();
    /// Copies the frame drawn so far (before `Present`) as RGBA8, rows from the top down.
    bool ReadPixels(std::vector<uint8_t>& rgba, std::string& error);
    /// Shows the frame drawn since the last call. Drawing into memory, only what changed since
    /// the last frame is copied out and handed to the display.
    void Present();
    /// The next `Present` hands the whole frame over (the window's contents were lost).
    void ShowWholeNextFrame() { shownSurface_ = nullptr; }

  private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool vsync_ = false;
    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<render_detail::DrawResources> resources_;
    std::unique_ptr<Canvas2D> canvas_;
    std::unique_ptr<OffscreenTarget> frame_;  ///< the picture in memory, when drawing there
    // What the window's surface shows, drawing into memory: the frame of `shownSurface_` with the
    // layer of serial `shownLayer_` (0: none) over it. Anything else and the next frame goes whole.
    SDL_Surface* shownSurface_ = nullptr;
    const OffscreenTarget* shownFrame_ = nullptr;
    uint64_t shownLayer_ = 0;
    std::vector<uint64_t> changedRows_;  ///< reused by `Present`
    std::vector<SDL_Rect> rects_;        ///< reused by `Present`
};

}  // namespace tovek
