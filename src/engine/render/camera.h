// The orthographic camera: which part of the stage plane the picture shows, and the conversions
// between screen pixels (origin at the bottom-left, y up) and world points.
#pragma once

#include <cstdint>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {

/// Looks along +z at the x-y plane from its object's position; rotation is ignored. The view is
/// `orthographicSize` * 2 world units high and as wide as the viewport's aspect makes it.
class Camera : public Component {
    TOVEK_COMPONENT(Camera, Component)

    /// Half the visible height, world units (> 0).
    float orthographicSize = 5.f;
    /// Viewport in normalised screen coordinates, origin at the bottom-left: [x, y, w, h].
    Rect rect{0.f, 0.f, 1.f, 1.f};
    /// Fills the viewport before anything else is drawn.
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1.f};
    /// With alpha above 0 the background is a vertical gradient: `backgroundColor` at the bottom of
    /// the viewport, this at the top (a sky at any aspect ratio, for the price of one fill).
    Color backgroundTopColor{0.f, 0.f, 0.f, 0.f};
    /// Cameras draw in increasing depth; the later one paints over the earlier.
    float depth = 0.f;

    /// The first active camera tagged "MainCamera", else the first active camera, else null.
    static Camera* main();

    /// Screen pixels -> world. x, y follow the viewport; z is the camera's own z plus `screen.z`
    /// (a depth in front of the camera), so a screen point at depth 0 lies on the camera's plane.
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    /// World -> screen pixels; z is the world point's depth in front of the camera.
    Vec3 WorldToScreenPoint(Vec3 world) const;
    /// The viewport on the screen, pixels.
    Rect pixelRect() const;

    // The same for a picture of another size (offscreen renders).
    Rect PixelRectFor(int targetWidth, int targetHeight) const;
    Vec3 ScreenToWorldPoint(Vec3 screen, int targetWidth, int targetHeight) const;
    Vec3 WorldToScreenPoint(Vec3 world, int targetWidth, int targetHeight) const;

    /// Viewport width / height on the screen.
    float aspect() const;
    /// The world rectangle the camera shows on the screen.
    Rect WorldBounds() const;

    void onEnable() override;
    void onDisable() override;

  private:
    friend class RenderSystem;
    uint64_t sceneOrder_ = 0;  ///< given when first registered: "scene order" among equals
};

}  // namespace tovek
