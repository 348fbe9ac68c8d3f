/*
 * Refreshes the stored target position, then compares its distance from this object with the
 * configured one, keeping no other state between ticks.
 */
#include "game/cpu/compare_distance.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(CompareDistance, "CompareDistance") {
    fields.Field("targetTransform", &CompareDistance::targetTransform)
        .Field("targetGo", &CompareDistance::targetGo)
        .Field("operation", &CompareDistance::operation)
        .Field("distance", &CompareDistance::distance)
        .Field("position", &CompareDistance::position);
}

bt::TaskResult CompareDistance::onTaskUpdate() {
    ReadTargetPosition(targetTransform, targetGo, position,
                       "CompareDistance: set targetTransform or targetGo, not both", LogLevel::Info, &object());
    // Whole 3D positions are measured, so a difference in z counts too; offsets of 3 in x and 4 in
    // y give 5.
    const float d = Vec3::Distance(position, object().position());
    return Compare(operation, d, distance) ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
