// Immediate 2D drawing in screen pixels (origin at the bottom-left corner, y up) for renderers and
// the UI overlay. A Canvas2D is handed out by the render backend for one picture; nothing drawn is
// kept between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Vertex;

namespace tovek {

class Camera;

namespace render_detail {
class DrawResources;
class SoftRaster;
}  // namespace render_detail

/// Which point of a text's box lands on the given position.
enum class Align {
    BottomLeft,
    Bottom,
    BottomRight,
    Left,
    Center,
    Right,
    TopLeft,
    Top,
    TopRight,
};

enum class FontWeight { Regular, Bold };

/// A picture drawn once between `Canvas2D::BeginLayer` and `EndLayer` and laid over others.
struct CanvasLayer {
    std::vector<uint8_t> pixels;  ///< colours multiplied by their alpha, the canvas's size and pitch
    std::vector<int> rows;        ///< per row, the first and one past the last pixel drawn
    uint64_t serial = 0;          ///< new with every drawing: whoever showed it knows whether it changed
};

class Canvas2D {
  public:
    /// Draws into `renderer`, whose output is `width` x `height` pixels. `resources` (fonts, text
    /// and image textures) may be shared by canvases on the same renderer; null makes its own.
    Canvas2D(SDL_Renderer* renderer, int width, int height,
             std::shared_ptr<render_detail::DrawResources> resources = nullptr);
    ~Canvas2D();
    Canvas2D(const Canvas2D&) = delete;
    Canvas2D& operator=(const Canvas2D&) = delete;

    /// Output size, pixels.
    int width() const { return width_; }
    int height() const { return height_; }
    SDL_Renderer* sdlRenderer() const { return renderer_; }

    /// Shapes and texts then go straight into `surface` (RGBA32, the renderer's own target) instead
    /// of through the renderer's general triangle path; images still go through the renderer.
    void DrawStraightInto(SDL_Surface* surface);
    bool drawsStraight() const { return raster_ != nullptr; }
    /// Copies the whole picture out and back (drawing straight only; false otherwise).
    /// `contentId` names what the buffer holds and must change whenever its bytes do: restoring the
    /// content that this picture was last saved to or restored from copies back only what was
    /// drawn since (a few fighters over a still backdrop), not the whole picture.
    bool SavePixels(std::vector<uint8_t>& out, uint64_t contentId);
    bool RestorePixels(const std::vector<uint8_t>& in, uint64_t contentId);
    /// Drawing straight: what was written since the last call (restores included), per row a mask
    /// of 64 columns `changeColumnWidth()` pixels wide, into `rows`. False when that is not known
    /// (something drew around the tracking): take all of it.
    bool TakeChanges(std::vector<uint64_t>& rows);
    int changeColumnWidth() const;
    /// Drawing straight only: what is drawn from now until `EndLayer` goes into `layer` (made the
    /// picture's size and cleared to transparent) instead of the picture, ready for
    /// `CompositeLayer`. False, and nothing redirected, when not drawing straight.
    bool BeginLayer(CanvasLayer& layer);
    void EndLayer();
    /// Lays a layer drawn between `BeginLayer` and `EndLayer` over the picture (within the clip):
    /// a picture that stays the same costs one pass instead of drawing it again.
    bool CompositeLayer(const CanvasLayer& layer);
    /// With deferring on, `CompositeLayer` leaves the layer pending instead of blending it in:
    /// whatever draws into or reads the picture next blends it first, unless the window takes it
    /// with `TakePendingLayer` and blends it while copying the picture out (one pass, not two).
    void SetDeferLayers(bool defer) { deferLayers_ = defer; }
    const CanvasLayer* TakePendingLayer();
    /// Blends a pending layer into the picture (before reading the picture's pixels).
    void SettleLayer();
    /// Drawing straight: nothing is drawn from now until `EndPrint`; what would be drawn is added
    /// to `print` instead (equal prints, equal pictures). False, and nothing changed, otherwise.
    bool BeginPrint(uint64_t& print);
    /// False when something was asked for that a print cannot hold (an image): it says nothing.
    bool EndPrint();

    // State. Tints multiply into every colour drawn until popped; clipping limits drawing to a
    // rectangle (pixels, y up) until cleared.
    void PushTint(Color tint);
    void PopTint();
    Color tint() const { return tint_; }
    void SetClip(Rect clip);
    void ClearClip();
    /// Soft (feathered) edges on filled shapes, on by default. A shape drawn wholly over an edge of
    /// its own (a limb over its outline) needs none: its edge lands on opaque colour either way.
    void SetSoftEdges(bool soft) { softEdges_ = soft; }
    bool softEdges() const { return softEdges_; }

    // Shapes, pixels, y up. Widths and radii in pixels; colours are tinted by the current tint.
    void Clear(Color color);
    void FillRect(Rect rect, Color color);
    void OutlineRect(Rect rect, float width, Color color);
    /// Corners rounded with `radius` (clamped to half the shorter side).
    void FillRoundedRect(Rect rect, float radius, Color color);
    void FillCircle(Vec2 center, float radius, Color color);
    /// A ring of `width` pixels whose outer edge is `radius`.
    void Circle(Vec2 center, float radius, float width, Color color);
    /// A thick segment with round caps, so joined segments form a continuous limb.
    void Line(Vec2 a, Vec2 b, float width, Color color);
    /// An outline `width` pixels wide centred on the edges of a convex polygon (either winding).
    void StrokeConvex(const Vec2* points, int n, float width, Color color);
    /// A simple polygon (convex or not, either winding) of `n` >= 3 points.
    void FillPolygon(const Vec2* points, int n, Color color);
    /// Filled triangle, one colour per corner (gradients).
    void FillTriangle(Vec2 a, Vec2 b, Vec2 c, Color ca, Color cb, Color cc);

    // Text in DejaVu Sans; '\n' starts a new line. `pixelSize` is the font size in pixels (lines are
    // about 1.17 times that apart); sizes round to whole pixels.
    void Text(std::string_view text, Vec2 position, float pixelSize, Color color, Align align = Align::BottomLeft,
              FontWeight weight = FontWeight::Regular);
    /// The same with a dark rim of `rimPx` pixels around every glyph, so light type reads over any
    /// part of the picture.
    void OutlinedText(std::string_view text, Vec2 position, float pixelSize, Color color, Color rim, float rimPx,
                      Align align = Align::BottomLeft, FontWeight weight = FontWeight::Regular);
    /// The size of the text's box in pixels (widest line x lines * line height).
    Vec2 MeasureText(std::string_view text, float pixelSize, FontWeight weight = FontWeight::Regular);

    /// Draws an image file of assets/ (PNG) stretched over `rect`, tinted; false when it cannot be
    /// loaded (logged once per path).
    bool Image(const std::string& assetPath, Rect rect, Color tint = Color::White());

    // World space through a camera: positions in world units, sizes in world units too.
    /// Sets the camera that the World* helpers convert through; null disables them.
    void SetCamera(const Camera* camera);
    /// The same with the camera's viewport placed on `pixels` of this canvas (renders of one camera
    /// into a whole texture).
    void SetCamera(const Camera* camera, Rect pixels);
    const Camera* camera() const { return camera_; }
    /// World point -> canvas pixel for the current camera (identity without a camera).
    Vec2 WorldToCanvas(Vec2 world) const;
    /// Canvas pixels per world unit for the current camera.
    float PixelsPerUnit() const;
    void WorldFillRect(Vec2 center, Vec2 size, Color color);
    void WorldOutlineRect(Vec2 center, Vec2 size, float widthPx, Color color);
    void WorldFillCircle(Vec2 center, float radius, Color color);
    void WorldCircle(Vec2 center, float radius, float widthPx, Color color);
    void WorldLine(Vec2 a, Vec2 b, float width, Color color);
    void WorldFillPolygon(const Vec2* points, int n, Color color);
    void WorldText(std::string_view text, Vec2 position, float height, Color color, Align align = Align::Center,
                   FontWeight weight = FontWeight::Regular);

    /// Counts draw calls since construction (benchmarks, tests).
    int64_t drawCalls() const { return drawCalls_; }

  private:
    void Flush();
    /// Triangles through the renderer, or into the surface when drawing straight.
    void Geometry(bool blended, const SDL_Vertex* vertices, int vertexCount, const int* indices, int indexCount);
    /// A convex outline with soft edges, colour already tinted.
    void FillConvex(const Vec2* points, int n, Color tinted);
    SDL_Texture* BlendTexture();
    void PushVertex(Vec2 p, Color c);
    void PushTriangle(int a, int b, int c);
    void ApplyClip();
    Vec2 ToSdl(Vec2 p) const { return {p.x, static_cast<float>(height_) - p.y}; }
    Color Tinted(Color c) const { return c * tint_; }

    SDL_Renderer* renderer_;
    int width_;
    int height_;
    std::shared_ptr<render_detail::DrawResources> resources_;
    const Camera* camera_ = nullptr;
    Rect cameraPixels_{};
    float cameraScale_ = 1.f;
    Vec2 cameraCenter_{};
    Color tint_ = Color::White();
    std::vector<Color> tintStack_;
    bool clipped_ = false;
    bool softEdges_ = true;
    Rect clip_{};
    int64_t drawCalls_ = 0;
    /// The raster to draw with, any pending layer blended in first.
    render_detail::SoftRaster* Raster() {
        if (pendingLayer_) SettleLayer();
        return raster_.get();
    }
    void ResetChanges();
    std::unique_ptr<render_detail::SoftRaster> raster_;
    std::unique_ptr<render_detail::SoftRaster> pictureRaster_;  ///< set aside while a layer is drawn
    CanvasLayer* layer_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    // Drawing straight: what the picture holds. Outside `changed_` (rows written since the last
    // save or restore) it equals the content `heldContent_` names, when `restoreKnown_`;
    // `unshown_` adds what restores wrote since `TakeChanges`, valid while `shownKnown_`.
    std::vector<uint64_t> changed_, unshown_;
    uint64_t heldContent_ = 0;
    bool restoreKnown_ = false;
    bool shownKnown_ = false;
    bool deferLayers_ = false;
    bool printing_ = false;
    bool printSpoiled_ = false;
    const CanvasLayer* pendingLayer_ = nullptr;
    // Vertex and index buffers reused by every call: no allocation once they have grown.
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace tovek
