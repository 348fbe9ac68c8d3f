#include "game/common/pooled_object.h"

#include "engine/scene/fields.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(PooledObject, "PooledObject") {
    fields.Field("activeDuration", &PooledObject::activeDuration);
}

void PooledObject::onEnable() {
    Invoke("DisableMyself", activeDuration, [this] { DisableMyself(); });
}

// An object deactivated early must not be cut short after its next activation by the old call.
void PooledObject::onDisable() {
    CancelInvoke();
}

void PooledObject::DisableMyself() {
    object().SetActive(false);
}

}  // namespace tovek::game
