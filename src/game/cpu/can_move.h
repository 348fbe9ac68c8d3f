// CanMove: succeeds while this fighter takes movement gestures (not frozen or stunned by a hit), so a
// tree does not spend its reaction time, or a bow load, on gestures the fighter ignores.
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"

namespace tovek::game {

class Player;

class CanMove : public bt::Task {
    TOVEK_TASK(CanMove, bt::Task)
    Ref<Player> player;  ///< found at awake

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
