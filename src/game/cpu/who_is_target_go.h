// WhoIsTargetGo: is the target the named character of the opposing side?
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"
#include "game/cpu/char_name.h"

namespace tovek::game {

class WhoIsTargetGo : public bt::Task {
    TOVEK_TASK(WhoIsTargetGo, bt::Task)
    Ref<Player> player;  ///< found at awake
    CharName charName = CharName::Jony;
    bt::Var<Object*> targetGo;

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
