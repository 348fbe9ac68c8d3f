// Where the UI learns the screen's size and how world points land on it.
#pragma once

#include "engine/core/math.h"

namespace tovek::ui {

/// The screen (window or offscreen picture) in pixels.
Vec2 ScreenSize();
/// A world point on the screen through the main camera, pixels, y up.
Vec2 WorldToScreen(Vec3 world);

}  // namespace tovek::ui
