#include "engine/ui/internal/screen_map.h"

#include <limits>

#include "engine/render/camera.h"
#include "engine/render/screen.h"

namespace tovek::ui {
namespace {
thread_local Vec2 g_target{};  ///< per thread, as the picture it lays out on; (0, 0): no picture is being drawn; lay
                               ///< out on the screen
}

Vec2 ScreenSize() {
    if (g_target.x > 0.f && g_target.y > 0.f) return g_target;
    return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

Rect CameraArea() {
    const Vec2 size = ScreenSize();
    const Camera* camera = Camera::main();
    if (!camera) return {0.f, 0.f, size.x, size.y};
    return camera->PixelRectFor(static_cast<int>(size.x), static_cast<int>(size.y));
}

Vec2 WorldToScreen(Vec3 world) {
    const Camera* camera = Camera::main();
    if (!camera) {
        // Without a camera the world is nowhere on the screen.
        const float off = -std::numeric_limits<float>::max() / 4.f;
        // A quarter of the largest float lets a few such values be added or subtracted without
        // overflowing.
        return {off, off};
    }
    const Vec2 size = ScreenSize();
    return camera->WorldToScreenPoint(world, static_cast<int>(size.x), static_cast<int>(size.y)).xy();
}

TargetScope::TargetScope(int width, int height) : saved_(g_target) {
    g_target = {static_cast<float>(width), static_cast<float>(height)};
}
TargetScope::~TargetScope() {
    g_target = saved_;
}

}  // namespace tovek::ui
