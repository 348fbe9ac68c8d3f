// The overlay canvas that UI objects hang under, scaled with the screen, and the rectangle layout of
// UI objects (anchors, pivot, position and size in reference pixels).
#pragma once

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {

/// The root of a UI tree. Screen-space canvases cover the screen; their reference pixels scale to
/// the screen by width, by height or between the two. World-space canvases sit on their object in
/// the world (badges) and are mapped to the screen through the main camera.
class Canvas : public Component {
    TOVEK_COMPONENT(Canvas, Component)
    enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    /// The layout's size in reference pixels for a screen canvas; a world canvas's own size.
    Vec2 referenceResolution{1280.f, 720.f};
    /// 0 scales with the screen width, 1 with its height; between, a geometric blend of the two.
    float heightWeight = 0.5f;
    /// World canvases: reference pixels per world unit (before the object's scale).
    float pixelsPerUnit = 100.f;
    /// Higher orders draw later, on top; equal orders keep scene order.
    int sortingOrder = 0;
    /// Screen canvases: lay out in the main camera's viewport instead of the whole screen, so that a
    /// letterboxed picture keeps its UI inside the picture.
    bool fitToCameraViewport = false;

    /// Screen pixels per reference pixel at the current screen size.
    float ScaleFactor() const;
    /// The canvas in reference pixels, origin at its lower-left corner.
    Rect LocalRect() const;
    /// The canvas on the screen, pixels, y up.
    Rect ScreenRect() const;
    /// Reference pixels of this canvas -> screen pixels.
    Vec2 ToScreen(Vec2 canvasPoint) const;

    void onEnable() override;
    void onDisable() override;

  private:
    /// The part of the screen a screen canvas covers, pixels.
    Rect Area() const;
};

/// Places a UI object inside its parent's rectangle (or the canvas's). Values in reference pixels,
/// y up; anchors and pivot are fractions of the parent's and the object's own size.
class UiRect : public Component {
    TOVEK_COMPONENT(UiRect, Component)
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{};
    Vec2 sizeDelta{100.f, 100.f};
};

/// Layout queries shared by the widgets.
struct UiLayout {
    /// The nearest canvas on the object or above it, or null when the object is not under one.
    static Canvas* CanvasOf(const Object& object);
    /// The object's rectangle in its canvas's reference pixels. An object without a UiRect
    /// fills its parent's rectangle; the object's local position is added as an offset in reference
    /// pixels, so that position tweens (a shake) move UI objects too.
    static Rect CanvasRect(const Object& object);
    /// The same on the screen, pixels, y up; an empty rectangle when not under a canvas.
    static Rect ScreenRect(const Object& object);
};

}  // namespace tovek
