#include "engine/render/render_system.h"

#include "engine/scene/project_settings.h"

#include <algorithm>
#include <atomic>

#include "engine/core/frame_profile.h"
#include "engine/core/log.h"
#include "engine/physics/physics2d.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/renderer.h"
#include "engine/scene/layers.h"

namespace tovek {

namespace {

// Creation order across every game of the process: within one game it is still that game's order.
std::atomic<uint64_t> g_nextSceneOrder{1};

constexpr Color kColliderColor{0.35f, 1.f, 0.45f, 0.95f};
constexpr Color kTriggerColor{1.f, 0.85f, 0.2f, 0.95f};
constexpr Color kHighlightFill{1.f, 0.1f, 0.1f, 0.38f};
constexpr Color kHighlightEdge{1.f, 0.15f, 0.15f, 1.f};
constexpr float kDebugLinePx = 3.f;

template <class T>
void Erase(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

template <class T>
void RenderSystem::InsertBySceneOrder(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) != list.end()) return;
    if (item->sceneOrder_ == 0) item->sceneOrder_ = g_nextSceneOrder++;
    auto at = std::upper_bound(list.begin(), list.end(), item,
                               [](const T* a, const T* b) { return a->sceneOrder_ < b->sceneOrder_; });
    list.insert(at, item);
}

RenderSystem::RenderSystem(World& world) : world_(world) {}
RenderSystem::~RenderSystem() = default;

int RenderSystem::AddOverlay(Overlay overlay, int order) {
    int id = nextOverlayId_++;
    OverlayEntry entry{id, order, std::move(overlay)};
    auto at = std::upper_bound(overlays_.begin(), overlays_.end(), order,
                               [](int o, const OverlayEntry& e) { return o < e.order; });
    overlays_.insert(at, std::move(entry));
    return id;
}

void RenderSystem::RemoveOverlay(int id) {
    overlays_.erase(
        std::remove_if(overlays_.begin(), overlays_.end(), [id](const OverlayEntry& e) { return e.id == id; }),
        overlays_.end());
}

OffscreenTarget* RenderSystem::Offscreen(int width, int height, std::string& error) {
    if (!offscreen_ || offscreen_->width() != width || offscreen_->height() != height) {
        offscreen_.reset();
        auto target = std::make_unique<OffscreenTarget>(width, height);
        if (!target->ok()) {
            error = target->error();
            return nullptr;
        }
        offscreen_ = std::move(target);
    }
    return offscreen_.get();
}

void RenderSystem::Register(Camera* camera) {
    InsertBySceneOrder(cameras_, camera);
}
void RenderSystem::Unregister(Camera* camera) {
    Erase(cameras_, camera);
}
// Only a change among the static renderers can change their picture: arrows, sparks and badges
// coming and going leave it as it is.
void RenderSystem::Register(Renderer2D* renderer) {
    InsertBySceneOrder(renderers_, renderer);
    sortDirty_ = true;
    if (renderer->isStatic) ++version_;
}
void RenderSystem::Unregister(Renderer2D* renderer) {
    Erase(renderers_, renderer);
    sortDirty_ = true;
    if (renderer->isStatic) ++version_;
}

void RenderSystem::OnObjectFreed(Object& object) {
    auto onObject = [&object](const Component* c) { return &c->object() == &object; };
    cameras_.erase(std::remove_if(cameras_.begin(), cameras_.end(), onObject), cameras_.end());
    for (const Renderer2D* r : renderers_)
        if (onObject(r)) {
            sortDirty_ = true;
            if (r->isStatic) ++version_;
        }
    renderers_.erase(std::remove_if(renderers_.begin(), renderers_.end(), onObject), renderers_.end());
}

void RenderSystem::Render(Canvas2D& canvas) {
    ++renderedFrames_;
    canvas.ClearClip();
    cameraOrder_.assign(cameras_.begin(), cameras_.end());
    // A stable insertion sort: a handful of cameras, and unlike std::stable_sort no scratch buffer.
    for (size_t i = 1; i < cameraOrder_.size(); ++i)
        for (size_t j = i; j > 0 && cameraOrder_[j]->depth < cameraOrder_[j - 1]->depth; --j)
            std::swap(cameraOrder_[j], cameraOrder_[j - 1]);
    // Clearing a picture that a camera's opaque background covers anyway is a full-screen pass for
    // nothing.
    bool covered = false;
    for (Camera* camera : cameraOrder_) {
        if (!camera->IsActiveAndEnabled()) continue;
        const Rect px = camera->PixelRectFor(canvas.width(), canvas.height());
        covered = camera->backgroundColor.a >= 1.f &&
                  (camera->backgroundTopColor.a <= 0.f || camera->backgroundTopColor.a >= 1.f) && px.x <= 0.f &&
                  px.y <= 0.f && px.x + px.width >= static_cast<float>(canvas.width()) &&
                  px.y + px.height >= static_cast<float>(canvas.height());
        break;
    }
    // The first camera clears what it leaves uncovered (the bars beside a view of another aspect):
    // its kept picture then holds the cleared bars too, and copying it back clears them.
    bool drawn = false;
    for (Camera* camera : cameraOrder_) {
        if (!camera->IsActiveAndEnabled()) continue;
        DrawCamera(*camera, canvas, camera->PixelRectFor(canvas.width(), canvas.height()), !covered && !drawn);
        drawn = true;
    }
    if (!drawn) canvas.Clear(Color::Black());
    DrawOverlays(canvas);
}

void RenderSystem::RenderCamera(const Camera& camera, Canvas2D& canvas, bool withOverlays) {
    ++renderedFrames_;
    canvas.ClearClip();
    DrawCamera(camera, canvas, {0.f, 0.f, static_cast<float>(canvas.width()), static_cast<float>(canvas.height())},
               true);
    if (withOverlays) DrawOverlays(canvas);
}

void RenderSystem::DrawCamera(const Camera& camera, Canvas2D& canvas, Rect pixels, bool clearFirst) {
    // Sorting orders may change while the game runs (an object brought to the front).
    auto before = [](const Renderer2D* a, const Renderer2D* b) {
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return a->sceneOrder_ < b->sceneOrder_;
    };
    if (sortDirty_ || sorted_.size() != renderers_.size() || !std::is_sorted(sorted_.begin(), sorted_.end(), before)) {
        sorted_.assign(renderers_.begin(), renderers_.end());
        std::sort(sorted_.begin(), sorted_.end(), before);
        sortDirty_ = false;
    }
    // The leading static renderers and the background are the same picture frame after frame while
    // the camera stands still: drawn straight into memory, they are copied back instead (a fraction
    // of the cost of filling a sky and its scenery again).
    size_t first = 0;
    uint64_t prefix = 1469598103934665603ull;  // which static renderers lead, in which order
    while (first < sorted_.size() && sorted_[first]->isStatic) {
        prefix = (prefix ^ reinterpret_cast<uintptr_t>(sorted_[first])) * 1099511628211ull;
        ++first;
    }
    const bool whole = pixels.x <= 0.f && pixels.y <= 0.f &&
                       pixels.x + pixels.width >= static_cast<float>(canvas.width()) &&
                       pixels.y + pixels.height >= static_cast<float>(canvas.height());
    // Copied back whole, the kept picture may stand in only for all that lies under it: the whole
    // picture, or a first camera that clears the rest.
    const bool cacheable = first > 0 && (whole || clearFirst) && !showColliders && canvas.drawsStraight();
    StaticKey key;
    if (cacheable) {
        key = StaticKey{&camera,
                        camera.object().position(),
                        camera.orthographicSize,
                        pixels,
                        camera.backgroundColor,
                        camera.backgroundTopColor,
                        canvas.width(),
                        canvas.height(),
                        version_,
                        prefix,
                        first,
                        clearFirst};
        FrameProfile::Scope copy(FramePhase::StaticCopy);
        if (hasStatic_ && key == staticKey_ && canvas.RestorePixels(staticPixels_, staticBuilds_)) {
            FrameProfile::Scope world(FramePhase::World);
            canvas.SetClip(pixels);
            canvas.SetCamera(&camera, pixels);
            DrawRenderers(camera, canvas, first);
            return;
        }
    }
    FrameProfile::Scope copy(cacheable ? FramePhase::StaticCopy : FramePhase::World);
    if (clearFirst) canvas.Clear(Color::Black());
    canvas.SetClip(pixels);
    if (camera.backgroundTopColor.a > 0.f) {
        const Vec2 bl{pixels.x, pixels.y}, br{pixels.x + pixels.width, pixels.y};
        const Vec2 tl{pixels.x, pixels.y + pixels.height}, tr{pixels.x + pixels.width, pixels.y + pixels.height};
        const Color bottom = camera.backgroundColor, top = camera.backgroundTopColor;
        canvas.FillTriangle(bl, br, tr, bottom, bottom, top);
        canvas.FillTriangle(bl, tr, tl, bottom, top, top);
    } else {
        canvas.FillRect(pixels, camera.backgroundColor);
    }
    canvas.SetCamera(&camera, pixels);
    if (cacheable) {
        for (size_t i = 0; i < first; ++i) DrawOne(camera, canvas, sorted_[i]);
        ++staticBuilds_;
        hasStatic_ = canvas.SavePixels(staticPixels_, staticBuilds_);
        staticKey_ = key;
        FrameProfile::Scope world(FramePhase::World);
        DrawRenderers(camera, canvas, first);
        return;
    }
    DrawRenderers(camera, canvas, 0);
}

void RenderSystem::DrawOne(const Camera& camera, Canvas2D& canvas, Renderer2D* r) {
    if (!r->IsAlive() || !r->IsActiveAndEnabled()) return;
    world_.SafeCall(r, "Draw", [&] { r->Draw(canvas, camera); });
}

void RenderSystem::DrawRenderers(const Camera& camera, Canvas2D& canvas, size_t first) {
    bool keptOne = false;
    for (size_t i = first; i < sorted_.size();) {
        if (!sorted_[i]->keepPicture || keptOne || showColliders || !canvas.drawsStraight()) {
            DrawOne(camera, canvas, sorted_[i++]);
            continue;
        }
        size_t end = i;
        while (end < sorted_.size() && sorted_[end]->keepPicture) ++end;
        DrawKept(camera, canvas, i, end);
        keptOne = true;
        i = end;
    }
    if (showColliders) DrawColliders(canvas);
    canvas.SetCamera(nullptr);
    canvas.ClearClip();
}

void RenderSystem::DrawKept(const Camera& camera, Canvas2D& canvas, size_t begin, size_t end) {
    auto drawRun = [&] {
        for (size_t i = begin; i < end; ++i) DrawOne(camera, canvas, sorted_[i]);
    };
    // What the run would draw, drawn nowhere: equal prints, equal pictures. It is kept once it has
    // stayed the same for two pictures, as the UI is; until then, and whenever it moves (a badge
    // shaking), it is drawn straight.
    uint64_t print =
        1469598103934665603ull ^ (static_cast<uint64_t>(canvas.width()) << 32 | static_cast<uint32_t>(canvas.height()));
    if (!canvas.BeginPrint(print)) {
        drawRun();
        return;
    }
    drawRun();
    if (!canvas.EndPrint()) {
        keptLastPrint_ = 0;
        drawRun();
        return;
    }
    if (hasKept_ && print == keptPrint_ && canvas.CompositeLayer(kept_)) {
        ++keptReuses_;
        keptLastPrint_ = print;
        return;
    }
    if (print == keptLastPrint_ && canvas.BeginLayer(kept_)) {
        drawRun();
        canvas.EndLayer();
        hasKept_ = canvas.CompositeLayer(kept_);
        keptPrint_ = print;
        ++keptBuilds_;
        if (hasKept_) return;
    }
    keptLastPrint_ = print;
    drawRun();
}

void RenderSystem::DrawColliders(Canvas2D& canvas) {
    Physics2D* physics = world_.FindModule<Physics2D>();
    if (!physics) return;
    physics->CollectDebugShapes(shapes_);
    // The layers the project asks to see filled (the game's attack boxes).
    const uint32_t highlighted = ProjectSettings::Get().debugHighlightMask;
    for (const DebugShape& s : shapes_) {
        const bool hitbox = s.layer >= 0 && s.layer < 32 && (highlighted & (1u << s.layer)) != 0;
        const Color edge = hitbox ? kHighlightEdge : s.isTrigger ? kTriggerColor : kColliderColor;
        if (s.kind == DebugShape::Kind::Circle) {
            if (hitbox) canvas.WorldFillCircle(s.center, s.radius, kHighlightFill);
            canvas.WorldCircle(s.center, s.radius, kDebugLinePx, edge);
            continue;
        }
        if (hitbox) canvas.WorldFillPolygon(s.corners, 4, kHighlightFill);
        for (int i = 0; i < 4; ++i) {
            Vec2 a = canvas.WorldToCanvas(s.corners[i]);
            Vec2 b = canvas.WorldToCanvas(s.corners[(i + 1) % 4]);
            canvas.Line(a, b, kDebugLinePx, edge);
        }
    }
}

void RenderSystem::DrawOverlays(Canvas2D& canvas) {
    FrameProfile::Scope ui(FramePhase::Ui);
    canvas.SetCamera(nullptr);
    // An overlay may add or remove overlays (itself included) while it draws: walk a snapshot of
    // the ids and call a copy of each function.
    overlayIds_.clear();
    for (const OverlayEntry& e : overlays_) overlayIds_.push_back(e.id);
    for (int id : overlayIds_) {
        auto it = std::find_if(overlays_.begin(), overlays_.end(), [id](const OverlayEntry& e) { return e.id == id; });
        if (it == overlays_.end()) continue;
        Overlay draw = it->draw;
        try {
            draw(canvas);
        } catch (const std::exception& e) {
            Log::Error(std::string("a screen overlay failed while drawing: ") + e.what());
        }
        canvas.SetCamera(nullptr);
        canvas.ClearClip();
    }
}

}  // namespace tovek
