/*
 * Chooses a directional input once when the task starts, then writes it to the fighter on each
 * update until hit lag ends. The Survival type computes the input from the current impact and the
 * two stage corners; other types draw both components at random from -1 to 1.
 */
#include "game/cpu/dibd.h"

#include <cmath>

#include "engine/core/random.h"
#include "game/common/my_utils.h"
#include "game/fighter/player.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(DIBD, "DIBD") {
    fields.Field("upperRight", &DIBD::upperRight).Field("lowerLeft", &DIBD::lowerLeft).Field("diType", &DIBD::diType);
}

namespace {
bool IsFinite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
// Normalising a zero (or broken) vector yields (0, 0).
Vec2 Normalised(Vec2 v) {
    const float l = v.Length();
    return l > 0.f && std::isfinite(l) ? v / l : Vec2{};
}
}  // namespace

void DIBD::onTaskAwake() {
    player = object().GetComponent<Player>();
    MyUtils::IsNull(player.Get(), "player", &object());
}

Vec2 DIBD::SurvivalInput(Vec2 v, Vec2 position, Vec2 ur, Vec2 ll, float sensitivity) {
    if (!IsFinite(v) || !IsFinite(position) || !IsFinite(ur) || !IsFinite(ll)) return {};
    // Aims at the upper corner on the side the fighter is flying to, one unit above the boundary.
    // A purely vertical velocity counts as left.
    const Vec2 e = v.x > 0.f ? Vec2{ur.x, ur.y + 1.f} : Vec2{ll.x, ur.y + 1.f};
    vD_normed = Normalised(e - position);
    // The velocity turned a quarter clockwise; the dot product below keeps or flips it.
    const Vec2 p{v.y, -v.x};
    // The sign comes from e's own coordinates, not from the way from the fighter to e.
    vT_normed = Normalised(p * Vec2::Dot(e, p));
    // Rounding can put the cosine a hair outside [-1, 1], where acos is undefined.
    const float c = Clamp(Vec2::Dot(Normalised(v), vD_normed), -1.f, 1.f);
    float z = 0.f;
    if (sensitivity > 0.f && std::isfinite(sensitivity)) {
        // The later conversion back to radians cancels the degrees, so the turn is tan(angle) /
        // sensitivity radians: 45 degrees at sensitivity 2 gives 0.5 rad, counterclockwise.
        z = std::tan(std::acos(c)) / sensitivity / 3.14159265f * 180.f;
        if (!std::isfinite(z)) z = 0.f;  // c at 0: a tangent beyond any angle bends nothing
    }
    const float rad = z * 3.14159265f / 180.f;
    const Vec2 t = vT_normed;
    const Vec2 out{t.x * std::cos(rad) - t.y * std::sin(rad), t.x * std::sin(rad) + t.y * std::cos(rad)};
    return IsFinite(out) ? out : Vec2{};
}

void DIBD::onTaskStart() {
    // Decided anew on each start; a missing corner matters only for Survival.
    isMissingPiece_ = !player;
    if (isMissingPiece_) return;
    if (diType != DIType::Survival) {
        const float a = Random::Range(-1.f, 1.f);
        const float b = Random::Range(-1.f, 1.f);
        DIInput = {a, b};
        return;
    }
    const Object* ur = upperRight.Get();
    const Object* ll = lowerLeft.Get();
    if (!ur || !ll) {
        isMissingPiece_ = true;
        return;
    }
    const Vec3 pos = object().position();
    const Vec3 urp = ur->position();
    const Vec3 llp = ll->position();
    DIInput = SurvivalInput(player->currentImpact().impactVelocity, {pos.x, pos.y}, {urp.x, urp.y}, {llp.x, llp.y},
                            player->DIsensitivity);
}

bt::TaskResult DIBD::onTaskUpdate() {
    Player* pc = player.Get();
    if (isMissingPiece_ || !pc) return bt::TaskResult::Failure;
    pc->lastTouchDeltaPosition = DIInput;
    return pc->duringHitLag() ? bt::TaskResult::Running : bt::TaskResult::Success;
}

}  // namespace tovek::game
