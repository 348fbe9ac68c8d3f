/*
 * Compares one coordinate of this fighter with a reference held in x and y. When exactly one
 * target is set, each update first refreshes that reference from it; otherwise the stored values
 * are used. The X axis goes through OwnX, while Y uses the plain object position.
 */
#include "game/cpu/compare_transform.h"

#include "game/common/my_utils.h"
#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(CompareTransform, "CompareTransform") {
    fields.Field("operation", &CompareTransform::operation)
        .Field("axis", &CompareTransform::axis)
        .Field("targetTransform", &CompareTransform::targetTransform)
        .Field("targetGo", &CompareTransform::targetGo)
        .Field("offset", &CompareTransform::offset)
        .Field("x", &CompareTransform::x)
        .Field("y", &CompareTransform::y);
}

void CompareTransform::onTaskAwake() {
    player = object().GetComponent<Player>();
    MyUtils::IsNull(player.Get(), "player", &object());
}

float CompareTransform::OwnX() const {
    const Player* pc = player.Get();
    float own = object().position().x;
    if (pc && pc->mainCollider) {
        // The collider's offset is local, so a fighter facing left moves it the other way.
        const float facing = pc->IsLookingRignt() ? 1.f : -1.f;
        // Only the shift from the default offset counts. At x 3 with scale 1, an offset of 0.5
        // against a default of 0.2 gives 3.3 facing right and 2.7 facing left.
        own += (pc->mainCollider->offset.x - pc->defaultMainColliderOffset.x) * object().local.scale.x * facing;
    }
    return own;
}

bt::TaskResult CompareTransform::onTaskUpdate() {
    if (!player) return bt::TaskResult::Failure;
    Object* transform = targetTransform.Get();
    Object* go = targetGo.Get();
    if (transform && go) {
        Log::Warning("CompareTransform: set targetTransform or targetGo, not both", &object());
    } else if (Object* t = transform ? transform : go) {
        const Vec3 p = t->position();
        // With LessThan, a target at x 3 and offset -1 succeed while the fighter is left of 2.
        x = p.x + offset;
        y = p.y + offset;
    }
    switch (axis) {
        case Axis::Y:
            return Compare(operation, object().position().y, y) ? bt::TaskResult::Success : bt::TaskResult::Failure;
        case Axis::X:
            return Compare(operation, OwnX(), x) ? bt::TaskResult::Success : bt::TaskResult::Failure;
    }
    return bt::TaskResult::Failure;
}

}  // namespace tovek::game
