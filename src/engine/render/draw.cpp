/*
 * Draws shapes, text and images either through an SDL renderer or, once DrawStraightInto has
 * accepted a surface, with a software raster that writes the surface's pixels. Shape calls build
 * outlines with y up, turn them into vertices with y down and send them out through FillConvex or
 * Flush, sharing the scratch lists in Buffers. With a raster, changes are kept as one word of
 * column bits per row, so that saving, restoring and showing a picture can copy just what differs.
 * Layers are drawn into buffers of their own and laid over the picture at once or held back as
 * pending.
 */
#include "engine/render/draw.h"

#include <SDL2/SDL.h>
#include <atomic>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/frame_profile.h"
#include "engine/render/camera.h"
#include "engine/render/internal/draw_resources.h"
#include "engine/render/internal/soft_raster.h"
#include "engine/scene/object.h"

namespace tovek {

// Scratch lists kept between calls so that their memory is reused. Whoever fills vertices and
// indices must leave them empty, because the next shape's indices count from zero.
struct Canvas2D::Buffers {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::vector<int> rimIndices;  ///< the soft edges of convex shapes, drawn blended
    std::vector<Vec2> points;     ///< outlines built by the shape calls
    std::vector<int> ring;        ///< ear clipping's remaining corners
    std::vector<Vec2> converted;  ///< world polygons in canvas pixels
    std::vector<float> cornerXy;  ///< a convex outline's inner corners for the span filler
};

namespace {

// Edges are softened over this many pixels so that limbs and heads do not look jagged on a
// renderer without multisampling.
constexpr float kFeather = 1.f;

// Clamps, then rounds to the nearest step: 0.5 gives 127.5 and so 128, and 1.2 gives 255.
uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.f));
}

SDL_Color ToSdlColor(Color c) {
    return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
}

render_detail::RasterColor ToRaster(SDL_Color c) {
    return {c.r, c.g, c.b, c.a};
}

// Chords of about five pixels: they stray from the true edge by well under a pixel at any size,
// and every segment more is three more triangles to fill (a small picture, such as an agent's
// camera, would otherwise pay thousands of them for a few figures).
int CircleSegments(float radius) {
    // A radius of 20 has a circumference of about 125.7 and gets 25 segments. Below a radius of
    // about 5.6 the lower bound of 6 holds, and from about 76 the upper bound of 96.
    return std::clamp(static_cast<int>(2.f * kPi * radius / 5.f), 6, 96);
}

// Shoelace sum: positive for a counter-clockwise outline with y up, negative for a clockwise one.
// Callers use the sign to find the winding and the size to spot tiny shapes.
float SignedArea(const Vec2* p, int n) {
    float a = 0.f;
    for (int i = 0; i < n; ++i) a += Vec2::Cross(p[i], p[(i + 1) % n]);
    return a * 0.5f;
}

bool IsConvex(const Vec2* p, int n) {
    int sign = 0;
    for (int i = 0; i < n; ++i) {
        float c = Vec2::Cross(p[(i + 1) % n] - p[i], p[(i + 2) % n] - p[(i + 1) % n]);
        // Straight corners and repeated points have no turning direction, so they do not count
        // against a convex outline.
        if (std::fabs(c) < 1e-6f) continue;
        int s = c > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    return true;
}

// Expects a counter-clockwise triangle. A point exactly on an edge counts as inside, so ear
// clipping also refuses an ear that touches another corner.
bool PointInTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    float d1 = Vec2::Cross(b - a, p - a);
    float d2 = Vec2::Cross(c - b, p - b);
    float d3 = Vec2::Cross(a - c, p - c);
    return d1 >= 0 && d2 >= 0 && d3 >= 0;
}

void FillConvexInto(const Vec2* p, int n, Color color, float height, bool soft, std::vector<SDL_Vertex>& out,
                    std::vector<int>& idx, std::vector<int>& rim);

}  // namespace

Canvas2D::Canvas2D(SDL_Renderer* renderer, int width, int height,
                   std::shared_ptr<render_detail::DrawResources> resources)
    : renderer_(renderer),
      width_(std::max(1, width)),
      height_(std::max(1, height)),
      resources_(std::move(resources)),
      buffers_(std::make_unique<Buffers>()) {
    // Without shared resources the canvas makes its own. With neither resources nor a renderer it
    // has none, and MeasureText falls back to an estimate.
    if (!resources_ && renderer_) resources_ = std::make_shared<render_detail::DrawResources>(renderer_);
    // Blending is the resting state: the opaque fills below switch it off and must switch it on
    // again.
    if (renderer_) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

Canvas2D::~Canvas2D() {
    // The clip is the renderer's state and would otherwise outlive this canvas.
    if (renderer_ && clipped_) SDL_RenderSetClipRect(renderer_, nullptr);
}

namespace {

// Starts at 1 because the window takes serial 0 to mean no layer.
std::atomic<uint64_t> g_nextLayerSerial{1};  // unique across the games of the process

void MergeRows(std::vector<uint64_t>& into, const std::vector<uint64_t>& rows) {
    // Bits are joined, not replaced: a row marked 0011 in one set and 0110 in the other becomes
    // 0111.
    for (size_t i = 0; i < rows.size() && i < into.size(); ++i) into[i] |= rows[i];
}

void ClearRows(std::vector<uint64_t>& rows, int height) {
    rows.assign(static_cast<size_t>(height), 0);
}

}  // namespace

// Starts an empty record of changes and hands it to the raster that draws the picture. While a
// layer is being drawn that raster waits in pictureRaster_, and the layer's own raster must not
// report its pixels as changes of the picture.
void Canvas2D::ResetChanges() {
    if (!surface_) return;
    ClearRows(changed_, surface_->h);
    if (raster_ && !pictureRaster_) raster_->TrackChanges(changed_.data());
    if (pictureRaster_) pictureRaster_->TrackChanges(changed_.data());
}

// Copies the whole surface and makes it the baseline for `contentId`. From here on changed_
// records what is drawn over that baseline, which lets RestorePixels put back those parts alone.
// Refused while a layer or a print is open.
bool Canvas2D::SavePixels(std::vector<uint8_t>& out, uint64_t contentId) {
    if (!raster_ || !surface_ || pictureRaster_ || printing_) return false;
    // A layer held back belongs to the picture, so it has to be in the pixels before they are
    // copied.
    if (pendingLayer_) SettleLayer();
    const size_t bytes = static_cast<size_t>(surface_->pitch) * static_cast<size_t>(surface_->h);
    out.resize(bytes);
    std::memcpy(out.data(), surface_->pixels, bytes);
    // These changes may not have been shown yet. They move to unshown_ before the record restarts,
    // or TakeChanges would lose them.
    MergeRows(unshown_, changed_);
    ResetChanges();
    heldContent_ = contentId;
    restoreKnown_ = true;
    return true;
}

bool Canvas2D::RestorePixels(const std::vector<uint8_t>& in, uint64_t contentId) {
    if (!raster_ || !surface_ || pictureRaster_ || printing_) return false;
    const size_t bytes = static_cast<size_t>(surface_->pitch) * static_cast<size_t>(surface_->h);
    // A copy with another byte count belongs to another surface size; it is refused before
    // anything is touched.
    if (in.size() != bytes) return false;
    // A layer not yet blended in would land on pixels about to be put back: it goes with them.
    pendingLayer_ = nullptr;
    auto* pixels = static_cast<uint8_t*>(surface_->pixels);
    // The surface still holds this very content apart from the runs in changed_, so copying those
    // runs back is enough.
    if (restoreKnown_ && contentId == heldContent_) {
        const int column = changeColumnWidth();
        for (int y = 0; y < surface_->h; ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(surface_->pitch);
            render_detail::ForEachChangedRun(
                changed_[static_cast<size_t>(y)], column, surface_->w, [&](int x0, int x1) {
                    // Four bytes a pixel: a run from x 10 to 14 starts 40 bytes into the row and
                    // is 16 bytes long.
                    const size_t at = row + static_cast<size_t>(x0) * 4;
                    std::memcpy(pixels + at, in.data() + at, static_cast<size_t>(x1 - x0) * 4);
                });
        }
        // Putting pixels back alters the surface as drawing does, so the same runs must reach the
        // display again.
        MergeRows(unshown_, changed_);
    } else {
        std::memcpy(pixels, in.data(), bytes);
        // How the old pixels differ from the copy is unknown here, so all column bits of all rows
        // are set.
        std::fill(unshown_.begin(), unshown_.end(), ~0ull);
    }
    ResetChanges();
    heldContent_ = contentId;
    restoreKnown_ = true;
    return true;
}

// The width in pixels that one bit of a row's word stands for. It follows the surface when there
// is one, as the recorded rows do.
int Canvas2D::changeColumnWidth() const {
    return render_detail::ChangeColumnWidth(surface_ ? surface_->w : width_);
}

// Gives the rows changed since the last call. False means the list cannot be relied on, as on the
// first call for a new surface or after an image went through the renderer; the caller then has to
// treat the whole picture as changed.
bool Canvas2D::TakeChanges(std::vector<uint64_t>& rows) {
    if (!raster_ || !surface_) return false;
    rows = unshown_;
    // changed_ is read but not cleared, because it also tells RestorePixels what differs from the
    // saved content. The same runs can therefore be reported again by the next call.
    MergeRows(rows, changed_);
    const bool known = shownKnown_;
    ClearRows(unshown_, surface_->h);
    shownKnown_ = true;
    return known;
}

// Turns drawing into the layer's own buffer, cleared to transparent and laid out like the surface.
// The picture's raster waits in pictureRaster_ until EndLayer. The layer's address is kept, so it
// must stay where it is until then.
bool Canvas2D::BeginLayer(CanvasLayer& layer) {
    if (!raster_ || !surface_ || pictureRaster_ || printing_) return false;
    if (pendingLayer_) SettleLayer();  // before a layer being drawn again is cleared
    layer.pixels.assign(static_cast<size_t>(surface_->pitch) * static_cast<size_t>(surface_->h), 0);
    layer.rows.clear();
    // A new serial for each drawing tells two pictures apart even when the same CanvasLayer is
    // used again.
    layer.serial = g_nextLayerSerial++;
    layer_ = &layer;
    pictureRaster_ = std::move(raster_);
    raster_ =
        std::make_unique<render_detail::SoftRaster>(layer.pixels.data(), surface_->w, surface_->h, surface_->pitch);
    // The raster just made knows nothing of the canvas's clip.
    ApplyClip();
    return true;
}

void Canvas2D::EndLayer() {
    if (!pictureRaster_) return;
    raster_ = std::move(pictureRaster_);
    // The clip may have been changed while the layer was being drawn, and the picture's raster was
    // not told.
    ApplyClip();
    // Where each row was drawn at all, so that laying a sparse layer over a picture passes only
    // over what it holds.
    CanvasLayer& layer = *layer_;
    layer_ = nullptr;
    layer.rows.assign(static_cast<size_t>(surface_->h) * 2, 0);
    for (int y = 0; y < surface_->h; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(layer.pixels.data() + static_cast<size_t>(y) * surface_->pitch);
        // The range runs from first up to but not including last, by the alpha in each pixel's top
        // byte. In a row 8 wide with pixels 2 and 5 drawn it is 2 to 6; an empty row ends as 8 to
        // 8, which covers nothing.
        int first = 0, last = surface_->w;
        while (first < last && (row[first] >> 24) == 0) ++first;
        while (last > first && (row[last - 1] >> 24) == 0) --last;
        layer.rows[static_cast<size_t>(y) * 2] = first;
        layer.rows[static_cast<size_t>(y) * 2 + 1] = last;
    }
}

// Blends a finished layer over the picture, or with deferLayers_ just remembers its address. A
// remembered layer must stay alive and unchanged until it is taken, settled or dropped.
bool Canvas2D::CompositeLayer(const CanvasLayer& layer) {
    if (!raster_ || !surface_ || pictureRaster_) return false;
    // BeginLayer empties `rows` and EndLayer fills it, so this refuses a layer still being drawn
    // as well as one of another size.
    if (layer.pixels.size() != static_cast<size_t>(surface_->pitch) * static_cast<size_t>(surface_->h) ||
        layer.rows.size() != static_cast<size_t>(surface_->h) * 2)
        return false;
    // There is room for one waiting layer, and the earlier one must go in first to keep the
    // painting order.
    if (pendingLayer_) SettleLayer();
    ++drawCalls_;
    if (deferLayers_ && !printing_) {
        pendingLayer_ = &layer;
        return true;
    }
    FrameProfile::Scope composite(FramePhase::UiComposite);
    raster_->Composite(layer.pixels.data(), layer.rows.data());
    return true;
}

// Lends the raster the caller's `print` until EndPrint, so the variable must live that long. It
// cannot be nested, nor opened while a layer is being drawn.
bool Canvas2D::BeginPrint(uint64_t& print) {
    if (!raster_ || !surface_ || pictureRaster_ || printing_) return false;
    // Blended in before the raster is redirected, so that the layer ends up in the picture and not
    // in the print.
    if (pendingLayer_) SettleLayer();
    raster_->PrintInto(&print);
    printing_ = true;
    printSpoiled_ = false;
    return true;
}

// False when no print was open or when an image was asked for meanwhile: images go through the
// renderer, so the raster never met them.
bool Canvas2D::EndPrint() {
    if (!printing_) return false;
    raster_->PrintInto(nullptr);
    printing_ = false;
    return !printSpoiled_;
}

// Hands the waiting layer, or null, to the caller, who then has to show it: the surface's pixels
// do not contain it and nothing here will blend it in later.
const CanvasLayer* Canvas2D::TakePendingLayer() {
    const CanvasLayer* layer = pendingLayer_;
    pendingLayer_ = nullptr;
    return layer;
}

void Canvas2D::SettleLayer() {
    const CanvasLayer* layer = pendingLayer_;
    // Forgotten before it is blended, so that one layer cannot be laid down twice.
    pendingLayer_ = nullptr;
    if (!layer || !raster_ || pictureRaster_) return;
    FrameProfile::Scope composite(FramePhase::UiComposite);
    raster_->Composite(layer->pixels.data(), layer->rows.data());
}

// Switches to writing the surface's pixels. A null surface, another pixel format or one that needs
// locking leaves the canvas on the renderer. The surface is borrowed: it must outlive its use here
// and keep its pixel memory.
void Canvas2D::DrawStraightInto(SDL_Surface* surface) {
    pictureRaster_.reset();
    raster_.reset();
    surface_ = nullptr;
    pendingLayer_ = nullptr;
    // Nothing is known of the new surface, so the first RestorePixels copies everything and the
    // first TakeChanges returns false.
    restoreKnown_ = shownKnown_ = false;
    if (!surface || surface->format->format != SDL_PIXELFORMAT_RGBA32 || SDL_MUSTLOCK(surface)) return;
    raster_ = std::make_unique<render_detail::SoftRaster>(static_cast<uint8_t*>(surface->pixels), surface->w,
                                                          surface->h, surface->pitch);
    surface_ = surface;
    // Sizes the record by the new height; ResetChanges does the same for changed_ and must come
    // after surface_ and raster_ are set.
    ClearRows(unshown_, surface->h);
    ResetChanges();
    // The raster draws text from masks in memory, not from textures.
    if (resources_) resources_->KeepTextMasks();
    ApplyClip();
}

// Draws indexed triangles with the raster if there is one, else with the renderer. `blended`
// steers the renderer path alone; the raster is given the vertex colours and no such hint.
void Canvas2D::Geometry(bool blended, const SDL_Vertex* vertices, int vertexCount, const int* indices, int indexCount) {
    if (indexCount <= 0) return;
    ++drawCalls_;
    if (raster_) {
        Raster()->Triangles(vertices, indices, indexCount);
        return;
    }
    if (!renderer_) return;
    // An opaque interior needs no blending; the software renderer then fills it directly instead
    // of blending through a scratch surface, which is most of a picture's cost.
    if (!blended) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_RenderGeometry(renderer_, blended ? BlendTexture() : nullptr, vertices, vertexCount, indices, indexCount);
    if (!blended) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void Canvas2D::PushTint(Color tint) {
    // Stacks the whole earlier tint and not the factor, so PopTint restores it exactly, even after
    // a factor of zero.
    tintStack_.push_back(tint_);
    tint_ = tint_ * tint;
}

void Canvas2D::PopTint() {
    // A pop without its push leaves the tint as it is.
    if (tintStack_.empty()) return;
    tint_ = tintStack_.back();
    tintStack_.pop_back();
}

void Canvas2D::SetClip(Rect clip) {
    clipped_ = true;
    clip_ = clip;
    ApplyClip();
}

void Canvas2D::ClearClip() {
    clipped_ = false;
    ApplyClip();
}

// Passes the clip to the renderer even when a raster draws, because Image still goes through the
// renderer and has to obey the same clip.
void Canvas2D::ApplyClip() {
    if (!renderer_) return;
    if (!clipped_) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        if (raster_) raster_->ResetClip();
        return;
    }
    // Rounds outwards so that partly covered pixels stay visible, and flips y. On a canvas 100
    // high, a clip at y 10.5 with height 20 runs from row floor(69.5) = 69 up to, but not
    // including, row ceil(89.5) = 90.
    int x0 = static_cast<int>(std::floor(clip_.x));
    int x1 = static_cast<int>(std::ceil(clip_.x + clip_.width));
    int y0 = static_cast<int>(std::floor(static_cast<float>(height_) - (clip_.y + clip_.height)));
    int y1 = static_cast<int>(std::ceil(static_cast<float>(height_) - clip_.y));
    SDL_Rect r{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    // An empty SDL clip rectangle means "no clipping"; a clip that covers nothing must still hide
    // everything, so it becomes a rectangle outside the target.
    if (r.w == 0 || r.h == 0) r = {-10, -10, 1, 1};
    SDL_RenderSetClipRect(renderer_, &r);
    if (raster_) raster_->SetClip(r.x, r.y, r.x + r.w, r.y + r.h);
}

void Canvas2D::Clear(Color color) {
    if (!renderer_) return;
    SDL_Color c = ToSdlColor(Tinted(color));
    ++drawCalls_;
    if (raster_) {
        // Clearing ignores the clip, as the renderer's own clear does.
        Raster()->ResetClip();
        raster_->Clear(ToRaster(c));
        ApplyClip();
        return;
    }
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderClear(renderer_);
}

// Uses the colour as given: callers apply the tint first, and doing it here too would tint twice.
void Canvas2D::PushVertex(Vec2 p, Color c) {
    Vec2 s = ToSdl(p);
    SDL_Vertex v;
    v.position = {s.x, s.y};
    v.color = ToSdlColor(c);
    // The vertices share one texture point, so the texture adds no variation across a shape.
    v.tex_coord = {0.5f, 0.5f};
    buffers_->vertices.push_back(v);
}

void Canvas2D::PushTriangle(int a, int b, int c) {
    buffers_->indices.push_back(a);
    buffers_->indices.push_back(b);
    buffers_->indices.push_back(c);
}

// Draws what PushVertex and PushTriangle gathered, then empties both lists. They are emptied even
// if there was no triangle to draw, so stray vertices cannot shift the next shape's indices.
void Canvas2D::Flush() {
    Buffers& b = *buffers_;
    Geometry(true, b.vertices.data(), static_cast<int>(b.vertices.size()), b.indices.data(),
             static_cast<int>(b.indices.size()));
    b.vertices.clear();
    b.indices.clear();
}

SDL_Texture* Canvas2D::BlendTexture() {
    return resources_ ? resources_->White() : nullptr;
}

// Fills the solid inside first and the faded rim after it. Expects a colour already tinted and an
// empty vertex list, since the raster path reads the outline from the list's start.
void Canvas2D::FillConvex(const Vec2* p, int n, Color tinted) {
    Buffers& b = *buffers_;
    b.rimIndices.clear();
    FillConvexInto(p, n, tinted, static_cast<float>(height_), softEdges_, b.vertices, b.indices, b.rimIndices);
    // Judged by the byte that will be drawn: an alpha of 0.999 rounds to 255 and counts as opaque.
    const bool opaque = ToByte(tinted.a) == 255;
    const int nv = static_cast<int>(b.vertices.size());
    if (raster_ && !b.indices.empty()) {
        // The inside is one colour: one span a row, where a fan pays a row's setup per triangle
        // (dozens of them across a rounded plate or a limb).
        const int stride = nv == n ? 1 : 2;
        auto& xy = b.cornerXy;
        xy.clear();
        // Picks the solid corners alone. Without a rim there is one vertex per corner; with one,
        // each corner has an inner and an outer vertex, so 12 corners give 24 vertices and every
        // second one is taken.
        for (int i = 0; i < n; ++i) {
            xy.push_back(b.vertices[static_cast<size_t>(i * stride)].position.x);
            xy.push_back(b.vertices[static_cast<size_t>(i * stride)].position.y);
        }
        const SDL_Color sc = b.vertices[0].color;
        Raster()->ConvexPolygon(xy.data(), n, ToRaster(sc));
        ++drawCalls_;
    } else {
        Geometry(!opaque, b.vertices.data(), nv, b.indices.data(), static_cast<int>(b.indices.size()));
    }
    // The rim fades, so it is blended even around an opaque shape. A shape without a rim has no
    // indices here and costs no draw call.
    Geometry(true, b.vertices.data(), nv, b.rimIndices.data(), static_cast<int>(b.rimIndices.size()));
    b.vertices.clear();
    b.indices.clear();
    b.rimIndices.clear();
}

void Canvas2D::FillRect(Rect rect, Color color) {
    if (!renderer_ || rect.width <= 0.f || rect.height <= 0.f) return;
    SDL_Color c = ToSdlColor(Tinted(color));
    // Tested after tinting and rounding, so a colour that rounds to zero alpha costs nothing.
    if (c.a == 0) return;
    if (raster_) {
        // Canvas y is the bottom edge, while the raster wants the top row: on a canvas 100 high, y
        // 10 and height 20 start at row 70.
        Raster()->FillRect(rect.x, static_cast<float>(height_) - (rect.y + rect.height), rect.width, rect.height,
                           ToRaster(c));
        ++drawCalls_;
        return;
    }
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_FRect r{rect.x, static_cast<float>(height_) - (rect.y + rect.height), rect.width, rect.height};
    // Opaque fills skip blending: the software renderer blends pixel by pixel even at full alpha.
    if (c.a == 255) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_RenderFillRectF(renderer_, &r);
    if (c.a == 255) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    ++drawCalls_;
}

void Canvas2D::OutlineRect(Rect rect, float width, Color color) {
    if (rect.width <= 0.f || rect.height <= 0.f || width <= 0.f) return;
    // Opposite bars may meet but not overlap. A 10 by 4 box with width 3 gets bars of 2, and its
    // side bars shrink to height 0, which FillRect drops.
    float w = std::min(width, std::min(rect.width, rect.height) * 0.5f);
    FillRect({rect.x, rect.y, rect.width, w}, color);
    FillRect({rect.x, rect.y + rect.height - w, rect.width, w}, color);
    // The side bars fit between the bottom and top ones, so a translucent colour is not laid twice
    // in the corners.
    FillRect({rect.x, rect.y + w, w, rect.height - 2.f * w}, color);
    FillRect({rect.x + rect.width - w, rect.y + w, w, rect.height - 2.f * w}, color);
}

// Fills a convex outline (either winding) with a feathered rim: the solid part is inset by half the
// feather and the rim fades to transparent half a feather outside, so the shape keeps its size.
namespace {
void FillConvexInto(const Vec2* p, int n, Color color, float height, bool soft, std::vector<SDL_Vertex>& out,
                    std::vector<int>& idx, std::vector<int>& rim) {
    float area = SignedArea(p, n);
    float wind = area >= 0.f ? 1.f : -1.f;  // outward normal of edge (d.x, d.y) is wind * (d.y, -d.x)
    // Tiny shapes keep hard edges, as the inset would eat most of them: a 2 by 2 square would be
    // left with a solid middle of 1 by 1.
    bool feather = soft && std::fabs(area) > 4.f;
    SDL_Color solid = ToSdlColor(color);
    SDL_Color clear = solid;
    clear.a = 0;
    int base = static_cast<int>(out.size());
    auto push = [&](Vec2 q, SDL_Color c) {
        SDL_Vertex v;
        v.position = {q.x, height - q.y};
        v.color = c;
        v.tex_coord = {0.5f, 0.5f};
        out.push_back(v);
    };
    for (int i = 0; i < n; ++i) {
        Vec2 prev = p[(i + n - 1) % n], cur = p[i], next = p[(i + 1) % n];
        Vec2 d0 = (cur - prev).Normalized(), d1 = (next - cur).Normalized();
        Vec2 n0 = Vec2{d0.y, -d0.x} * wind, n1 = Vec2{d1.y, -d1.x} * wind;
        Vec2 normal = (n0 + n1).Normalized();
        float cosHalf = Vec2::Dot(normal, n1);
        // Dividing by the cosine keeps the shifted corner half a feather from both edges: at a
        // right angle 0.5 / 0.707 = 0.707 along the diagonal, which is 0.5 along each axis. At
        // very sharp corners the quotient would throw the point far out, so the plain half feather
        // is used.
        float len = cosHalf > 0.25f ? 0.5f * kFeather / cosHalf : 0.5f * kFeather;
        if (!feather) {
            push(cur, solid);
            continue;
        }
        push(cur - normal * len, solid);
        push(cur + normal * len, clear);
    }
    int stride = feather ? 2 : 1;
    // A fan around corner 0; `stride` steps over the outer vertices when there is a rim.
    for (int i = 1; i + 1 < n; ++i) {
        idx.push_back(base);
        idx.push_back(base + i * stride);
        idx.push_back(base + (i + 1) * stride);
    }
    if (feather) {
        for (int i = 0; i < n; ++i) {
            int j = (i + 1) % n;
            // Each edge's strip of rim is two triangles between the inner and outer vertices of
            // corners i and j. The last edge wraps round to corner 0.
            int ai = base + i * 2, ao = ai + 1, bi = base + j * 2, bo = bi + 1;
            rim.push_back(ai);
            rim.push_back(ao);
            rim.push_back(bo);
            rim.push_back(ai);
            rim.push_back(bo);
            rim.push_back(bi);
        }
    }
}

}  // namespace

void Canvas2D::FillRoundedRect(Rect rect, float radius, Color color) {
    if (rect.width <= 0.f || rect.height <= 0.f) return;
    // A larger radius would make the arcs cross: a 40 by 10 bar asked for 8 gets 5 and becomes a
    // pill.
    float r = Clamp(radius, 0.f, std::min(rect.width, rect.height) * 0.5f);
    if (r < 0.5f) {
        FillRect(rect, color);
        return;
    }
    auto& pts = buffers_->points;
    pts.clear();
    // Chords per corner: a radius of 20 gives 25 / 4 = 6, so 7 points a corner and 28 in all.
    int seg = std::max(3, CircleSegments(r) / 4);
    const Vec2 centers[4] = {{rect.x + rect.width - r, rect.y + r},
                             {rect.x + rect.width - r, rect.y + rect.height - r},
                             {rect.x + r, rect.y + rect.height - r},
                             {rect.x + r, rect.y + r}};
    // In the order of `centers`: bottom right, top right, top left, bottom left. The arcs then
    // join into one counter-clockwise outline, and the straight sides come from linking their
    // ends.
    const float start[4] = {-90.f, 0.f, 90.f, 180.f};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= seg; ++i) {
            float a = (start[c] + 90.f * static_cast<float>(i) / static_cast<float>(seg)) * kDegToRad;
            pts.push_back(centers[c] + Vec2{std::cos(a), std::sin(a)} * r);
        }
    FillConvex(pts.data(), static_cast<int>(pts.size()), Tinted(color));
}

void Canvas2D::FillCircle(Vec2 center, float radius, Color color) {
    if (radius <= 0.f) return;
    auto& pts = buffers_->points;
    pts.clear();
    int seg = CircleSegments(radius);
    for (int i = 0; i < seg; ++i) {
        float a = 2.f * kPi * static_cast<float>(i) / static_cast<float>(seg);
        pts.push_back(center + Vec2{std::cos(a), std::sin(a)} * radius);
    }
    FillConvex(pts.data(), seg, Tinted(color));
}

void Canvas2D::Circle(Vec2 center, float radius, float width, Color color) {
    if (radius <= 0.f || width <= 0.f) return;
    // A band this wide leaves no hole, so a disc is drawn instead.
    if (width >= radius) {
        FillCircle(center, radius, color);
        return;
    }
    Color c = Tinted(color);
    Color clear = c;
    clear.a = 0.f;
    int seg = CircleSegments(radius);
    // Four rings from the outside in: faded, solid, solid, faded.
    float h = 0.5f * kFeather;
    // The band grows inwards from `radius`. For radius 10 and width 2 the rings lie at 10.5, 9.5,
    // 8.5 and 7.5: solid between the middle two, fading on both sides. The innermost stops at the
    // centre.
    const float radii[4] = {radius + h, radius - h, radius - width + h, std::max(0.f, radius - width - h)};
    const Color colors[4] = {clear, c, c, clear};
    for (int i = 0; i < seg; ++i) {
        float a = 2.f * kPi * static_cast<float>(i) / static_cast<float>(seg);
        Vec2 dir{std::cos(a), std::sin(a)};
        for (int k = 0; k < 4; ++k) PushVertex(center + dir * radii[k], colors[k]);
    }
    for (int i = 0; i < seg; ++i) {
        int j = (i + 1) % seg;
        for (int k = 0; k < 3; ++k) {
            // Each direction has four vertices, outermost first, so ring k of direction i is
            // vertex i * 4 + k.
            int a0 = i * 4 + k, a1 = a0 + 1, b0 = j * 4 + k, b1 = b0 + 1;
            PushTriangle(a0, b0, b1);
            PushTriangle(a0, b1, a1);
        }
    }
    Flush();
}

// Strokes a closed convex outline with the band centred on it, half to each side, where Circle
// grows inwards. Either winding will do, as `wind` turns the normals outwards.
void Canvas2D::StrokeConvex(const Vec2* p, int n, float width, Color color) {
    if (!p || n < 3 || width <= 0.f) return;
    Color c = Tinted(color);
    Color clear = c;
    clear.a = 0.f;
    const float wind = SignedArea(p, n) >= 0.f ? 1.f : -1.f;
    // Four rings along the outline, outside in: faded, solid, solid, faded; one band of quads
    // instead of a capsule per edge.
    const float h = 0.5f * kFeather, half = width * 0.5f;
    // A width of 4 gives 2.5, 1.5, -1.5 and -2.5, positive being outside the outline.
    const float offsets[4] = {half + h, half - h, -half + h, -half - h};
    const Color colors[4] = {clear, c, c, clear};
    for (int i = 0; i < n; ++i) {
        const Vec2 prev = p[(i + n - 1) % n], cur = p[i], next = p[(i + 1) % n];
        const Vec2 d0 = (cur - prev).Normalized(), d1 = (next - cur).Normalized();
        const Vec2 n0 = Vec2{d0.y, -d0.x} * wind, n1 = Vec2{d1.y, -d1.x} * wind;
        const Vec2 normal = (n0 + n1).Normalized();
        const float cosHalf = Vec2::Dot(normal, n1);
        // Stretches the offset at corners so that the band keeps its width along the edges: about
        // 1.41 at a right angle. Very sharp corners are not stretched, or they would grow long
        // spikes.
        const float scale = cosHalf > 0.25f ? 1.f / cosHalf : 1.f;
        for (int k = 0; k < 4; ++k) PushVertex(cur + normal * (offsets[k] * scale), colors[k]);
    }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        for (int k = 0; k < 3; ++k) {
            const int a0 = i * 4 + k, a1 = a0 + 1, b0 = j * 4 + k, b1 = b0 + 1;
            PushTriangle(a0, b0, b1);
            PushTriangle(a0, b1, a1);
        }
    }
    Flush();
}

void Canvas2D::Line(Vec2 a, Vec2 b, float width, Color color) {
    if (width <= 0.f) return;
    float r = width * 0.5f;
    Vec2 d = b - a;
    float len = d.Length();
    // Too short to have a usable direction, so it becomes a dot as wide as the line.
    if (len < 1e-4f) {
        FillCircle(a, r, color);
        return;
    }
    // A capsule: one convex outline, so a translucent limb has no darker overlap at its ends.
    auto& pts = buffers_->points;
    pts.clear();
    float base = std::atan2(d.y, d.x);
    int seg = std::max(3, CircleSegments(r) / 2);
    for (int i = 0; i <= seg; ++i) {
        // Half a turn around b, from the right of the line's direction to its left; the next loop
        // goes on around a. Joining the two arcs makes the long sides.
        float t = base - kPi * 0.5f + kPi * static_cast<float>(i) / static_cast<float>(seg);
        pts.push_back(b + Vec2{std::cos(t), std::sin(t)} * r);
    }
    for (int i = 0; i <= seg; ++i) {
        float t = base + kPi * 0.5f + kPi * static_cast<float>(i) / static_cast<float>(seg);
        pts.push_back(a + Vec2{std::cos(t), std::sin(t)} * r);
    }
    FillConvex(pts.data(), static_cast<int>(pts.size()), Tinted(color));
}

void Canvas2D::FillPolygon(const Vec2* points, int n, Color color) {
    if (!points || n < 3) return;
    Color c = Tinted(color);
    if (IsConvex(points, n)) {
        FillConvex(points, n, c);
        return;
    }
    // Ear clipping over a counter-clockwise copy of the corner list.
    bool ccw = SignedArea(points, n) >= 0.f;
    auto& ring = buffers_->ring;
    ring.clear();
    // `ring` holds positions in `points`, reversed for a clockwise outline, while the vertices are
    // pushed in their given order. A ring entry therefore serves as a vertex index too.
    for (int i = 0; i < n; ++i) {
        ring.push_back(ccw ? i : n - 1 - i);
        PushVertex(points[i], c);
    }
    int guard = n * n;
    while (ring.size() > 3 && guard-- > 0) {
        int m = static_cast<int>(ring.size());
        bool clipped = false;
        for (int i = 0; i < m; ++i) {
            int ia = ring[(i + m - 1) % m], ib = ring[i], ic = ring[(i + 1) % m];
            Vec2 pa = points[ia], pb = points[ib], pc = points[ic];
            if (Vec2::Cross(pb - pa, pc - pb) <= 0.f) continue;  // reflex corner
            // A remaining corner inside the candidate triangle means that cutting it off would
            // cover ground outside the polygon.
            bool inside = false;
            for (int k = 0; k < m && !inside; ++k) {
                int ik = ring[k];
                if (ik == ia || ik == ib || ik == ic) continue;
                inside = PointInTriangle(points[ik], pa, pb, pc);
            }
            if (inside) continue;
            PushTriangle(ia, ib, ic);
            ring.erase(ring.begin() + i);
            clipped = true;
            // Positions in the ring have shifted, so the search starts again from its beginning.
            break;
        }
        if (!clipped) break;  // self-intersecting: draw what was found
    }
    // The last three corners need no search: a polygon of 5 corners loses two ears in the loop and
    // ends here with its third triangle.
    if (ring.size() == 3) PushTriangle(ring[0], ring[1], ring[2]);
    // This path adds no faded rim, so concave shapes have hard edges whatever softEdges_ says.
    Flush();
}

// Each corner has its own colour and the fill runs smoothly between them. The fixed indices 0, 1,
// 2 rely on the vertex list being empty.
void Canvas2D::FillTriangle(Vec2 a, Vec2 b, Vec2 c, Color ca, Color cb, Color cc) {
    PushVertex(a, Tinted(ca));
    PushVertex(b, Tinted(cb));
    PushVertex(c, Tinted(cc));
    PushTriangle(0, 1, 2);
    Flush();
}

namespace {

// Splits at '\n' without copying: calls fn(line, index) for each line.
template <class Fn>
int ForEachLine(std::string_view text, Fn&& fn) {
    // An empty text still counts as one line, and a newline at the end adds an empty line: "a"
    // followed by a newline makes two calls and returns 2.
    int index = 0;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        fn(line, index++);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return index;
}

// Text is set in whole pixel sizes from 1 to 512: 12.5 becomes 13 and 0.2 becomes 1.
int PixelSizeOf(float pixelSize) {
    return std::clamp(static_cast<int>(std::lround(pixelSize)), 1, 512);
}

}  // namespace

Vec2 Canvas2D::MeasureText(std::string_view text, float pixelSize, FontWeight weight) {
    int size = PixelSizeOf(pixelSize);
    if (!resources_) {
        // No renderer: an estimate keeps layouts sensible in tests without video.
        float widest = 0.f;
        // Counts bytes, not letters. Two lines with at most 10 bytes at size 20 measure 120 by
        // 46.8.
        int lines = ForEachLine(text, [&](std::string_view line, int) {
            widest = std::max(widest, static_cast<float>(line.size()) * static_cast<float>(size) * 0.6f);
        });
        return {widest, static_cast<float>(lines) * static_cast<float>(size) * 1.17f};
    }
    int widest = 0;
    int lines = ForEachLine(text, [&](std::string_view line, int) {
        widest = std::max(widest, resources_->LineWidth(line, size, weight));
    });
    return {static_cast<float>(widest), static_cast<float>(lines * resources_->LineSkip(size, weight))};
}

void Canvas2D::Text(std::string_view text, Vec2 position, float pixelSize, Color color, Align align,
                    FontWeight weight) {
    if (!renderer_ || !resources_ || text.empty()) return;
    Color c = Tinted(color);
    if (c.a <= 0.f) return;
    int size = PixelSizeOf(pixelSize);
    Vec2 box = MeasureText(text, pixelSize, weight);
    // Relies on Align being numbered row by row from the bottom left: value 5 is column 2, row 1,
    // the right end of the middle row.
    int idx = static_cast<int>(align);
    int column = idx % 3;  // 0 left, 1 centre, 2 right
    int row = idx / 3;     // 0 bottom, 1 middle, 2 top
    // The upper edge of the whole block, y up. Bottom alignment puts the block's foot at
    // `position`, so the full height is added; top alignment adds nothing.
    float top = position.y + (row == 0 ? box.y : row == 1 ? box.y * 0.5f : 0.f);
    float skip = static_cast<float>(resources_->LineSkip(size, weight));
    SDL_Color sc = ToSdlColor(c);
    ForEachLine(text, [&](std::string_view line, int i) {
        const auto& t = resources_->Line(line, size, weight);
        // A line with nothing to draw is skipped but keeps its place, as the lines below are set
        // by their index.
        if (!t.texture && t.mask.empty()) return;
        float w = static_cast<float>(t.width);
        // Each line is aligned by its own width, not by that of the widest one.
        float x = position.x - (column == 1 ? w * 0.5f : column == 2 ? w : 0.f);
        float lineTop = top - skip * static_cast<float>(i);
        // Whole pixels keep the letters sharp, and let the raster path turn the position into
        // integers without loss.
        SDL_FRect dst{std::round(x), std::round(static_cast<float>(height_) - lineTop), w,
                      static_cast<float>(t.height)};
        if (raster_) {
            Raster()->Mask(t.mask.data(), t.width, t.height, static_cast<int>(dst.x), static_cast<int>(dst.y),
                           ToRaster(sc));
            ++drawCalls_;
            return;
        }
        // Colour and alpha stay set on an SDL texture, so they are given anew before each copy.
        SDL_SetTextureColorMod(t.texture, sc.r, sc.g, sc.b);
        SDL_SetTextureAlphaMod(t.texture, sc.a);
        SDL_RenderCopyF(renderer_, t.texture, nullptr, &dst);
        ++drawCalls_;
    });
}

void Canvas2D::OutlinedText(std::string_view text, Vec2 position, float pixelSize, Color color, Color rim, float rimPx,
                            Align align, FontWeight weight) {
    // The rim is a whole number of pixels from 0 to 16, so 0.4 rounds to 0 and draws plain text.
    const int o = std::clamp(static_cast<int>(std::lround(rimPx)), 0, 16);
    if (o == 0 || rim.a <= 0.f) {
        Text(text, position, pixelSize, color, align, weight);
        return;
    }
    if (!raster_) {
        // Without the raster the rim is four shifted copies under the text. They overlap, so a
        // translucent rim comes out uneven here, while the raster path lays down a single mask.
        for (Vec2 d : {Vec2{-1.f, 0.f}, Vec2{1.f, 0.f}, Vec2{0.f, -1.f}, Vec2{0.f, 1.f}})
            Text(text, position + d * static_cast<float>(o), pixelSize, rim, align, weight);
        Text(text, position, pixelSize, color, align, weight);
        return;
    }
    if (!resources_ || text.empty()) return;
    const Color rc = Tinted(rim);
    if (rc.a > 0.f) {
        const int size = PixelSizeOf(pixelSize);
        const Vec2 box = MeasureText(text, pixelSize, weight);
        const int idx = static_cast<int>(align);
        const int column = idx % 3, row = idx / 3;
        // The same placement as in Text: the two must be changed together, or the rim slips away
        // from its letters.
        const float top = position.y + (row == 0 ? box.y : row == 1 ? box.y * 0.5f : 0.f);
        const float skip = static_cast<float>(resources_->LineSkip(size, weight));
        const SDL_Color sc = ToSdlColor(rc);
        ForEachLine(text, [&](std::string_view line, int i) {
            auto& t = resources_->Line(line, size, weight);
            if (t.mask.empty()) return;
            const float w = static_cast<float>(t.width);
            const float x = position.x - (column == 1 ? w * 0.5f : column == 2 ? w : 0.f);
            const float lineTop = top - skip * static_cast<float>(i);
            const auto& mask = render_detail::DrawResources::Rim(t, o);
            // The rim's mask is `o` pixels larger on each side and so starts that much further
            // left and up: a 50 by 20 line with a rim of 2 uses a 54 by 24 mask.
            Raster()->Mask(mask.data(), t.width + 2 * o, t.height + 2 * o, static_cast<int>(std::round(x)) - o,
                           static_cast<int>(std::round(static_cast<float>(height_) - lineTop)) - o, ToRaster(sc));
            ++drawCalls_;
        });
    }
    Text(text, position, pixelSize, color, align, weight);
}

bool Canvas2D::Image(const std::string& assetPath, Rect rect, Color tint) {
    if (!renderer_ || !resources_) return false;
    int w = 0, h = 0;
    SDL_Texture* tex = resources_->Image(assetPath, &w, &h);
    if (!tex) return false;
    SDL_Color sc = ToSdlColor(Tinted(tint));
    SDL_SetTextureColorMod(tex, sc.r, sc.g, sc.b);
    SDL_SetTextureAlphaMod(tex, sc.a);
    SDL_FRect dst{rect.x, static_cast<float>(height_) - (rect.y + rect.height), rect.width, rect.height};
    // A print cannot take in an image, so nothing is drawn and EndPrint will answer false. The
    // call still returns true, because the image was found.
    if (printing_) {
        printSpoiled_ = true;
        return true;
    }
    // A waiting layer was laid down before this image and has to be in the pixels first, or it
    // would end up on top.
    if (raster_) {
        // The renderer writes behind the raster's back: nothing is known of what changed.
        if (pendingLayer_) SettleLayer();
        restoreKnown_ = shownKnown_ = false;
    }
    SDL_RenderCopyF(renderer_, tex, nullptr, &dst);
    // Drawing straight into the surface must not overtake the renderer's queued copy.
    if (raster_) SDL_RenderFlush(renderer_);
    ++drawCalls_;
    return true;
}

// Null ends world drawing: the World calls then take their coordinates as canvas pixels, at one
// pixel per unit.
void Canvas2D::SetCamera(const Camera* camera) {
    if (!camera) {
        camera_ = nullptr;
        return;
    }
    SetCamera(camera, camera->PixelRectFor(width_, height_));
}

// Copies the camera's place and zoom. A camera moved or zoomed afterwards changes nothing here
// until it is set again.
void Canvas2D::SetCamera(const Camera* camera, Rect pixels) {
    camera_ = camera;
    if (!camera) return;
    cameraPixels_ = pixels;
    float ortho = camera->orthographicSize > 1e-6f ? camera->orthographicSize : 1e-6f;
    // The height alone sets the zoom: 360 pixels at size 5 make 36 pixels per unit, whatever the
    // width.
    cameraScale_ = cameraPixels_.height / (2.f * ortho);
    Vec3 p = camera->object().position();
    cameraCenter_ = {p.x, p.y};
}

Vec2 Canvas2D::WorldToCanvas(Vec2 world) const {
    if (!camera_) return world;
    Vec2 mid{cameraPixels_.x + cameraPixels_.width * 0.5f, cameraPixels_.y + cameraPixels_.height * 0.5f};
    // World and canvas both have y up, so nothing is flipped here.
    return mid + (world - cameraCenter_) * cameraScale_;
}

float Canvas2D::PixelsPerUnit() const {
    return camera_ ? cameraScale_ : 1.f;
}

void Canvas2D::WorldFillRect(Vec2 center, Vec2 size, Color color) {
    Vec2 c = WorldToCanvas(center);
    float s = PixelsPerUnit();
    // From the centre to the lower left corner: at 36 pixels per unit, a 2 by 1 box centred on
    // pixel (100, 50) is 72 by 36 and starts at (64, 32).
    FillRect({c.x - size.x * s * 0.5f, c.y - size.y * s * 0.5f, size.x * s, size.y * s}, color);
}

// The outline's width is in pixels and stays the same at any zoom, while WorldLine takes its width
// in world units.
void Canvas2D::WorldOutlineRect(Vec2 center, Vec2 size, float widthPx, Color color) {
    Vec2 c = WorldToCanvas(center);
    float s = PixelsPerUnit();
    OutlineRect({c.x - size.x * s * 0.5f, c.y - size.y * s * 0.5f, size.x * s, size.y * s}, widthPx, color);
}

void Canvas2D::WorldFillCircle(Vec2 center, float radius, Color color) {
    FillCircle(WorldToCanvas(center), radius * PixelsPerUnit(), color);
}

void Canvas2D::WorldCircle(Vec2 center, float radius, float widthPx, Color color) {
    Circle(WorldToCanvas(center), radius * PixelsPerUnit(), widthPx, color);
}

void Canvas2D::WorldLine(Vec2 a, Vec2 b, float width, Color color) {
    Line(WorldToCanvas(a), WorldToCanvas(b), width * PixelsPerUnit(), color);
}

void Canvas2D::WorldFillPolygon(const Vec2* points, int n, Color color) {
    if (!points || n < 3) return;
    // A list of its own, because FillPolygon reads these corners while it fills the other scratch
    // lists.
    auto& converted = buffers_->converted;
    converted.clear();
    for (int i = 0; i < n; ++i) converted.push_back(WorldToCanvas(points[i]));
    FillPolygon(converted.data(), n, color);
}

void Canvas2D::WorldText(std::string_view text, Vec2 position, float height, Color color, Align align,
                         FontWeight weight) {
    // `height` is in world units: 0.5 at 36 pixels per unit asks for 18-pixel text. Sizes are
    // rounded to whole pixels, so text grows in steps as the camera zooms.
    Text(text, WorldToCanvas(position), height * PixelsPerUnit(), color, align, weight);
}

}  // namespace tovek
