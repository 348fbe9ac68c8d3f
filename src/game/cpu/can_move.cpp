/*
 * Finds the fighter once at awake, then asks it on each update; without a fighter the task fails.
 */
#include "game/cpu/can_move.h"

#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(CanMove, "CanMove") {}

void CanMove::onTaskAwake() {
    player = object().GetComponent<Player>();
}

bt::TaskResult CanMove::onTaskUpdate() {
    const Player* pc = player.Get();
    return pc && pc->canMove() ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
