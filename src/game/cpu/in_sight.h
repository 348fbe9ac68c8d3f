// InSight: does the target lie in front of this fighter, within `viewAngle` of its facing?
#pragma once

#include "engine/bt/task.h"

namespace tovek::game {

class InSight : public bt::Task {
    TOVEK_TASK(InSight, bt::Task)
    bt::Var<Object*> targetTransform;
    bt::Var<Object*> targetGo;
    float viewAngle = 89.f;  ///< degrees
    Vec3 position{};         ///< the target position last read, world units

    bt::TaskResult onTaskUpdate() override;
    /// Unsigned angle in degrees between the facing and the way to `position`; 0 at the fighter itself.
    float AngleTo(Vec3 target) const;
};

}  // namespace tovek::game
