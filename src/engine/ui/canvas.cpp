/*
 * Maps reference pixels to screen pixels and works out where UI objects lie. Canvas supplies the
 * root rectangle and the mapping; RectIn climbs from an object to its nearest canvas and, on the
 * way back, places each object inside its parent's rectangle; UiLayout hands out the result in
 * reference or screen pixels. No result is stored, so a changed screen size, field or parent shows
 * in the next query.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/quote.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/internal/screen_map.h"
#include "engine/ui/ui_system.h"

namespace tovek {

TOVEK_DEFINE_COMPONENT(Canvas, "Canvas") {
    fields
        .Custom(
            "renderMode",
            [](Canvas& c, const Json& j, LoadContext&) {
                const std::string m = j.get<std::string>();
                if (m == "ScreenSpaceOverlay" || m == "screen")
                    c.renderMode = RenderMode::ScreenSpaceOverlay;
                else if (m == "WorldSpace" || m == "world")
                    c.renderMode = RenderMode::WorldSpace;
                else
                    throw std::runtime_error("expected \"ScreenSpaceOverlay\" or \"WorldSpace\", not " + QuoteText(m));
            })
        .Field("referenceResolution", &Canvas::referenceResolution)
        .Field("heightWeight", &Canvas::heightWeight)
        .Field("pixelsPerUnit", &Canvas::pixelsPerUnit)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("fitToCameraViewport", &Canvas::fitToCameraViewport);
}

TOVEK_DEFINE_COMPONENT(UiRect, "UiRect") {
    fields.Field("anchorMin", &UiRect::anchorMin)
        .Field("anchorMax", &UiRect::anchorMax)
        .Field("pivot", &UiRect::pivot)
        .Animated("anchoredPosition", &UiRect::anchoredPosition)
        .Animated("sizeDelta", &UiRect::sizeDelta);
}

float Canvas::ScaleFactor() const {
    // Measures how long one reference pixel becomes on the screen, so the answer depends on the
    // camera. ToScreen's world branch does not use ScaleFactor, which keeps the two from calling
    // each other endlessly.
    if (renderMode == RenderMode::WorldSpace) {
        Vec2 a = ToScreen({0.f, 0.f}), b = ToScreen({1.f, 0.f});
        return (b - a).Length();
    }
    const Rect area = Area();
    const Vec2 screen{area.width, area.height};
    // The logarithms need positive ratios, and LocalRect divides by the result, so an empty screen
    // or reference size gives a scale of 1.
    if (referenceResolution.x <= 0.f || referenceResolution.y <= 0.f || screen.x <= 0.f || screen.y <= 0.f) return 1.f;
    // Blending the logarithms keeps a 2x wider and 2x taller screen symmetric around the match.
    const float logW = std::log2(screen.x / referenceResolution.x);
    const float logH = std::log2(screen.y / referenceResolution.y);
    // With a 1280x720 reference, a 2560x720 screen and weight 0.5, the logarithms are 1 and 0, the
    // blend is 0.5 and the scale about 1.414. LocalRect is then about 1810x509 reference pixels.
    return std::exp2(Lerp(logW, logH, Clamp01(heightWeight)));
}

Rect Canvas::LocalRect() const {
    if (renderMode == RenderMode::WorldSpace) return {0.f, 0.f, referenceResolution.x, referenceResolution.y};
    const Rect area = Area();
    const float s = ScaleFactor();
    return {0.f, 0.f, area.width / s, area.height / s};
}

Vec2 Canvas::ToScreen(Vec2 p) const {
    if (renderMode == RenderMode::WorldSpace) {
        // World units per reference pixel: 100 pixels per unit at scale 2 gives 0.02, so a canvas
        // 1280 wide spans 25.6 units. The object's x scale serves both axes, and a pixelsPerUnit
        // of zero or less counts as 100.
        const float unit = (pixelsPerUnit > 0.f ? 1.f / pixelsPerUnit : 0.01f) * object().worldScale().x;
        const Vec3 centre = object().position();
        // The object's position is the middle of the canvas, hence the half-size shift from the
        // lower-left origin. Only x and y vary, so the canvas lies flat at the object's z whatever
        // its rotation.
        const Vec3 world{centre.x + (p.x - referenceResolution.x * 0.5f) * unit,
                         centre.y + (p.y - referenceResolution.y * 0.5f) * unit, centre.z};
        return ui::WorldToScreen(world);
    }
    const Rect area = Area();
    return Vec2{area.x, area.y} + p * ScaleFactor();
}

Rect Canvas::Area() const {
    if (fitToCameraViewport) return ui::CameraArea();
    const Vec2 screen = ui::ScreenSize();
    return {0.f, 0.f, screen.x, screen.y};
}

Rect Canvas::ScreenRect() const {
    Rect r = LocalRect();
    Vec2 a = ToScreen({r.x, r.y}), b = ToScreen({r.x + r.width, r.y + r.height});
    // The mapped corners can come back swapped, for instance under a negative world scale; the
    // minimum and absolute difference keep width and height non-negative.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

void Canvas::onEnable() {
    world().GetModule<UiSystem>().Register(this);
}
void Canvas::onDisable() {
    // Looks the module up without requiring it: if there is no UiSystem, there is nothing to
    // unregister from.
    if (UiSystem* ui = world().FindModule<UiSystem>()) ui->Unregister(this);
}

Canvas* UiLayout::CanvasOf(const Object& object) {
    for (const Object* o = &object; o; o = o->parent())
        if (Canvas* c = o->GetComponent<Canvas>()) return c;
    return nullptr;
}

namespace {
bool RectIn(const Object& o, Rect& out) {
    // Tested before the parent, so a canvas nested in another starts its own coordinate space.
    // CanvasOf stops at the same object, which lets ScreenRect map this rectangle with the right
    // canvas.
    if (Canvas* c = o.GetComponent<Canvas>()) {
        out = c->LocalRect();
        return true;
    }
    // Reaching the top without a canvas makes the whole chain return false, and `out` is left
    // unwritten.
    if (!o.parent()) return false;
    Rect parent;
    if (!RectIn(*o.parent(), parent)) return false;
    const Vec2 offset = o.local.position.xy();
    const UiRect* rt = o.GetComponent<UiRect>();
    if (!rt) {
        out = {parent.x + offset.x, parent.y + offset.y, parent.width, parent.height};
        return true;
    }
    const Vec2 pmin{parent.x, parent.y}, psize{parent.width, parent.height};
    const Vec2 amin{pmin.x + psize.x * rt->anchorMin.x, pmin.y + psize.y * rt->anchorMin.y};
    const Vec2 amax{pmin.x + psize.x * rt->anchorMax.x, pmin.y + psize.y * rt->anchorMax.y};
    // sizeDelta is added to the span between the anchors. In a 1280x720 parent at the origin,
    // anchors (0, 0) and (1, 1) with sizeDelta (-20, -20) give 1260x700; with centred pivot and no
    // offsets it starts at (10, 10). Equal anchors have no span, so sizeDelta is then the size
    // itself.
    const Vec2 size = (amax - amin) + rt->sizeDelta;
    const Vec2 pivotAt{amin.x + (amax.x - amin.x) * rt->pivot.x + rt->anchoredPosition.x + offset.x,
                       amin.y + (amax.y - amin.y) * rt->pivot.y + rt->anchoredPosition.y + offset.y};
    out = {pivotAt.x - size.x * rt->pivot.x, pivotAt.y - size.y * rt->pivot.y, size.x, size.y};
    return true;
}
}  // namespace

Rect UiLayout::CanvasRect(const Object& object) {
    Rect r;
    return RectIn(object, r) ? r : Rect{};
}

Rect UiLayout::ScreenRect(const Object& object) {
    Canvas* c = CanvasOf(object);
    Rect r;
    if (!c || !RectIn(object, r)) return {};
    Vec2 a = c->ToScreen({r.x, r.y}), b = c->ToScreen({r.x + r.width, r.y + r.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

}  // namespace tovek
