/*
 * Tests the position of targetGo against a reference point, using plain object positions on both
 * axes. The reference is refreshed on each update while targetTransform is set.
 */
#include "game/cpu/compare_transform_targets.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(CompareTransformTargets, "CompareTransformTargets") {
    fields.Field("operation", &CompareTransformTargets::operation)
        .Field("axis", &CompareTransformTargets::axis)
        .Field("targetTransform", &CompareTransformTargets::targetTransform)
        .Field("targetGo", &CompareTransformTargets::targetGo)
        .Field("offset", &CompareTransformTargets::offset)
        .Field("x", &CompareTransformTargets::x)
        .Field("y", &CompareTransformTargets::y);
}

bt::TaskResult CompareTransformTargets::onTaskUpdate() {
    if (const Object* reference = targetTransform.Get()) {
        const Vec3 p = reference->position();
        x = p.x + offset;
        y = p.y + offset;
    } else {
        // Not fatal: the comparison goes on with the x and y already stored, and the error is
        // logged again on each such update.
        Log::Error("You gotta set targetTransform", &object());
    }
    const Object* tested = targetGo.Get();
    if (!tested) {
        Log::Error("You gotta set targetGo", &object());
        // Without an object to test there is no fallback, so the task fails.
        return bt::TaskResult::Failure;
    }
    const Vec3 p = tested->position();
    switch (axis) {
        case Axis::X:
            // The tested object is the left operand: LessThan succeeds when it lies left of the
            // reference.
            return Compare(operation, p.x, x) ? bt::TaskResult::Success : bt::TaskResult::Failure;
        case Axis::Y:
            return Compare(operation, p.y, y) ? bt::TaskResult::Success : bt::TaskResult::Failure;
    }
    return bt::TaskResult::Failure;
}

}  // namespace tovek::game
