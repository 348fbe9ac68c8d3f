// What a window needs of the renderer to show its pictures: the fonts and textures of a graphics
// driver's renderer, and the copy of a picture's changed columns into the window's surface. The
// renderer's internals stay behind these.
#pragma once

#include <cstdint>
#include <memory>

struct SDL_Renderer;

namespace tovek {

namespace render_detail {
class DrawResources;
}

/// The fonts and the textures of texts and images for one SDL renderer, shared by its canvases.
std::shared_ptr<render_detail::DrawResources> MakeDrawResources(SDL_Renderer* renderer);
/// Marks a new picture shown: texts unused for a while are freed.
void NextDrawFrame(render_detail::DrawResources& resources);
/// Copies the changed columns of one row of the picture (`mask`: the canvas's change bits for the
/// row, `column` pixels a bit, clamped to `width`) into the window's row `out`, red and blue
/// swapped, with the kept UI `layer` (null for none) laid over its pixels [layerX0, layerX1) on the
/// way; widens [left, right) to take in every run copied.
void PresentChangedRow(uint64_t mask, int column, int width, const uint32_t* picture, const uint32_t* layer,
                       int layerX0, int layerX1, uint32_t* out, int& left, int& right);

}  // namespace tovek
