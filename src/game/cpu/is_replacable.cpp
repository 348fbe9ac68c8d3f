/*
 * Follows a chain from this fighter to its side, to the character named by charName and to that
 * character's badge. A null at any link gives Failure; otherwise the badge's answer to
 * CanTouch(false) decides.
 */
#include "game/cpu/is_replacable.h"

#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(IsReplacable, "IsReplacable") {
    fields.Field("charName", &IsReplacable::charName);
}

void IsReplacable::onTaskAwake() {
    player = object().GetComponent<Player>();
}

bt::TaskResult IsReplacable::onTaskUpdate() {
    const Player* self = player.Get();
    const PlayerHolder* holder = self ? self->playerHolder.Get() : nullptr;
    Player* pc = holder ? HolderPc(*holder, charName) : nullptr;
    PlayerUI* badge = pc ? pc->playerUI.Get() : nullptr;
    return badge && badge->CanTouch(false) ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
