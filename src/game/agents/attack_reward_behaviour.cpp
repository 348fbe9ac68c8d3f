/*
 * Animation hooks that add to a learning agent's reward on entry to an attack state. The base hook
 * finds the agent, then calls the derived hook's SpecificReward to add the amount.
 */
#include "game/agents/attack_reward_behaviour.h"

#include "engine/anim/animator.h"
#include "game/agents/agents_controller.h"
#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_STATE_HOOK(AttackRewardBehaviour, "AttackRewardBehaviour") {}
TOVEK_DEFINE_STATE_HOOK(YankyJabBehaviour, "YankyJabBehaviour") {}
TOVEK_DEFINE_STATE_HOOK(YankySmashBehaviour, "YankySmashBehaviour") {}
TOVEK_DEFINE_STATE_HOOK(ArrowDrawBehaviour, "ArrowDrawBehaviour") {}

void AttackRewardBehaviour::onAnimStateEnter(Animator& animator, const AnimStateInfo&, int) {
    // A found agent is kept; after a lookup that gave null, the next entry tries again.
    if (!agent)
        if (const Player* pc = animator.object().GetComponent<Player>()) agent = AgentsController::Of(*pc);
    if (agent) SpecificReward();
}

void YankyJabBehaviour::SpecificReward() {
    agent->WeakAttackReward();
}
void YankySmashBehaviour::SpecificReward() {
    agent->HardAttackReward();
}
void ArrowDrawBehaviour::SpecificReward() {
    agent->reward += 0.02f;
}

}  // namespace tovek::game
