/*
 * Logs a notice the first time the component is enabled; told_ keeps later enables of the same
 * component quiet.
 */
#include "game/cpu/behavior_tree_placeholder.h"

#include "engine/core/log.h"
#include "engine/scene/fields.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(BehaviorTreePlaceholder, "BehaviorTree") {}

void BehaviorTreePlaceholder::onEnable() {
    if (told_) return;
    told_ = true;
    Log::Info("BehaviorTree: no tree runtime in this build; " + name() + " acts only on actions it is given", &object());
}

}  // namespace tovek::game
