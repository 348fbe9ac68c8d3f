// Drawing straight into an RGBA8 picture in memory: the offscreen path (screenshots, benchmarks,
// agent cameras) fills spans and blends in place rather than paying the general software
// renderer's setup per triangle and per pixel. Coordinates are pixels with y down, pixel centres at
// +0.5; a pixel is covered when its centre lies inside, so triangles sharing an edge never both
// paint a pixel and translucent fans show no seams.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Vertex;
struct SDL_Color;

namespace tovek::render_detail {

struct RasterColor {
    uint8_t r, g, b, a;
};

class SoftRaster {
public:
    /// `pixels` are rows of `width` RGBA8 pixels (bytes in that order), `pitch` bytes apart.
    SoftRaster(uint8_t* pixels, int width, int height, int pitch);

    /// Limits drawing to [x0, x1) x [y0, y1) (clamped to the picture); `ResetClip` lifts it.
    void SetClip(int x0, int y0, int x1, int y1);
    void ResetClip();

    /// Every pixel of the clip becomes `c`, alpha included (no blending).
    void Clear(RasterColor c);
    /// A rectangle blended over the picture (opaque colours are stored directly).
    void FillRect(float x, float y, float w, float h, RasterColor c);
    /// Triangles with one colour per corner, blended; `indices` holds `indexCount` corner numbers.
    void Triangles(const SDL_Vertex* vertices, const int* indices, int indexCount);
    /// A convex polygon of `n` corners (pixels, y down, either winding) in one colour: one span a
    /// row, the same pixels a fan of triangles over it covers.
    void ConvexPolygon(const float* xy, int n, RasterColor c);
    /// An 8-bit coverage mask (`mw` x `mh`, rows tightly packed) blended in `c` with its top-left
    /// corner at pixel (x, y).
    void Mask(const uint8_t* mask, int mw, int mh, int x, int y, RasterColor c);
    /// A picture of the same size and pitch whose colours are already multiplied by their alpha
    /// (what drawing onto transparent black leaves) laid over this one, within the clip; `rows`
    /// holds per row the first and one past the last pixel worth looking at.
    void Composite(const uint8_t* premultiplied, const int* rows);

private:
    void Triangle(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c);
    void Span(int y, int x0, int x1, RasterColor c);
    /// Pixels [x0, x1) of row `y` blended in `c`'s colour at an alpha starting at `alpha` and
    /// stepping by `step` a pixel (0..255 as floats).
    void FadeSpan(int y, int x0, int x1, float alpha, float step, const SDL_Color& c);

    uint8_t* pixels_;
    int width_, height_, pitch_;
    int cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;
    std::vector<float> rowLeft_, rowRight_;  ///< a polygon's extent per row, reused
};

}  // namespace tovek::render_detail
