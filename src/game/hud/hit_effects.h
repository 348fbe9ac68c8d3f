// What sells a hit: a spark and a flash sized by the damage dealt, dust where a fighter lands or
// crouches to jump, and a burst where a fighter leaves through the blast zone, pointing back at the
// stage. Everything is worked out from the fighters' state after each frame; nothing here touches
// what the game steps on, and no random source is used (patterns follow a counter).
#pragma once

#include <array>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/renderer.h"

namespace tovek::game {

class Player;
class PlayerHolder;

class HitEffects : public Renderer2D {
    TOVEK_COMPONENT(HitEffects, Renderer2D)
    /// Seconds a spark of a light hit lasts; heavier hits last up to twice as long.
    float sparkDuration = 0.22f;
    float dustDuration = 0.35f;
    float knockOutDuration = 0.9f;
    /// Damage at which a spark reaches its largest size.
    float strongHitDamage = 14.f;

    enum class Kind { Spark, Dust, KnockOut };
    struct Burst {
        Kind kind = Kind::Spark;
        Vec2 at{};
        Vec2 direction{1.f, 0.f};
        float strength = 0.f;  ///< 0..1
        float start = -1.f;
        float duration = 0.f;
        Color color = Color::White();
        int serial = 0;
    };
    /// The bursts still showing (tests).
    int ActiveBursts(Kind kind) const;

    void onStart() override;
    void onLateFrame() override;
    void Draw(Canvas2D& canvas, const Camera& camera) override;

  private:
    struct Tracked {
        Ref<Player> pc;
        float damage = 0.f;
        bool grounded = true;
        bool squat = false;
        bool active = false;
        Vec2 position{};
    };
    Tracked* Track(Player& pc, bool& isNew);
    void Spawn(Kind kind, Vec2 at, Vec2 direction, float strength, float duration, Color color);
    void DetectKnockOut(const Tracked& before, const Player& pc, bool active, Vec2 position);

    std::vector<Ref<PlayerHolder>> holders_;
    std::array<Tracked, 16> tracked_{};
    std::array<Burst, 48> bursts_{};
    int serial_ = 0;
};

}  // namespace tovek::game
