/*
 * Fits a centred 16:9 viewport into the screen. onStart finds the camera and applies the viewport
 * once; onFrame then compares the screen with the size Apply last stored and recomputes only on a
 * difference. Without a camera both leave everything as it is.
 */
#include "game/match/controlling_camera_aspect_script.h"

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(ControllingCameraAspectScript, "ControllingCameraAspectScript") {}

Rect ControllingCameraAspectScript::ViewportFor(int screenWidth, int screenHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) return {0.f, 0.f, 1.f, 1.f};
    // The screen's aspect relative to 16:9. A 2000x900 screen gives 1.25, so the width is 0.8 with
    // bars of 0.1 at each side; 1600x1200 gives 0.75, so the height is 0.75 with bars of 0.125.
    const float a = (static_cast<float>(screenWidth) / static_cast<float>(screenHeight)) / (16.f / 9.f);
    if (a >= 1.f) return {(1.f - 1.f / a) * 0.5f, 0.f, 1.f / a, 1.f};
    return {0.f, (1.f - a) * 0.5f, 1.f, a};
}

void ControllingCameraAspectScript::onStart() {
    camera_ = object().GetComponent<Camera>();
    if (!camera_) {
        Log::Error("ControllingCameraAspectScript: no Camera on this object", &object());
        return;
    }
    Apply();
}

void ControllingCameraAspectScript::onFrame() {
    // Phones never change size; a desktop window may, and the bars then follow it.
    if (camera_ && (Screen::width() != width_ || Screen::height() != height_)) Apply();
}

void ControllingCameraAspectScript::Apply() {
    width_ = Screen::width();
    height_ = Screen::height();
    camera_->rect = ViewportFor(width_, height_);
}

}  // namespace tovek::game
