/*
 * Enlarges the camera's orthographic size each late frame until a minimum world width fits,
 * working from the size recorded at start so that it can shrink back.
 */
#include "engine/render/camera_fit.h"

#include <algorithm>

#include "engine/render/camera.h"
#include "engine/scene/fields.h"

namespace tovek {

TOVEK_DEFINE_COMPONENT(CameraFit, "CameraFit") {
    fields.Custom("minVisibleWidth", [](CameraFit& c, const Json& j, LoadContext&) {
        if (!j.is_number() || j.get<float>() < 0.f)
            throw std::runtime_error("expected a width of 0 or more, world units");
        c.minVisibleWidth = j.get<float>();
    });
}

void CameraFit::onStart() {
    camera_ = object().GetComponent<Camera>();
    if (camera_) authoredSize_ = camera_->orthographicSize;
    Fit();
}

void CameraFit::onLateFrame() {
    Fit();
}

void CameraFit::Fit() {
    if (!camera_ || !camera_->IsAlive()) return;
    const float aspect = camera_->aspect();
    if (!(aspect > 0.f)) return;
    // For a width of 16 and an authored size of 5, aspect 4:3 gives 8 / 1.333 = 6, while 16:9
    // gives 4.5 and 5 stays.
    camera_->orthographicSize = std::max(authoredSize_, minVisibleWidth * 0.5f / aspect);
}

}  // namespace tovek
