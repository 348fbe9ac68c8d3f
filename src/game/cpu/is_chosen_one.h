// IsChosenOne: is this fighter the one its side's agent focuses on now?
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"

namespace tovek::game {

class AgentsController;

class IsChosenOne : public bt::Task {
    TOVEK_TASK(IsChosenOne, bt::Task)
    Ref<AgentsController> agent;  ///< found at awake; missing → Failure

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
