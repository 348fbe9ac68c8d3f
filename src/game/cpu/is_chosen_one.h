// IsChosenOne: is this fighter the one its side's agent focuses on now (the side's `MyChosenGo`)?
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"

namespace tovek::game {

class Player;

class IsChosenOne : public bt::Task {
    TOVEK_TASK(IsChosenOne, bt::Task)
    Ref<Player> player;  ///< found at awake; without a fighter bound to a side's agent → Failure

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
