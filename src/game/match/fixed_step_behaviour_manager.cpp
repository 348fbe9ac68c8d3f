/*
 * Hands the world's step count to the behaviour tree manager in each fixed step, so that the tick
 * is tied to a numbered step.
 */
#include "game/match/fixed_step_behaviour_manager.h"

#include "engine/bt/behavior_tree_manager.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(FixedStepBehaviourManager, "FixedStepBehaviourManager") {}

void FixedStepBehaviourManager::onFixedStep() {
    world().GetModule<bt::BehaviorTreeManager>().TickForStep(world().clock().StepCount());
}

}  // namespace tovek::game
