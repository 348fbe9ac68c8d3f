#include "game/cpu/is_chosen_one.h"

#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(IsChosenOne, "IsChosenOne") {}

void IsChosenOne::onTaskAwake() {
    player = object().GetComponent<Player>();
}

bt::TaskResult IsChosenOne::onTaskUpdate() {
    // The side's agent may bind after the tree woke (a fighter sent in later): its side is read each tick.
    if (!player) player = object().GetComponent<Player>();
    const Player* self = player.Get();
    const PlayerHolder* side = self && self->agent ? self->playerHolder.Get() : nullptr;
    return side && side->MyChosenGo.Get() == &object() ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
