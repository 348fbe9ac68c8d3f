// TargetDamageGreaterThan: does the target carry more damage than a threshold?
#pragma once

#include "engine/bt/task.h"

namespace tovek::game {

class TargetDamageGreaterThan : public bt::Task {
    TOVEK_TASK(TargetDamageGreaterThan, bt::Task)
    bt::Var<Object*> targetGo;
    float damageThreshold = 0.f;  ///< damage percent

    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
