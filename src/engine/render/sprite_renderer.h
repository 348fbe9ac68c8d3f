// A flat shape in the world (stage, background, blast-zone marks, arrows, badges' world parts):
// a rectangle, rounded rectangle, circle or triangle of a size in world units, with an optional
// text label. It follows its object's position, scale, roll and facing.
#pragma once

#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/renderer.h"

namespace tovek {

class SpriteRenderer : public Renderer2D {
    TOVEK_COMPONENT(SpriteRenderer, Renderer2D)
    enum class Shape { Rect, RoundedRect, Circle, Triangle };

    /// "rect", "roundedRect", "circle" (an ellipse for unequal sizes), "triangle" (pointing
    /// along the object's facing, +x).
    Shape shape = Shape::Rect;
    /// Width and height, world units, before the object's scale.
    Vec2 size{1.f, 1.f};
    /// Centre of the shape relative to the object, world units, before the object's transform.
    Vec2 offset{};
    Color color = Color::White();
    /// Multiplies `color`; the side's tint goes here so the sprite keeps its own colour.
    Color tint = Color::White();
    /// Rounded rectangles: the corner radius, world units.
    float cornerRadius = 0.15f;
    /// An outline of this many pixels (0: none).
    float outlineWidth = 0.f;
    Color outlineColor{0.f, 0.f, 0.f, 0.6f};
    /// A label drawn centred on the shape, upright; empty: none.
    std::string text;
    /// The label's font size, world units.
    float textSize = 0.4f;
    Color textColor = Color::White();
    bool textBold = true;

    void Draw(Canvas2D& canvas, const Camera& camera) override;

    /// The shape's outline in world space (counter-clockwise before any mirroring).
    void WorldOutline(std::vector<Vec2>& out) const;

  private:
    std::vector<Vec2> points_;  ///< reused every draw
};

}  // namespace tovek
