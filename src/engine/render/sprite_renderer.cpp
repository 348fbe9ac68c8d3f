/*
 * Turns a sprite's shape into one polygon, then fills it, strokes it and writes its label. Draw
 * has WorldOutline refill points_ with world positions, then maps those same points to the canvas
 * in place, so they must be rebuilt for the next draw. The fill, outline and label colours are
 * each multiplied by tint.
 */
#include "engine/render/sprite_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/quote.h"
#include "engine/render/draw.h"
#include "engine/scene/fields.h"

namespace tovek {

TOVEK_DEFINE_COMPONENT(SpriteRenderer, "SpriteRenderer") {
    fields
        .Custom("shape",
                [](SpriteRenderer& s, const Json& j, LoadContext&) {
                    // Both throws come before any assignment, so a bad value leaves the shape as
                    // it was.
                    if (!j.is_string()) throw std::runtime_error("expected a shape name");
                    const std::string name = j.get<std::string>();
                    if (name == "rect")
                        s.shape = Shape::Rect;
                    else if (name == "roundedRect")
                        s.shape = Shape::RoundedRect;
                    else if (name == "circle")
                        s.shape = Shape::Circle;
                    else if (name == "triangle")
                        s.shape = Shape::Triangle;
                    else
                        throw std::runtime_error("unknown shape " + QuoteText(name) +
                                                 " (use rect, roundedRect, circle or triangle)");
                })
        .Animated("size", &SpriteRenderer::size)
        .Animated("offset", &SpriteRenderer::offset)
        .Animated("color", &SpriteRenderer::color)
        .Animated("tint", &SpriteRenderer::tint)
        .Field("cornerRadius", &SpriteRenderer::cornerRadius)
        .Field("outlineWidth", &SpriteRenderer::outlineWidth)
        .Field("outlineColor", &SpriteRenderer::outlineColor)
        .Field("text", &SpriteRenderer::text)
        .Field("textSize", &SpriteRenderer::textSize)
        .Animated("textColor", &SpriteRenderer::textColor)
        .Field("textBold", &SpriteRenderer::textBold);
}

void SpriteRenderer::WorldOutline(std::vector<Vec2>& out) const {
    out.clear();
    // Half extents. A negative size gives the same outline as a positive one, so it cannot reverse
    // the order of the points.
    const float hw = std::fabs(size.x) * 0.5f, hh = std::fabs(size.y) * 0.5f;
    const Affine2 m = object().LocalToWorld();
    // The offset is added before the matrix, so the object's scale and roll act on it too.
    auto add = [&](Vec2 local) { out.push_back(m.Apply(offset + local)); };
    switch (shape) {
        case Shape::Rect:
            add({-hw, -hh});
            add({hw, -hh});
            add({hw, hh});
            add({-hw, hh});
            break;
        case Shape::Triangle:
            add({-hw, -hh});
            add({hw, 0.f});
            add({-hw, hh});
            break;
        case Shape::Circle: {
            // One point every 7.5 degrees; the loop stops short of 360, which would repeat the
            // first point.
            const int seg = 48;
            for (int i = 0; i < seg; ++i) {
                float a = 2.f * kPi * static_cast<float>(i) / seg;
                add({std::cos(a) * hw, std::sin(a) * hh});
            }
            break;
        }
        case Shape::RoundedRect: {
            // A radius above the smaller half extent would push the corner centres past each
            // other. With size 2 by 1, a radius of 0.8 is cut to 0.5 and the short sides become
            // half circles.
            const float r = Clamp(cornerRadius, 0.f, std::min(hw, hh));
            const int seg = 8;
            const Vec2 centers[4] = {{hw - r, -hh + r}, {hw - r, hh - r}, {-hw + r, hh - r}, {-hw + r, -hh + r}};
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i <= seg; ++i) {
                    // Corner c sweeps 90 degrees from -90 + 90c, starting at the lower right, nine
                    // points each. With size 2 by 1 and radius 0.15, corner 0 runs from (0.85,
                    // -0.5) to (1, -0.35).
                    float a = (-90.f + 90.f * static_cast<float>(c) + 90.f * static_cast<float>(i) / seg) * kDegToRad;
                    add(centers[c] + Vec2{std::cos(a), std::sin(a)} * r);
                }
            break;
        }
    }
}

void SpriteRenderer::Draw(Canvas2D& canvas, const Camera&) {
    WorldOutline(points_);
    for (Vec2& p : points_) p = canvas.WorldToCanvas(p);
    const Color fill = color * tint;
    const int n = static_cast<int>(points_.size());
    canvas.FillPolygon(points_.data(), n, fill);
    if (outlineWidth > 0.f) canvas.StrokeConvex(points_.data(), n, outlineWidth, outlineColor * tint);
    if (!text.empty()) {
        const Affine2 m = object().LocalToWorld();
        // Only the vertical scale sizes the label, without its sign: textSize 0.4 at a y scale of
        // -2 gives 0.8.
        const Vec3 scale = object().worldScale();
        const float height = textSize * std::fabs(scale.y);
        canvas.WorldText(text, m.Apply(offset), height, textColor * tint, Align::Center,
                         textBold ? FontWeight::Bold : FontWeight::Regular);
    }
}

}  // namespace tovek
