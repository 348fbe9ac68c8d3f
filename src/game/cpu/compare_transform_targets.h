// CompareTransformTargets: compares a target's x or y with a reference point's.
#pragma once

#include "engine/bt/task.h"
#include "game/cpu/compare_transform.h"
#include "game/cpu/task_support.h"

namespace tovek::game {

class CompareTransformTargets : public bt::Task {
    TOVEK_TASK(CompareTransformTargets, bt::Task)
    using Axis = CompareTransform::Axis;

    Operation operation = Operation::LessThan;
    Axis axis = Axis::X;
    bt::Var<Object*> targetTransform;  ///< the reference point
    bt::Var<Object*> targetGo;         ///< the object tested
    float offset = 0.f;                ///< added to both reference coordinates, world units
    float x = 0.f;                     ///< the reference, kept when targetTransform is not set
    float y = 0.f;

    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
