/*
 * Looks up the target's Player anew on each update and compares its cumulativeDamage strictly with
 * the threshold: at a threshold of 50, damage of 50 gives Failure and 51 gives Success.
 */
#include "game/cpu/target_damage_greater_than.h"

#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(TargetDamageGreaterThan, "TargetDamageGreaterThan") {
    fields.Field("targetGo", &TargetDamageGreaterThan::targetGo)
        .Field("damageThreshold", &TargetDamageGreaterThan::damageThreshold);
}

bt::TaskResult TargetDamageGreaterThan::onTaskUpdate() {
    Object* target = targetGo.Get();
    const Player* pc = target ? target->GetComponent<Player>() : nullptr;
    if (!pc) return bt::TaskResult::Failure;  // no target, or one that is not a fighter
    return pc->cumulativeDamage > damageThreshold ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
