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
    // A handler may subscribe or unsubscribe others while we call them; walk a copy.
    auto handlers = boundaryExit;
    for (auto& h : handlers) h(other);
}

}  // namespace tovek::game
