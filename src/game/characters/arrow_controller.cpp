#include "game/characters/arrow_controller.h"

#include <cmath>

#include "engine/physics/physics2d.h"
#include "engine/scene/fields.h"
#include "engine/scene/layers.h"
#include "engine/scene/world.h"
#include "game/characters/kross.h"
#include "game/common/my_utils.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(ArrowController, "ArrowController") {
    fields.Field("velocity", &ArrowController::velocity)
        .Field("waitBeforeInactive", &ArrowController::waitBeforeInactive);
}

void ArrowController::onCreate() {
    rb2d = object().GetComponent<Body2D>();
    MyUtils::IsNull(rb2d, "rb2d", &object());
    // The stage may be made of trigger shapes too; only the stage stops an arrow.
    contactFilter.useTriggers = true;
    contactFilter.SetLayerMask(Layers::GetMask({"Level"}));
    isOperating = true;
}

void ArrowController::onDisable() {
    Kross* quiver = keeper.Get();
    if (!quiver) {
        world().Destroy(&object());
        return;
    }
    // An ended arrow reads as gone to whoever follows the shooter's current one (the learning agent,
    // the trace), exactly as a destroyed one would.
    if (quiver->currentArrow.Get() == &object()) quiver->currentArrow = nullptr;
}

void ArrowController::onFixedStep() {
    if (!isOperating || isOnSurface) return;
    const float dt = world().clock().fixedDeltaTime;
    velocity += Physics2D::gravity() * dt;
    Movement(velocity * dt);
}

void ArrowController::onFrame() {
    if (!isOperating || isOnSurface) return;
    // An arrow at rest in mid-air keeps the nose it had.
    if (velocity.SqrLength() > 0.f) object().SetRoll(RollAlong(velocity));
}

float ArrowController::RollAlong(Vec2 direction) {
    return std::atan2(direction.y, direction.x) * kRadToDeg;
}

void ArrowController::Movement(Vec2 deltaPosition) {
    float distance = deltaPosition.Length();
    // No move, no direction to cast along.
    if (!rb2d || !(distance > 0.f)) return;
    const Vec2 direction = deltaPosition / distance;
    hitBufferCount = rb2d->Cast(direction, contactFilter, hitBuffer.data(), kHitBufferSize, distance);
    for (int i = 0; i < hitBufferCount; ++i) {
        const CastHit2D& hit = hitBuffer[i];
        if (i == 0) {
            isOnSurface = true;
            velocity = velocity * 0.001f;
        }
        StartSequence(DestroySequence());
        if (hit.distance < distance) distance = hit.distance;
    }
    rb2d->SetPosition(rb2d->position() + direction * distance);
}

TimedSequence ArrowController::DestroySequence() {
    co_await MyUtils::WaitForSecondsFixed(waitBeforeInactive);
    object().SetActive(false);
}

}  // namespace tovek::game
