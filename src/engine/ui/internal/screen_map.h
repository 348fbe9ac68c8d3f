// Where the UI learns the screen's size and how world points land on it.
#pragma once

#include "engine/core/math.h"

namespace tovek::ui {

/// The screen in pixels, or the picture being drawn while a `TargetScope` lives.
Vec2 ScreenSize();
/// The main camera's viewport on the screen (or the picture), pixels; the whole of it without a camera.
Rect CameraArea();
/// A world point on the screen (or the picture) through the main camera, pixels, y up.
Vec2 WorldToScreen(Vec3 world);

/// Lays the UI out for a picture of another size (an offscreen render) while it lives.
class TargetScope {
  public:
    TargetScope(int width, int height);
    ~TargetScope();
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;

  private:
    Vec2 saved_;
};

}  // namespace tovek::ui
