/*
 * Runs the start, update and halt cycle of the nodes and turns seconds into whole physics steps.
 * Tick starts an idle task and updates it in the same call; Halt ends a run from the leaves
 * upward. Both rest on one running flag per task, which a finished update clears.
 */
#include "engine/bt/task.h"

#include <cmath>

#include "engine/bt/behavior_tree.h"
#include "engine/scene/world.h"

namespace tovek::bt {

const char* TaskResultName(TaskResult result) {
    switch (result) {
        case TaskResult::Success:
            return "Success";
        case TaskResult::Failure:
            return "Failure";
        case TaskResult::Running:
            return "Running";
    }
    return "?";
}

const TaskType& Task::StaticType() {
    static const TaskType type = [] {
        TaskType t;
        t.name = "Task";
        return t;
    }();
    return type;
}

TOVEK_DEFINE_TASK(Decorator, "Decorator") {}
TOVEK_DEFINE_TASK(Composite, "Composite") {}

const TaskFieldInfo* TaskType::FindField(std::string_view field) const {
    return FindInTypeChain(this, &TaskType::fields, field);
}

bool TaskType::IsA(const TaskType& other) const {
    return IsInTypeChain(this, other);
}

TaskResult Task::Tick() {
    // A finished task has the flag cleared, so its next Tick calls onTaskStart again, which is
    // where tasks reset their per-run state.
    if (!running_) {
        running_ = true;
        onTaskStart();
    }
    const TaskResult result = onTaskUpdate();
    if (result != TaskResult::Running) running_ = false;
    return result;
}

void Task::Halt() {
    if (!running_) return;
    for (auto& child : children_) child->Halt();
    onTaskHalt();
    running_ = false;
}

Object& Task::object() const {
    return tree_->object();
}
World& Task::world() const {
    return tree_->world();
}

int Task::StepsFor(float seconds) const {
    const float step = tree_ ? world().clock().fixedDeltaTime : 0.02f;
    // NaN fails every comparison, so it needs the finite test; the step test also keeps the
    // division below from dividing by zero.
    if (!std::isfinite(seconds) || seconds <= 0.f || step <= 0.f) return 1;
    // The small tolerance keeps 0.1 s at a 0.02 s step at 5 steps although 0.1f / 0.02f is a hair above 5.
    const double steps = std::ceil(static_cast<double>(seconds) / step - 1e-4);
    // Capped before the cast, because converting a double beyond the range of int is undefined.
    if (steps >= 1e9) return 1000000000;
    return steps < 1 ? 1 : static_cast<int>(steps);
}

void Composite::HaltChildrenExcept(int keep) {
    for (int i = 0; i < static_cast<int>(children_.size()); ++i)
        if (i != keep) children_[i]->Halt();
}

}  // namespace tovek::bt
