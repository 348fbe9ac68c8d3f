// Keeps the picture at 16:9 on any screen: the camera's viewport shrinks and centres, leaving bars at
// the sides of a wider screen or above and below a taller one. A desktop window that is resized gets
// its viewport recomputed.
#pragma once

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace tovek {
class Camera;
}

namespace tovek::game {

class ControllingCameraAspectScript : public Component {
    TOVEK_COMPONENT(ControllingCameraAspectScript, Component)

    /// The viewport (normalised, origin at the lower left) for a screen of that many pixels; a screen
    /// without area keeps the full viewport.
    static Rect ViewportFor(int screenWidth, int screenHeight);

    void onStart() override;
    void onFrame() override;

  private:
    void Apply();
    Camera* camera_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace tovek::game
