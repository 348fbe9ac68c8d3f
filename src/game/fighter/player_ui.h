// A character's on-screen badge: its figure and accumulated damage, a shake on every hit, darkening
// once the character is out, and the way in: drag the icon onto the stage (spawn into a free place,
// or switch with an idle fighter of the side), or let the three-second countdown drop it.
#pragma once

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/tween/shake.h"
#include "game/common/touchable.h"

namespace tovek {
class BoxCollider2D;
class Slider;
class Text;
}  // namespace tovek

namespace tovek::game {

class Player;
class TouchController;

class PlayerUI : public Component, public ITouchable {
    TOVEK_COMPONENT(PlayerUI, Component)
    Ref<Player> playerController;
    Ref<Text> damageText;
    /// The icon: the object the finger drags; its figure is drawn in the fighter's colours.
    Ref<Object> spriteRendererObject;
    bool isLogEnabled = false;
    /// World position of the badge at rest.
    Vec3 originalPosition{};
    /// Seconds left in the spawn countdown.
    float timeUntilSpawn = 0.f;
    Ref<Slider> countDownSlider;
    Ref<Text> countDownText;
    BoxCollider2D* boxCollider2D = nullptr;
    int iCharacter = 0;
    int iPlayerPort = 0;
    Ref<TouchController> touchController;
    SequenceHandle currentSpawnCountSequence;
    /// The icon's size in the world while it is away from its badge (hovering over the stage or
    /// under a finger), whatever the badge's own scale: a strip of small badges still offers a
    /// figure the size of the one it sends in. Drawing only; the touch area keeps its size.
    float awayIconScale = 1.f;

    /// The last shake's length (seconds) and strength (local units), for traces and tests.
    float lastShakeDuration = 0.f;
    float lastShakeStrength = 0.f;
    /// Farthest the badge drifts back towards rest in one physics step, world units.
    static constexpr float kDriftPerStep = 0.1f;
    static constexpr float kSpawnCountSeconds = 3.f;
    /// How far a knock-out's shake throws the badge, times its local scale x: the room a badge
    /// strip leaves around each badge.
    static constexpr float kDeathShakeStrength = 1.5f;

    void onCreate() override;
    void onStart() override;
    void onFixedStep() override;

    // ITouchable.
    bool CanTouch(bool isToucherPlayer) override;
    void OnTouchBegan(const TouchSample& touch) override;
    void OnTouchMoved(const TouchSample& touch) override;
    void OnTouchEnded(const TouchSample& touch, bool isToucherPlayer) override;

    void UpdateDamage(float cummulativeDamage);
    void DamageShake(float damage, float magnitude, float hitStun);
    void DeathShake();
    void KOedColoarChange();
    /// Undoes a knock-out's darkening, stops the countdown and shows the fighter's damage: the badge
    /// of a fighter put back on the stage by a reset.
    void Revive();
    /// Takes the fighter's look (figure style and colours, tint included) for the icon.
    void SetSprite(Object& playerSpriteRenderer);
    void StartSpawnCount();
    void CancellSpawnCount();
    void CallSpawnCount();
    void OnTouchCancelled();
    void SetICharacter(int character) { iCharacter = character; }

    /// Seconds a hit shakes the badge: (damage / 100 + magnitude / 20 + hitStun) / 2.
    static float DamageShakeDuration(float damage, float magnitude, float hitStun);
    /// Whether the spawn countdown is running.
    bool IsCounting() const;
    /// The icon's colour as drawn (its renderer's colour times its tint).
    Color IconColor() const;
    /// The screen point (pixels) of a world position through the main camera; (0, 0) without one.
    static Vec2 ScreenPointOf(Vec3 world);

  private:
    TimedSequence SpawnCountCancellbleSequence();
    void Shake(float duration, float strength);
    void ShowCountdown(bool shown);
    void SetTouchAreaOffsetY(float worldDy);
    /// The icon at its away size (true) or at the badge's (false).
    void SetIconAway(bool away);
    /// The badge's fighter, or null with a warning (once) when the badge was never bound.
    Player* Fighter();
    bool warnedNoFighter_ = false;
    bool isKOed_ = false;
    Color damageTextColor_{};
};

}  // namespace tovek::game
