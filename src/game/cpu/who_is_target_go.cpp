/*
 * Goes from this fighter through its side to the opposing one, and compares that side's object for
 * charName with the target by pointer, not by name.
 */
#include "game/cpu/who_is_target_go.h"

#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(WhoIsTargetGo, "WhoIsTargetGo") {
    fields.Field("charName", &WhoIsTargetGo::charName).Field("targetGo", &WhoIsTargetGo::targetGo);
}

void WhoIsTargetGo::onTaskAwake() {
    player = object().GetComponent<Player>();
}

bt::TaskResult WhoIsTargetGo::onTaskUpdate() {
    const Player* self = player.Get();
    const PlayerHolder* side = self && self->agent ? self->playerHolder.Get() : nullptr;
    const PlayerHolder* opponents = side ? side->opponentHolder.Get() : nullptr;
    const Object* target = targetGo.Get();
    // A null target has to stop here, or it would equal a null result of HolderGo.
    if (!opponents || !target) return bt::TaskResult::Failure;
    return HolderGo(*opponents, charName) == target ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
