// The world's picture: every enabled camera in depth order draws its background, the world
// renderers (by sorting order, then scene order) and the collider debug view; then the overlays
// (the UI) go on top of everything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/draw.h"
#include "engine/scene/world.h"

namespace tovek {

class Camera;
class Canvas2D;
class OffscreenTarget;
class Renderer2D;
struct DebugShape;

class RenderSystem : public WorldSystem {
  public:
    explicit RenderSystem(World& world);
    ~RenderSystem() override;

    /// Outlines every collider (triggers in another colour; the project's highlighted layers filled red).
    bool showColliders = false;

    using Overlay = std::function<void(Canvas2D&)>;
    /// Adds a screen-space drawing step after all cameras; lower `order` first, then in the order
    /// added. Returns an id for `RemoveOverlay`.
    int AddOverlay(Overlay overlay, int order = 0);
    void RemoveOverlay(int id);

    /// Draws the whole picture into `canvas` (the screen or an offscreen target of any size). With
    /// no camera the picture is black.
    void Render(Canvas2D& canvas);
    /// Draws what one camera sees, filling `canvas` with the camera's viewport mapped onto it.
    /// `withOverlays` adds the UI on top.
    void RenderCamera(const Camera& camera, Canvas2D& canvas, bool withOverlays);

    /// A reusable offscreen picture of that size (screenshots, agents' cameras), or null with
    /// `error` set when none can be made.
    OffscreenTarget* Offscreen(int width, int height, std::string& error);

    /// Enabled cameras and renderers, in scene order.
    const std::vector<Camera*>& cameras() const { return cameras_; }
    const std::vector<Renderer2D*>& renderers() const { return renderers_; }

    void Register(Camera* camera);
    void Unregister(Camera* camera);
    void Register(Renderer2D* renderer);
    void Unregister(Renderer2D* renderer);
    void OnObjectFreed(Object& object) override;

    /// Frames rendered since the world began (tests).
    int64_t renderedFrames() const { return renderedFrames_; }
    /// How often the picture of the static renderers was drawn afresh (tests, benchmarks).
    int64_t staticPictureBuilds() const { return staticBuilds_; }
    /// How often the kept picture of the renderers that keep theirs was drawn, and laid over a
    /// picture instead of drawing them (tests, benchmarks).
    int64_t keptPictureBuilds() const { return keptBuilds_; }
    int64_t keptPictureReuses() const { return keptReuses_; }

  private:
    template <class T>
    static void InsertBySceneOrder(std::vector<T*>& list, T* item);
    /// `clearFirst`: the picture is cleared to black before the camera draws (it is the first).
    void DrawCamera(const Camera& camera, Canvas2D& canvas, Rect pixels, bool clearFirst);
    void DrawRenderers(const Camera& camera, Canvas2D& canvas, size_t first);
    void DrawOne(const Camera& camera, Canvas2D& canvas, Renderer2D* renderer);
    /// The run [begin, end) of renderers that keep their picture.
    void DrawKept(const Camera& camera, Canvas2D& canvas, size_t begin, size_t end);
    void DrawColliders(Canvas2D& canvas);
    void DrawOverlays(Canvas2D& canvas);

    World& world_;
    std::vector<Camera*> cameras_;
    std::vector<Renderer2D*> renderers_;
    std::vector<Renderer2D*> sorted_;
    std::vector<Camera*> cameraOrder_;
    std::vector<DebugShape> shapes_;
    struct OverlayEntry {
        int id;
        int order;
        Overlay draw;
    };
    std::vector<OverlayEntry> overlays_;
    std::vector<int> overlayIds_;
    int nextOverlayId_ = 1;
    // The picture after the background and the leading static renderers, and what it was made of.
    struct StaticKey {
        const Camera* camera = nullptr;
        Vec3 position{};
        float orthographicSize = 0.f;
        Rect pixels{};
        Color background{}, backgroundTop{};
        int width = 0, height = 0;
        uint64_t version = 0;  ///< of the set of static renderers
        uint64_t prefix = 0;   ///< the leading static renderers and their order
        size_t count = 0;
        bool cleared = false;
        bool operator==(const StaticKey&) const = default;
    };
    StaticKey staticKey_{};
    bool hasStatic_ = false;
    std::vector<uint8_t> staticPixels_;
    uint64_t version_ = 1;      ///< bumped whenever a static renderer comes or goes
    int64_t staticBuilds_ = 0;  ///< also names the content of `staticPixels_`
    // The picture of the first run of renderers that keep theirs, and what it was made of.
    CanvasLayer kept_;
    bool hasKept_ = false;
    uint64_t keptPrint_ = 0, keptLastPrint_ = 0;
    int64_t keptBuilds_ = 0, keptReuses_ = 0;
    std::unique_ptr<OffscreenTarget> offscreen_;
    bool sortDirty_ = true;
    int64_t renderedFrames_ = 0;
};

}  // namespace tovek
