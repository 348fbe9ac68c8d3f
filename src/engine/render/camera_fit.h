// Keeps a width of the world in view on any screen: on a narrow screen (4:3, a phone held upright)
// the camera's orthographic size grows until `minVisibleWidth` fits; on a screen wide enough the
// authored size stays exactly as it is.
#pragma once

#include "engine/scene/component.h"

namespace tovek {

class Camera;

class CameraFit : public Component {
    TOVEK_COMPONENT(CameraFit, Component)
    /// World units that must stay visible across the screen.
    float minVisibleWidth = 0.f;

    void onStart() override;
    void onLateFrame() override;
    /// Applies the rule now (after a change of screen size).
    void Fit();

  private:
    Camera* camera_ = nullptr;
    float authoredSize_ = 0.f;
};

}  // namespace tovek
