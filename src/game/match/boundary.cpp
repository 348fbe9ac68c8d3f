#include "game/match/boundary.h"

#include "engine/core/log.h"
#include "engine/scene/fields.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Boundary, "Boundary") {}

void Boundary::onTriggerEnter(Collider2D& other) {
    if (boundaryExit.empty()) {
        Log::Info("nothing assingned to boundaryExit", &object());
        return;
    }
    // A handler may subscribe others while we call them, which can move the list: walk by index and
    // call a copy of each handler.
    for (size_t i = 0; i < boundaryExit.size(); ++i) {
        BoundaryExit handler = boundaryExit[i];
        handler(other);
    }
}

}  // namespace tovek::game
