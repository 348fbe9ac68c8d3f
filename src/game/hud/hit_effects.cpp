/*
 * Turns changes in each fighter's state from one frame to the next into short-lived bursts, then
 * paints them. onLateFrame compares a fighter with the Tracked record left by the frame before,
 * calls Spawn for what changed and overwrites the record. Draw only reads the burst array and the
 * clock, so a burst's look follows from its age, strength and serial. Both arrays have a fixed
 * size: a fighter without a free record gets no effects, and a full burst array reuses a slot.
 */
#include "game/hud/hit_effects.h"

#include <algorithm>
#include <cmath>

#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/common/level.h"
#include "game/fighter/fighter_roster.h"
#include "game/hud/effects_switch.h"
#include "game/hud/side_palette.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(HitEffects, "HitEffects") {
    fields.Field("sparkDuration", &HitEffects::sparkDuration)
        .Field("dustDuration", &HitEffects::dustDuration)
        .Field("knockOutDuration", &HitEffects::knockOutDuration)
        .Field("strongHitDamage", &HitEffects::strongHitDamage);
}

namespace {

// A fighter that moves this far between two frames has been put back on the stage.
constexpr float kTeleport = 3.f;
// The blast zone's inner box, shrunk by this: a fighter gone from beyond it was knocked out.
constexpr float kBlastMargin = 1.f;
constexpr float kChest = 0.75f;  // world units above the feet where sparks land

// Scales the colour's own alpha instead of replacing it; the clamp keeps a factor above 1 from
// making it more opaque than it was.
Color WithAlpha(Color c, float a) {
    return {c.r, c.g, c.b, c.a * Clamp01(a)};
}

Vec2 Rotate(Vec2 v, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// A thin diamond from `from` along `dir`: one ray of a spark or a burst.
void Ray(Canvas2D& canvas, Vec2 from, Vec2 dir, float length, float width, Color color) {
    // `side` is `dir` turned by 90 degrees, so `dir` must have length 1 for `width` to be the
    // half-width. The diamond is widest 30% of the way along.
    const Vec2 side{-dir.y * width, dir.x * width};
    const Vec2 mid = from + dir * (length * 0.3f);
    // The points go round the outline in order; swapping two neighbours would make the edges
    // cross.
    const Vec2 pts[4] = {from, mid + side, from + dir * length, mid - side};
    canvas.WorldFillPolygon(pts, 4, color);
}

}  // namespace

// Expired bursts stay in the array until Spawn reuses them, so the count has to test the age, as
// Draw does.
int HitEffects::ActiveBursts(Kind kind) const {
    const float now = const_cast<HitEffects*>(this)->world().clock().Now();
    int n = 0;
    for (const Burst& b : bursts_)
        if (b.kind == kind && b.start >= 0.f && now - b.start < b.duration) ++n;
    return n;
}

void HitEffects::onStart() {
    FindHolders(world(), holders_);
}

// Looks through every record before claiming an empty one, so a fighter stored further on is not
// recorded twice. A claimed record still holds old values: `isNew` tells the caller to compare
// nothing with them and only fill it.
HitEffects::Tracked* HitEffects::Track(Player& pc, bool& isNew) {
    isNew = false;
    Tracked* free = nullptr;
    for (Tracked& t : tracked_) {
        if (t.pc.Get() == &pc) return &t;
        if (!free && !t.pc) free = &t;
    }
    if (!free) return nullptr;
    free->pc = &pc;
    isNew = true;
    return free;
}

void HitEffects::Spawn(Kind kind, Vec2 at, Vec2 direction, float strength, float duration, Color color) {
    // The oldest burst gives way when all are showing.
    Burst* slot = &bursts_[0];
    const float now = world().clock().Now();
    for (Burst& b : bursts_) {
        // A slot that was never used or has run out ends the search at once; otherwise the loop
        // finishes with the smallest start time.
        if (b.start < 0.f || now - b.start >= b.duration) {
            slot = &b;
            break;
        }
        if (b.start < slot->start) slot = &b;
    }
    *slot = Burst{kind, at, direction, Clamp01(strength), now, duration, color, serial_++};
}

// Works from the previous frame's position, because by now the fighter is inactive or already back
// on the stage. With the right boundary at x = 13, a fighter last seen at 12.5 is past 13 - 1 =
// 12; if it now stands at 0 it moved more than 3, so the burst appears at 12.5.
void HitEffects::DetectKnockOut(const Tracked& before, const Player& pc, bool active, Vec2 position) {
    if (!before.active) return;
    // Neither sign alone proves a knock-out, so the boundary test below has to confirm it.
    const bool gone = !active || (position - before.position).Length() > kTeleport;
    if (!gone) return;
    const Level* level = Level::level();
    if (!level || !level->BoundaryBottomLeft || !level->BoundaryUpperRight) return;
    const Vec3 bl = level->BoundaryBottomLeft->position(), ur = level->BoundaryUpperRight->position();
    const Vec2 p = before.position;
    const bool outside = p.x < bl.x + kBlastMargin || p.x > ur.x - kBlastMargin || p.y < bl.y + kBlastMargin ||
                         p.y > ur.y - kBlastMargin;
    if (!outside) return;
    Vec2 middle{0.f, 0.f};
    if (level->Middle) middle = {level->Middle->position().x, level->Middle->position().y};
    Vec2 dir = middle - p;
    // A fighter lost exactly at the middle has no direction to it, so the burst points straight
    // up.
    dir = dir.Length() > 1e-4f ? dir.Normalized() : Vec2{0.f, 1.f};
    Spawn(Kind::KnockOut, p, dir, 1.f, knockOutDuration, SidePalette::SideColor(pc));
}

void HitEffects::onLateFrame() {
    if (!Effects::Running(world())) return;
    ForEachFighter(holders_, [&](Player& pc) {
        bool isNew = false;
        Tracked* t = Track(pc, isNew);
        if (!t) return;
        const bool active = pc.object().ActiveInHierarchy();
        const Vec3 p3 = pc.object().position();
        const Vec2 pos{p3.x, p3.y};
        // A new record has no earlier frame behind it; comparing would show damage the fighter
        // already had as a fresh hit.
        if (!isNew) {
            DetectKnockOut(*t, pc, active, pos);
            // Damage that was reset gives a negative difference and so no spark.
            const float dealt = pc.cumulativeDamage - t->damage;
            if (active && dealt > 0.01f) {
                const Vec2 v = pc.velocity.Length() > 1e-3f ? pc.velocity.Normalized() : Vec2{1.f, 0.f};
                // With strongHitDamage at 14, a hit of 7 gives s = 0.5 and a spark of 0.22 * 1.5 =
                // 0.33 seconds. The inner max keeps a setting of zero from dividing by zero.
                const float s = std::min(1.f, dealt / std::max(1.f, strongHitDamage));
                Spawn(Kind::Spark, pos + Vec2{0.f, kChest}, v, s, sparkDuration * (1.f + s),
                      Color{1.f, 0.93f, 0.55f, 1.f});
            }
            // Landing and crouching count only in the frame where the flag turns on, so each gives
            // one puff and not one per frame.
            if (active && pc.grounded() && !t->grounded)
                Spawn(Kind::Dust, pos, {1.f, 0.f}, 1.f, dustDuration, Color{0.85f, 0.82f, 0.75f, 0.8f});
            if (active && pc.startingJumpSquat && !t->squat)
                Spawn(Kind::Dust, pos, {1.f, 0.f}, 0.55f, dustDuration * 0.8f, Color{0.85f, 0.82f, 0.75f, 0.7f});
        }
        // Written last, since the tests above need the old values, and for inactive fighters too:
        // the stored `active` = false stops a knock-out from firing again in the next frame.
        t->damage = pc.cumulativeDamage;
        t->grounded = pc.grounded();
        t->squat = pc.startingJumpSquat;
        t->active = active;
        t->position = pos;
    });
}

void HitEffects::Draw(Canvas2D& canvas, const Camera& camera) {
    if (!Effects::enabled()) return;
    const float now = world().clock().Now();
    const Rect view = camera.WorldBounds();
    for (const Burst& b : bursts_) {
        if (b.start < 0.f) continue;
        const float age = now - b.start;
        // Also keeps a burst of zero duration away from the division below.
        if (age < 0.f || age >= b.duration) continue;
        const float t = age / b.duration;
        const float fade = 1.f - t;
        // Successive bursts start at one of eight angles, so sparks in a row do not look
        // identical.
        const float turn = static_cast<float>(b.serial % 8) * 0.39f;
        switch (b.kind) {
            case Kind::Spark: {
                const float size = 0.3f + 0.5f * b.strength;
                // The flash: a soft disc that is brightest as the hit lands.
                canvas.WorldFillCircle(
                    b.at, size * (0.45f + 0.45f * t),
                    WithAlpha(Color{1.f, 0.97f, 0.8f, 1.f}, 0.5f * fade * fade * (0.3f + b.strength)));
                canvas.WorldCircle(b.at, size * (0.4f + 1.1f * t), 2.f + 4.f * b.strength, WithAlpha(b.color, fade));
                // Six rays for the weakest hit and ten for the strongest; a strength of 0.5 gives
                // eight, 45 degrees apart.
                const int rays = 6 + static_cast<int>(b.strength * 4.f);
                for (int i = 0; i < rays; ++i) {
                    const Vec2 dir =
                        Rotate(b.direction, turn + 2.f * kPi * static_cast<float>(i) / static_cast<float>(rays));
                    const float len = size * (i % 2 ? 0.7f : 1.1f) * (0.6f + 0.4f * fade);
                    const Vec2 from = b.at + dir * (size * 0.25f * t);
                    Ray(canvas, from, dir, len, size * 0.09f, WithAlpha(b.color, fade));
                    // The white core goes on after the coloured ray, shorter and half as wide, so
                    // colour remains visible around it.
                    Ray(canvas, from, dir, len * 0.6f, size * 0.045f, WithAlpha(Color::White(), fade));
                }
                break;
            }
            case Kind::Dust: {
                for (int side = -1; side <= 1; side += 2)
                    for (int i = 0; i < 3; ++i) {
                        // The outer puffs (k = 1) travel furthest and are the smallest. At full
                        // strength the outermost moves from 0.315 to 0.865 units beside the feet.
                        const float k = static_cast<float>(i + 1) / 3.f;
                        const Vec2 at =
                            b.at + Vec2{static_cast<float>(side) * (0.15f + 0.55f * k * (0.3f + t)) * b.strength,
                                        0.06f + 0.12f * t * k};
                        canvas.WorldFillCircle(at, (0.07f + 0.09f * t) * (1.2f - 0.3f * k) * (0.5f + 0.5f * b.strength),
                                               WithAlpha(b.color, fade));
                    }
                break;
            }
            case Kind::KnockOut: {
                // Shown where the fighter left, kept inside the picture so the player sees it.
                const float margin = 0.4f;
                const Vec2 at{Clamp(b.at.x, view.x + margin, view.x + view.width - margin),
                              Clamp(b.at.y, view.y + margin, view.y + view.height - margin)};
                // Fast at first, then slowing: halfway through its life the burst has done 75% of
                // its growth.
                const float grow = 1.f - (1.f - t) * (1.f - t);
                canvas.WorldFillCircle(at, 0.35f + 0.5f * grow, WithAlpha(Color::White(), 0.8f * fade));
                for (int i = -3; i <= 3; ++i) {
                    const Vec2 dir = Rotate(b.direction, static_cast<float>(i) * 0.2f);
                    // For the negative odd steps `i % 2` is -1, which still counts as true, so the
                    // fan is symmetric about its centre ray.
                    const float len = (2.2f + 1.6f * grow) * (i % 2 ? 0.7f : 1.f);
                    Ray(canvas, at, dir, len, 0.16f, WithAlpha(b.color, fade));
                    Ray(canvas, at, dir, len * 0.7f, 0.07f, WithAlpha(Color::White(), fade));
                }
                canvas.WorldCircle(at, 0.5f + 1.6f * grow, 5.f, WithAlpha(b.color, fade));
                break;
            }
        }
    }
}

}  // namespace tovek::game
