// The blast zone: its trigger colliders lie beyond the playing area and report whatever enters them.
#pragma once

#include <functional>
#include <vector>

#include "engine/scene/component.h"

namespace tovek::game {

class Boundary : public Component {
    TOVEK_COMPONENT(Boundary, Component)
    using BoundaryExit = std::function<void(Collider2D&)>;
    /// Handlers told of every collider that left the stage, in subscription order.
    std::vector<BoundaryExit> boundaryExit;

    void onTriggerEnter(Collider2D& other) override;
};

}  // namespace tovek::game
