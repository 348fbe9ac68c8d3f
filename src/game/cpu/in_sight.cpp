/*
 * Measures the angle between the fighter's facing and the way to the target on each update, and
 * succeeds when it is below viewAngle. If the target cannot be read, the angle is taken to the
 * last stored position.
 */
#include "game/cpu/in_sight.h"

#include <cmath>

#include "game/cpu/task_support.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(InSight, "InSight") {
    fields.Field("targetTransform", &InSight::targetTransform)
        .Field("targetGo", &InSight::targetGo)
        .Field("viewAngle", &InSight::viewAngle)
        .Field("position", &InSight::position);
}

float InSight::AngleTo(Vec3 target) const {
    const Vec3 self = object().position();
    const Vec2 to{target.x - self.x, target.y - self.y};
    const float length = std::sqrt(to.x * to.x + to.y * to.y + (target.z - self.z) * (target.z - self.z));
    // A target on the fighter's own position has no direction: count it as straight ahead, not NaN.
    if (!(length > 0.f) || !std::isfinite(length)) return 0.f;
    // Depth lengthens the divisor but not the dot: a target 3 ahead and 4 deep gives 0.6, about 53
    // degrees.
    const float c = Clamp(Vec2::Dot(to, FacingRight(object())) / length, -1.f, 1.f);
    return std::acos(c) * 180.f / 3.14159265f;
}

bt::TaskResult InSight::onTaskUpdate() {
    ReadTargetPosition(targetTransform, targetGo, position, "InSight: set targetTransform or targetGo, not both",
                       LogLevel::Info, &object());
    return AngleTo(position) < viewAngle ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
