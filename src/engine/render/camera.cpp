/*
 * Converts between screen pixels and world points for an orthographic camera, reads its settings
 * from JSON and finds the current main camera. Both conversions take the viewport from
 * PixelRectFor and the zoom from Scale, so they undo each other when given the same target size;
 * the overloads without a size use the Screen's. Enabling a camera registers it with the world's
 * RenderSystem, disabling removes it, and main() searches that system's list.
 */
#include "engine/render/camera.h"

#include <algorithm>

#include "engine/render/render_system.h"
#include "engine/render/screen.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"

namespace tovek {

TOVEK_DEFINE_COMPONENT(Camera, "Camera") {
    fields
        .Custom("orthographicSize",
                [](Camera& c, const Json& j, LoadContext&) {
                    if (!j.is_number()) throw std::runtime_error("expected a number");
                    float v = j.get<float>();
                    // Written as a negated test so that NaN is refused along with zero and
                    // negative sizes.
                    if (!(v > 0.f)) throw std::runtime_error("must be above 0 (half the visible height)");
                    c.orthographicSize = v;
                })
        .Channel(
            "orthographicSize", [](Camera& c, float v) { c.orthographicSize = std::max(v, 1e-3f); },
            [](const Camera& c) { return c.orthographicSize; })
        .Custom("rect",
                [](Camera& c, const Json& j, LoadContext&) {
                    Rect r;
                    // Reads four floats starting at r.x, which relies on Rect holding x, y, width
                    // and height next to each other in that order.
                    detail::ReadFloats(j, &r.x, 4, 4, "[x, y, w, h]");
                    if (r.width <= 0.f || r.height <= 0.f)
                        throw std::runtime_error("the viewport's width and height must be above 0");
                    // Stored after the checks, so a refused value leaves the old viewport in
                    // place.
                    c.rect = r;
                })
        .Animated("backgroundColor", &Camera::backgroundColor)
        .Animated("backgroundTopColor", &Camera::backgroundTopColor)
        .Field("depth", &Camera::depth);
}

namespace {

// Pixels per world unit; a degenerate viewport or size still gives a finite, invertible scale.
float Scale(const Camera& c, const Rect& px) {
    float ortho = std::max(c.orthographicSize, 1e-6f);
    // A viewport 720 pixels high with a size of 5 gives 720 / 10 = 72 pixels per unit.
    return std::max(px.height, 1e-6f) / (2.f * ortho);
}

}  // namespace

Camera* Camera::main() {
    World* w = World::Current();
    if (!w) return nullptr;
    RenderSystem* rs = w->FindModule<RenderSystem>();
    if (!rs) return nullptr;
    Camera* first = nullptr;
    for (Camera* c : rs->cameras()) {
        if (!c->IsActiveAndEnabled()) continue;
        // A tagged camera wins even when an untagged active one stands earlier in the list.
        if (c->object().tag == "MainCamera") return c;
        if (!first) first = c;
    }
    return first;
}

Rect Camera::PixelRectFor(int targetWidth, int targetHeight) const {
    float w = static_cast<float>(std::max(1, targetWidth));
    float h = static_cast<float>(std::max(1, targetHeight));
    return {rect.x * w, rect.y * h, rect.width * w, rect.height * h};
}

Rect Camera::pixelRect() const {
    return PixelRectFor(Screen::width(), Screen::height());
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen, int targetWidth, int targetHeight) const {
    Rect px = PixelRectFor(targetWidth, targetHeight);
    float s = Scale(*this, px);
    Vec3 cam = object().position();
    Vec2 mid{px.x + px.width * 0.5f, px.y + px.height * 0.5f};
    // At 72 pixels per unit on a 1280 x 720 picture, pixel x 1000 lies (1000 - 640) / 72 = 5 units
    // right of the camera.
    return {cam.x + (screen.x - mid.x) / s, cam.y + (screen.y - mid.y) / s, cam.z + screen.z};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world, int targetWidth, int targetHeight) const {
    Rect px = PixelRectFor(targetWidth, targetHeight);
    float s = Scale(*this, px);
    Vec3 cam = object().position();
    Vec2 mid{px.x + px.width * 0.5f, px.y + px.height * 0.5f};
    return {mid.x + (world.x - cam.x) * s, mid.y + (world.y - cam.y) * s, world.z - cam.z};
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const {
    return ScreenToWorldPoint(screen, Screen::width(), Screen::height());
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    return WorldToScreenPoint(world, Screen::width(), Screen::height());
}

float Camera::aspect() const {
    Rect px = pixelRect();
    return px.height > 0.f ? px.width / px.height : 1.f;
}

Rect Camera::WorldBounds() const {
    Vec3 cam = object().position();
    float halfH = orthographicSize;
    // Follows the screen's aspect: size 5 at 16:9 shows about 17.8 by 10 units.
    float halfW = orthographicSize * aspect();
    return {cam.x - halfW, cam.y - halfH, 2.f * halfW, 2.f * halfH};
}

void Camera::onEnable() {
    world().GetModule<RenderSystem>().Register(this);
}
void Camera::onDisable() {
    world().GetModule<RenderSystem>().Unregister(this);
}

}  // namespace tovek
