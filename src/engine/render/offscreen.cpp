/*
 * Builds a memory surface, a software renderer on it, then a canvas given shared text and image
 * resources, each step needing the one before. A failed step leaves the renderer null, which ok()
 * reports, with the reason in error_. Flushed and ReadPixels both settle the canvas, flush the
 * renderer and advance the resources' frame before handing over pixels.
 */
#include "engine/render/offscreen.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "engine/render/draw.h"
#include "engine/render/internal/draw_resources.h"

namespace tovek {

namespace {
// At this limit a picture takes 16384 * 16384 * 4 bytes, 1 GiB.
constexpr int kMaxSide = 16384;
}

OffscreenTarget::OffscreenTarget(int width, int height) : width_(width), height_(height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        error_ = "picture size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range (1 to " +
                 std::to_string(kMaxSide) + " pixels a side)";
        return;
    }
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface_) {
        error_ = std::string("cannot make a ") + std::to_string(width) + " x " + std::to_string(height) +
                 " picture: " + SDL_GetError();
        return;
    }
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) {
        error_ = std::string("cannot start the software renderer: ") + SDL_GetError();
        SDL_FreeSurface(surface_);
        // Nulled so the destructor does not free the surface again.
        surface_ = nullptr;
        return;
    }
    resources_ = std::make_shared<render_detail::DrawResources>(renderer_);
    canvas_ = std::make_unique<Canvas2D>(renderer_, width, height, resources_);
    canvas_->DrawStraightInto(surface_);
}

OffscreenTarget::~OffscreenTarget() {
    // Dropped first, as any share of the resources it holds would keep them alive past the next
    // reset.
    canvas_.reset();
    resources_.reset();  // textures belong to the renderer: free them first
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

Canvas2D& OffscreenTarget::canvas() {
    // A failed target still yields a valid reference, to a canvas without a renderer.
    if (!canvas_) canvas_ = std::make_unique<Canvas2D>(nullptr, width_, height_);
    return *canvas_;
}

SDL_Surface* OffscreenTarget::Flushed() {
    if (!ok()) return nullptr;
    canvas_->SettleLayer();
    SDL_RenderFlush(renderer_);
    resources_->NextFrame();
    return surface_;
}

bool OffscreenTarget::ReadPixels(std::vector<uint8_t>& rgba) {
    rgba.clear();
    if (!ok()) return false;
    canvas_->SettleLayer();
    SDL_RenderFlush(renderer_);
    resources_->NextFrame();
    rgba.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
    if (SDL_MUSTLOCK(surface_)) SDL_LockSurface(surface_);
    const auto* src = static_cast<const uint8_t*>(surface_->pixels);
    const size_t row = static_cast<size_t>(width_) * 4;
    // Surface rows lie pitch bytes apart while the output is packed: at width 100, row 2 lands at
    // byte 800.
    for (int y = 0; y < height_; ++y)
        std::memcpy(rgba.data() + static_cast<size_t>(y) * row, src + static_cast<size_t>(y) * surface_->pitch, row);
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    return true;
}

}  // namespace tovek
