// The base of every component that draws in the world: a sorting order and one draw call that the
// render system makes for each camera.
#pragma once

#include <cstdint>

#include "engine/scene/component.h"

namespace tovek {

class Canvas2D;
class Camera;

class Renderer2D : public Component {
    TOVEK_COMPONENT(Renderer2D, Component)

    /// Lower orders draw first (behind); equal orders keep scene order.
    int sortingOrder = 0;
    /// A promise that this renderer looks the same in every picture while the camera stands still
    /// (sky, scenery, the stage). The leading static renderers of a picture are drawn once and
    /// reused until the camera, the picture's size or the set of renderers changes.
    bool isStatic = false;
    /// Drawn into memory, a run of neighbouring renderers (in draw order) that keep their picture
    /// is drawn once into a layer and laid over each picture while what they would draw stays the
    /// same (the badges, which stand still for most of a match).
    bool keepPicture = false;

    /// Draws this object into `canvas`, whose camera is already set (use the World* helpers or
    /// `canvas.WorldToCanvas`).
    virtual void Draw(Canvas2D& canvas, const Camera& camera) = 0;

    void onEnable() override;
    void onDisable() override;

  private:
    friend class RenderSystem;
    uint64_t sceneOrder_ = 0;  ///< given when first registered: "scene order" among equals
};

}  // namespace tovek
