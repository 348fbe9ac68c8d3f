// The UI module of a world: the canvases in draw order, pointer input for buttons (the frame's
// finger samples, the mouse included), hit testing and drawing into the renderer's overlay.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/draw.h"
#include "engine/scene/world.h"

namespace tovek {

class Button;
class Canvas;
class Canvas2D;
class RenderSystem;

class UiSystem : public WorldSystem {
  public:
    explicit UiSystem(World& world);
    ~UiSystem() override;

    /// The topmost button under the point (screen pixels, y up) that can be pressed, or null. The
    /// game's touch dispatcher leaves fingers that land on one to the UI.
    Button* HitTest(Vec2 screenPx) const;

    /// Draws every enabled canvas into a picture (the renderer's overlay calls it after the cameras);
    /// the layout follows the picture's size.
    void Draw(Canvas2D& canvas);
    /// How often a kept picture of the UI was drawn, and laid over a picture instead of drawing it
    /// again (benchmarks, tests).
    int64_t uiLayerBuilds() const { return layerBuilds_; }
    int64_t uiLayerReuses() const { return layerReuses_; }

    /// Presses and clicks from this frame's samples (once per input frame).
    void Animate(World& world) override;
    void OnObjectFreed(Object& object) override;

    /// The enabled canvases, in draw order: sorting order, then the order in which they came up.
    const std::vector<Canvas*>& canvases() const;

    void Register(Canvas* canvas);
    void Unregister(Canvas* canvas);

  private:
    void HandleSample(int32_t fingerId, int phase, Vec2 position);

    /// Overlays of lower order draw first; the UI goes over debug overlays of order 0.
    static constexpr int kOverlayOrder = 100;

    RenderSystem* render_ = nullptr;
    int overlayId_ = 0;
    mutable std::vector<Canvas*> canvases_;
    int64_t lastInputFrame_ = -1;
    struct Press {
        int32_t fingerId;
        Ref<Button> button;
        bool over;  ///< the finger is over its button now
    };
    std::vector<Press> presses_;
    // The UI kept as a picture while it stays the same (see Draw).
    struct CanvasPrint {
        const Canvas* canvas;
        uint64_t value;  ///< what the canvas would draw
        int items;       ///< how many things it draws
        bool stable;     ///< the same as in the last picture
    };
    std::vector<CanvasPrint> prints_, lastPrints_;  ///< this picture's and the last one's, reused
    CanvasLayer layer_;
    bool hasLayer_ = false;
    uint64_t layerPrint_ = 0;
    std::vector<const Canvas*> layerCanvases_;  ///< the run of canvases the layer holds
    int64_t layerBuilds_ = 0;
    int64_t layerReuses_ = 0;
};

}  // namespace tovek
