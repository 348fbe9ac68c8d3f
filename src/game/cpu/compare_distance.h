// CompareDistance: compares the distance from this fighter to a target with a fixed distance.
#pragma once

#include "engine/bt/task.h"
#include "game/cpu/task_support.h"

namespace tovek::game {

class CompareDistance : public bt::Task {
    TOVEK_TASK(CompareDistance, bt::Task)
    bt::Var<Object*> targetTransform;
    bt::Var<Object*> targetGo;
    Operation operation = Operation::LessThan;
    float distance = 0.f;  ///< world units
    Vec3 position{};       ///< the target position last read

    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
