/*
 * Asks the fighter found at awake on each update; an object without a fighter gives Failure, like
 * one outside hit lag.
 */
#include "game/cpu/is_in_hit_lag.h"

#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(IsInHitLag, "IsInHitLag") {}

void IsInHitLag::onTaskAwake() {
    player = object().GetComponent<Player>();
}

bt::TaskResult IsInHitLag::onTaskUpdate() {
    const Player* pc = player.Get();
    return pc && pc->duringHitLag() ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
