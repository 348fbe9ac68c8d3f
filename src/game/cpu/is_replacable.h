// IsReplacable: is the named character of this side waiting off the stage, ready to be sent in?
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"
#include "game/cpu/char_name.h"

namespace tovek::game {

class IsReplacable : public bt::Task {
    TOVEK_TASK(IsReplacable, bt::Task)
    Ref<Player> player;  ///< found at awake
    CharName charName = CharName::Jony;

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
