#include "engine/ui/internal/screen_map.h"

#include <limits>

#include "engine/input/input.h"

namespace tovek::ui {

Vec2 ScreenSize() {
    return {static_cast<float>(Input::screenWidth()), static_cast<float>(Input::screenHeight())};
}

Vec2 WorldToScreen(Vec3) {
    const float off = -std::numeric_limits<float>::max();
    return {off, off};
}

}  // namespace tovek::ui
