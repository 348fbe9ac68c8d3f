#include "game/cpu/is_chosen_one.h"

#include "game/agents/agents_controller.h"
#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(IsChosenOne, "IsChosenOne") {}

void IsChosenOne::onTaskAwake() {
    const Player* self = object().GetComponent<Player>();
    agent = self ? dynamic_cast<AgentsController*>(self->agent.Get()) : nullptr;
}

bt::TaskResult IsChosenOne::onTaskUpdate() {
    if (!agent) {
        // The side's agent may bind after the tree woke (a fighter sent in later): look again.
        const Player* self = object().GetComponent<Player>();
        agent = self ? dynamic_cast<AgentsController*>(self->agent.Get()) : nullptr;
    }
    const AgentsController* a = agent.Get();
    return a && a->MyChosenGo.Get() == &object() ? bt::TaskResult::Success : bt::TaskResult::Failure;
}

}  // namespace tovek::game
