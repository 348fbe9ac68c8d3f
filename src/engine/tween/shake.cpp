/*
 * Runs position shakes on a reusable component. ShakePosition builds a list of offsets ending at
 * zero, and onFrame moves the object along them until Complete restores the start position.
 * Handles carry the generation of their shake, so one left from an earlier shake cannot stop a
 * later one.
 */
#include "engine/tween/shake.h"

#include <algorithm>
#include <cmath>

#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"

namespace tovek {

TOVEK_DEFINE_COMPONENT(ShakeTween, "ShakeTween") {}

TweenHandle::TweenHandle(ShakeTween* tween) : tween_(tween), generation_(tween ? tween->generation_ : 0) {}

ShakeTween* TweenHandle::Running() const {
    ShakeTween* t = tween_.Get();
    return t && t->running_ && t->generation_ == generation_ ? t : nullptr;
}
bool TweenHandle::IsActive() const {
    return Running() != nullptr;
}
void TweenHandle::Kill() {
    if (ShakeTween* t = Running()) t->Kill();
}
void TweenHandle::Complete() {
    if (ShakeTween* t = Running()) t->Complete();
}

ShakeTween& PrepareShake(Object& object) {
    for (const auto& c : object.components())
        if (auto* t = dynamic_cast<ShakeTween*>(c.get()); t && t->IsAlive()) return *t;
    return *object.AddComponent<ShakeTween>();
}

TweenHandle ShakePosition(Object& object, float duration, float strength, int vibrato, float randomness, bool fadeOut) {
    ShakeTween* tween = &PrepareShake(object);
    // Must come before startPosition is read: it undoes a running shake's offset, which would
    // otherwise become the new resting place.
    tween->Complete();
    ++tween->generation_;
    tween->running_ = true;
    tween->elapsed = 0.f;
    tween->points_.clear();
    tween->startPosition = object.local.position;
    tween->duration = std::max(duration, 0.f);
    randomness = Clamp(randomness, 0.f, 180.f);
    // One new point per 1/vibrato seconds, at least two so that even a short shake moves and returns.
    const int segments = std::max(2, static_cast<int>(static_cast<float>(std::max(vibrato, 1)) * tween->duration));
    tween->points_.reserve(static_cast<size_t>(segments));
    float angle = Random::CosmeticRange(0.f, 360.f);
    for (int i = 0; i < segments - 1; ++i) {
        // Turns about half a circle, so successive points fall on roughly opposite sides;
        // randomness 0 gives a straight back-and-forth line.
        if (i > 0) angle = angle - 180.f + Random::CosmeticRange(-randomness, randomness);
        // With 0.5 s and vibrato 10 there are 5 segments: strength is scaled by 1, 0.8, 0.6 and
        // 0.4, then the final zero point follows.
        const float s = fadeOut ? strength * (1.f - static_cast<float>(i) / static_cast<float>(segments)) : strength;
        tween->points_.push_back(Vec2{std::cos(angle * kDegToRad), std::sin(angle * kDegToRad)} * s);
    }
    tween->points_.push_back(Vec2{});
    return TweenHandle(tween);
}

void ShakeTween::onFrame() {
    if (!running_) return;
    elapsed += world().clock().FrameDelta();
    // Also catches a zero duration before the division below.
    if (elapsed >= duration || points_.empty()) {
        Complete();
        return;
    }
    // Straight lines from point to point, each segment an equal share of the duration.
    const float u = elapsed / duration * static_cast<float>(points_.size());
    // At 0.25 s of 0.5 s with 5 points, u is 2.5: halfway from points_[1] to points_[2]. The min
    // guards against rounding up to the end.
    const size_t i = std::min(static_cast<size_t>(u), points_.size() - 1);
    const float f = u - static_cast<float>(i);
    const Vec2 from = i == 0 ? Vec2{} : points_[i - 1];
    const Vec2 offset = from + (points_[i] - from) * f;
    // Written from startPosition, not added to the current position, so other moves made during a
    // shake are overwritten.
    object().local.position = {startPosition.x + offset.x, startPosition.y + offset.y, startPosition.z};
}

void ShakeTween::Kill() {
    running_ = false;
}

void ShakeTween::Complete() {
    if (!running_) return;
    running_ = false;
    object().local.position = startPosition;
}

}  // namespace tovek
