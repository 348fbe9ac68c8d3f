// Drawing straight into an RGBA8 picture in memory: the offscreen path (screenshots, benchmarks,
// agent cameras) fills spans and blends in place rather than paying the general software
// renderer's setup per triangle and per pixel. Coordinates are pixels with y down, pixel centres at
// +0.5; a pixel is covered when its centre lies inside, so triangles sharing an edge never both
// paint a pixel and translucent fans show no seams.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Vertex;
struct SDL_Color;

namespace tovek::render_detail {

struct RasterColor {
    uint8_t r, g, b, a;
};

// What changed in a picture, per row: a mask of 64 columns of equal width (the last may be
// narrower), fine enough to skip the still parts between two fighters, coarse enough to note
// with two shifts per span.
/// The width of a change column for a picture `width` pixels wide.
inline int ChangeColumnWidth(int width) {
    return width > 64 ? (width + 63) / 64 : 1;
}
/// The mask of the columns that pixels [x0, x1) touch (x0 < x1).
inline uint64_t ChangeBits(int x0, int x1, int column) {
    const int a = x0 / column, b = (x1 - 1) / column;
    const uint64_t upTo = b >= 63 ? ~0ull : (2ull << b) - 1;
    return upTo & ~((1ull << a) - 1);
}
/// Calls `f(x0, x1)` for each run of changed columns of a row's mask, in pixels (clamped to `width`).
template <class F>
void ForEachChangedRun(uint64_t mask, int column, int width, F&& f) {
    while (mask) {
        const int a = std::countr_zero(mask);
        const int n = std::countr_one(mask >> a);
        const int x0 = a * column, x1 = (a + n) * column;
        if (x0 < width) f(x0, x1 < width ? x1 : width);
        mask = n + a >= 64 ? 0 : mask & ~(((1ull << n) - 1) << a);
    }
}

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

    /// Set: nothing is drawn from now on; each call adds what it would draw (and the clip) to
    /// `*print` instead, so that equal prints mean equal pictures. Null draws again.
    void PrintInto(uint64_t* print) { print_ = print; }

    /// Set: every pixel written from now on is noted in `rows` (`height` masks, see
    /// `ChangeColumns`); null stops the noting.
    void TrackChanges(uint64_t* rows) { changed_ = rows; }

  private:
    void Touch(int y, int x0, int x1) {
        if (changed_) changed_[y] |= ChangeBits(x0, x1, changeColumn_);
    }
    void Triangle(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c);
    void Span(int y, int x0, int x1, RasterColor c);
    /// Pixels [x0, x1) of row `y` blended in `c`'s colour at an alpha starting at `alpha` and
    /// stepping by `step` a pixel (0..255 as floats).
    void FadeSpan(int y, int x0, int x1, float alpha, float step, const SDL_Color& c);

    uint8_t* pixels_;
    int width_, height_, pitch_;
    int cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;
    std::vector<float> rowLeft_, rowRight_;  ///< a polygon's extent per row, reused
    uint64_t* changed_ = nullptr;
    int changeColumn_ = 1;
    uint64_t* print_ = nullptr;
    void Print(const void* data, std::size_t bytes);
    void PrintCall(int kind);
};

/// Pixels [x0, x1) of one row of the picture into a window's row with red and blue swapped (the
/// usual window format is the picture's so), with `layer` (premultiplied, as `Composite` takes it;
/// null for none) laid over the pixels [layerX0, layerX1) on the way: the same bytes as
/// `Composite` and a swap after it, in one pass over the picture instead of two.
void PresentRow(const uint32_t* picture, const uint32_t* layer, int layerX0, int layerX1, uint32_t* out, int x0,
                int x1);

}  // namespace tovek::render_detail
