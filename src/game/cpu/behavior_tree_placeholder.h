// Stands in for the behaviour-tree runtime until it exists: a component of that registered name that
// the fighter finds and the spawner enables. It decides nothing, so an enabled CPU fighter stands
// still until an action is set; it says so once when enabled.
#pragma once

#include "engine/scene/component.h"

namespace tovek::game {

class BehaviorTreePlaceholder : public Component {
    TOVEK_COMPONENT(BehaviorTreePlaceholder, Component)
    void onEnable() override;

private:
    bool told_ = false;
};

}  // namespace tovek::game
