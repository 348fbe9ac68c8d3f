// IsInHitLag: succeeds while this fighter is frozen in a hit's lag, the only time directional
// influence bends the launch (steering outside it would turn or launch the fighter sideways).
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"

namespace tovek::game {

class Player;

class IsInHitLag : public bt::Task {
    TOVEK_TASK(IsInHitLag, bt::Task)
    Ref<Player> player;  ///< found at awake

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
