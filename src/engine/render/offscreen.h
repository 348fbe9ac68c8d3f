// A picture drawn without a window or GPU: SDL's software renderer into a memory surface. Works
// with no display at all (SDL_VIDEODRIVER=dummy), for screenshots, tests and agents' cameras.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;
struct SDL_Renderer;

namespace tovek {

class Canvas2D;

namespace render_detail {
class DrawResources;
}

class OffscreenTarget {
  public:
    /// A width x height RGBA picture; check `ok()` (sizes must be 1..16384).
    OffscreenTarget(int width, int height);
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    bool ok() const { return renderer_ != nullptr; }
    /// Why the target could not be made.
    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }

    /// The canvas drawing into this picture (valid while the target lives).
    Canvas2D& canvas();
    /// Copies the picture out as RGBA8, rows from the top down (image order): width * height * 4
    /// bytes. False (and `rgba` emptied) when the target is not ok.
    bool ReadPixels(std::vector<uint8_t>& rgba);
    /// The picture itself (RGBA32), after any queued drawing has landed; null when not ok.
    SDL_Surface* Flushed();

  private:
    int width_;
    int height_;
    std::string error_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::shared_ptr<render_detail::DrawResources> resources_;
    std::unique_ptr<Canvas2D> canvas_;
};

}  // namespace tovek
