/*
 * Runs a fighter's badge, from showing damage to bringing a waiting fighter onto the stage. A
 * finger's release and the end of the countdown both arrive in OnTouchEnded, which compares the
 * side's active fighters with the limit and calls Transit on the fighter for a spawn or a switch.
 * CancellSpawnCount then brings the icon home and lets go of the touch. Shakes move the badge
 * itself, while onFixedStep pulls it back to the rest position that onStart recorded.
 */
#include "game/fighter/player_ui.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"
#include "game/common/game_prefs.h"
#include "game/common/level.h"
#include "game/fighter/figure_renderer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/input/touch_controller.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(PlayerUI, "PlayerUI") {
    fields.Field("damageText", &PlayerUI::damageText)
        .Field("spriteRendererObject", &PlayerUI::spriteRendererObject)
        .Field("isLogEnabled", &PlayerUI::isLogEnabled)
        .Field("countDownSlider", &PlayerUI::countDownSlider)
        .Field("countDownText", &PlayerUI::countDownText)
        .Field("iCharacter", &PlayerUI::iCharacter)
        .Field("iPlayerPort", &PlayerUI::iPlayerPort)
        .Field("awayIconScale", &PlayerUI::awayIconScale);
}

namespace {
void ShowObject(Object* o, bool shown) {
    if (o) o->SetActive(shown);
}
template <class T>
Object* ObjectOf(const Ref<T>& r) {
    return r ? &r->object() : nullptr;
}
// Falls back to 2 like PlayerHolder::IsStarter; the two must agree, or the number of starters
// would differ from the number of places a drop checks for.
int MaxActChar() {
    GamePrefs* prefs = GamePrefs::gamePrefs();
    return prefs ? prefs->maxActChar : 2;
}
}  // namespace

Vec2 PlayerUI::ScreenPointOf(Vec3 world) {
    Camera* cam = Camera::main();
    if (!cam) return {};
    const Vec3 s = cam->WorldToScreenPoint(world);
    return {s.x, s.y};
}

float PlayerUI::DamageShakeDuration(float damage, float magnitude, float hitStun) {
    // Example: damage 20, magnitude 10 and hitStun 0.3 give (0.2 + 0.5 + 0.3) * 0.5 = 0.5 seconds.
    return (damage / 100.f + magnitude / 20.f + hitStun) * 0.5f;
}

Player* PlayerUI::Fighter() {
    if (Player* pc = playerController.Get()) return pc;
    if (!warnedNoFighter_) {
        Log::Warning("PlayerUI: no fighter is bound to this badge (port " + std::to_string(iPlayerPort) +
                         ", character " + std::to_string(iCharacter) + "); it stays idle",
                     &object());
        warnedNoFighter_ = true;
    }
    return nullptr;
}

void PlayerUI::onCreate() {
    boxCollider2D = object().GetComponent<BoxCollider2D>();
    // Hits and knock-outs shake the badge in play; its tween is made with it.
    PrepareShake(object());
}

void PlayerUI::onStart() {
    if (damageText) damageText->SetText("0");
    // Rest is wherever the badge stands at start; the drift in onFixedStep and the touch area's
    // offset are both measured from it.
    originalPosition = object().position();
    ShowCountdown(false);
    touchController = TouchController::Current();
    if (!touchController) touchController = world().FindComponent<TouchController>();
}

void PlayerUI::onFixedStep() {
    const Vec3 p = object().position();
    const Vec3 d = originalPosition - p;
    const float dist = d.Length();
    // Leaving at zero distance also keeps the division below from dividing by zero.
    if (dist <= 0.f) return;
    // A remainder within one step snaps to rest instead of overshooting. From 0.25 units away the
    // badge moves 0.1, then 0.1, then the last 0.05.
    object().SetPosition(dist <= kDriftPerStep ? originalPosition : p + d * (kDriftPerStep / dist));
}

void PlayerUI::ShowCountdown(bool shown) {
    ShowObject(ObjectOf(countDownSlider), shown);
    ShowObject(ObjectOf(countDownText), shown);
}

void PlayerUI::SetIconAway(bool away) {
    Object* icon = spriteRendererObject.Get();
    if (!icon) return;
    const float badge = object().worldScale().x;
    // Dividing by the badge's world scale cancels what the icon inherits from it: with a badge at
    // 0.5 and awayIconScale 1, the local scale becomes 2 and the icon measures 1 in the world. A
    // badge scaled to zero leaves the factor at 1.
    const float k = away && badge != 0.f ? awayIconScale / badge : 1.f;
    icon->local.scale = Vec3{k, k, icon->local.scale.z};
}

void PlayerUI::SetTouchAreaOffsetY(float worldDy) {
    if (!boxCollider2D) return;
    const float sy = object().worldScale().y;
    // The collider's offset is in the badge's local units, so a world distance of 3 on a badge
    // scaled to 0.5 is stored as 6.
    boxCollider2D->offset = {0.f, sy != 0.f ? worldDy / sy : worldDy};
}

bool PlayerUI::IsCounting() const {
    return currentSpawnCountSequence && currentSpawnCountSequence->Active();
}

// ---- Display ------------------------------------------------------------------------------------

void PlayerUI::UpdateDamage(float cummulativeDamage) {
    if (damageText) damageText->SetText(std::to_string(static_cast<int>(std::trunc(cummulativeDamage))));
}

void PlayerUI::Shake(float duration, float strength) {
    // Recorded before the early return, so a request with no duration still shows up in these two
    // fields.
    lastShakeDuration = duration;
    lastShakeStrength = strength;
    if (duration <= 0.f) return;
    ShakePosition(object(), duration, strength, 100, 90.f, true);
}

void PlayerUI::DamageShake(float damage, float magnitude, float hitStun) {
    const float d = DamageShakeDuration(damage, magnitude, hitStun);
    // Strength follows duration: a 0.5 second shake on a badge with local scale 2 has strength 1.
    Shake(d, d * object().local.scale.x);
}

void PlayerUI::DeathShake() {
    Shake(2.f, kDeathShakeStrength * object().local.scale.x);
}

void PlayerUI::KOedColoarChange() {
    // The text colour is saved on the first knock-out only; a repeated call would otherwise save
    // the darkened colour, and Revive would bring that back.
    if (!isKOed_ && damageText) damageTextColor_ = damageText->color;
    isKOed_ = true;
    const Color dark{0.6f, 0.6f, 0.6f, 0.6f};
    if (Object* icon = spriteRendererObject.Get()) {
        if (auto* fig = icon->GetComponent<FigureRenderer>()) fig->tint = fig->tint * dark;
        if (auto* sprite = icon->GetComponent<SpriteRenderer>()) sprite->color = sprite->color * dark;
    }
    if (damageText) damageText->MultiplyColor(0.6f);
}

void PlayerUI::Revive() {
    CancellSpawnCount();
    Player* pc = playerController.Get();
    if (pc) {
        // The icon's figure gets its undarkened tint back by copying it from the fighter again;
        // the text colour comes from the copy saved at the knock-out.
        SetSprite(pc->object());
        UpdateDamage(pc->cumulativeDamage);
    }
    if (isKOed_ && damageText) damageText->color = damageTextColor_;
    isKOed_ = false;
}

Color PlayerUI::IconColor() const {
    const Object* icon = spriteRendererObject.Get();
    if (!icon) return Color{0.f, 0.f, 0.f, 0.f};
    if (auto* fig = icon->GetComponent<FigureRenderer>()) return fig->tint;
    if (auto* sprite = icon->GetComponent<SpriteRenderer>()) return sprite->color * sprite->tint;
    return Color{0.f, 0.f, 0.f, 0.f};
}

void PlayerUI::SetSprite(Object& playerSpriteRenderer) {
    // The plate's rim takes the side's colour, so the two sides' badges tell apart at a glance.
    const Player* pc = playerSpriteRenderer.GetComponent<Player>();
    // The rim is set before the figures are checked, so a badge without a figure still gets its
    // side's colour.
    if (auto* plate = object().GetComponent<SpriteRenderer>(); plate && pc && pc->playerHolder) {
        const Color c = pc->playerHolder->color;
        plate->outlineColor = Color{c.r, c.g, c.b, 0.9f};
    }
    Object* icon = spriteRendererObject.Get();
    FigureRenderer* fig = icon ? icon->GetComponent<FigureRenderer>() : nullptr;
    const FigureRenderer* source = playerSpriteRenderer.GetComponent<FigureRenderer>();
    // Both ends need a FigureRenderer; without one the icon keeps the look it had.
    if (!fig || !source) {
        Log::Info("spriteRenderer is null", &object());
        return;
    }
    // The icon keeps its own size; it takes the character's silhouette and colours.
    fig->style = source->style;
    fig->primaryColor = source->primaryColor;
    fig->secondaryColor = source->secondaryColor;
    fig->tint = source->tint;
}

// ---- Touch --------------------------------------------------------------------------------------

bool PlayerUI::CanTouch(bool isToucherPlayer) {
    const Player* pc = Fighter();
    // Touchable means waiting: not finished and not active on the stage. The toucher must also be
    // of the fighter's own kind, person or CPU.
    return pc && pc->isLocalPlayer == isToucherPlayer && !pc->isFinished && !pc->object().ActiveInHierarchy();
}

void PlayerUI::OnTouchBegan(const TouchSample&) {
    Player* pc = Fighter();
    // This badge's own countdown is left running under the finger; if it ends during the drag, it
    // drops the icon where the finger has taken it.
    if (pc && pc->playerHolder) pc->playerHolder->CancelOtherCounts(this);
}

void PlayerUI::OnTouchMoved(const TouchSample& touch) {
    Object* icon = spriteRendererObject.Get();
    Camera* cam = Camera::main();
    if (!icon || !cam) return;
    Vec3 w = cam->ScreenToWorldPoint(Vec3{touch.position.x, touch.position.y, 0.f});
    // The conversion goes through the camera's depth, so z is set back to 0 to keep the icon on
    // the plane of play.
    w.z = 0.f;
    icon->SetPosition(w);
    SetIconAway(true);
}

void PlayerUI::OnTouchEnded(const TouchSample& touch, bool isToucherPlayer) {
    if (isLogEnabled) {
        Log::Info("OnTouchEnded", &object());
        Log::Info(std::string("isToucherPlayer: ") + (isToucherPlayer ? "True" : "False"), &object());
    }
    Player* pc = Fighter();
    PlayerHolder* holder = pc ? pc->playerHolder.Get() : nullptr;
    if (pc && !holder) Log::Warning("PlayerUI: the badge's fighter has no holder; nothing is placed", &object());
    if (pc && holder) {
        const int n = holder->NumActivePlayers();
        const int m = MaxActChar();
        // Tested again at release, because the fighter may have entered the stage or finished
        // since the touch began.
        const bool waiting = !pc->isFinished && !pc->object().ActiveInHierarchy();
        // With a limit of 2, two active fighters mean a switch and one means a spawn into the free
        // place. A count above the limit places nothing.
        if (n == m) {
            Collider2D* c = TouchController::GetNearestCol(touch, isToucherPlayer);
            Player* other = nullptr;
            if (c && c->object().tag == "Player") {
                other = c->object().GetComponent<Player>();
                if (!other || !other->animator) {
                    Log::Warning("PlayerUI: " + QuoteText(c->object().name()) +
                                     " is tagged Player but has no fighter or animator; no switch",
                                 &object());
                    other = nullptr;
                }
            }
            // Only an idle fighter of the badge's own side makes way: a CPU-versus-CPU drop near an
            // opponent must not swap it off the stage.
            if (other && other->playerHolder.Get() != holder) other = nullptr;
            if (other && other->animator->CurrentStateShortName(0) == "Idle" && waiting) {
                Object& otherGo = other->object();
                // Transit is given the outgoing fighter's object and impact while that fighter is
                // still active; deactivating it comes last.
                pc->Transit(otherGo, other->currentImpact());
                // More than one touch may be bound to the outgoing fighter, hence the loop; a
                // binding left behind would keep steering a fighter that is off the stage.
                if (TouchController* tc = touchController.Get())
                    while (tc->BoundTouchable(other)) tc->RemoveKeyHavingITouchable(other);
                otherGo.SetActive(false);
                if (isLogEnabled) Log::Info("PlayerUI: " + pc->name() + " switched in for " + other->name(), &object());
            }
        } else if (n < m) {
            // With nobody to replace, the icon's own object marks the place of entry, and the
            // fighter comes in with a default Impact.
            if (waiting && spriteRendererObject) pc->Transit(*spriteRendererObject, Impact());
        }
    }
    // Reached after refused drops as well, so the icon returns to its badge whether or not a
    // fighter was placed.
    CancellSpawnCount();
}

// ---- Spawn countdown ----------------------------------------------------------------------------

void PlayerUI::StartSpawnCount() {
    // A second start must not leave the first countdown running beside it (two releases, twice the
    // speed), and the touch area follows the icon from the badge's rest height, wherever it is now.
    if (currentSpawnCountSequence) StopSequence(currentSpawnCountSequence);
    timeUntilSpawn = kSpawnCountSeconds;
    ShowCountdown(true);
    Level* level = Level::level();
    if (!level || !level->LeftLedge) Log::Warning("PlayerUI: no stage floor; the icon hovers at height 1", &object());
    const float h = (level && level->LeftLedge ? level->LeftLedge->position().y : 0.f) + 1.f;
    // Example: a ledge at y -2 makes the hover height -1; for a badge resting at y 3 the touch
    // area moves by -4.
    SetTouchAreaOffsetY(h - originalPosition.y);
    if (Object* icon = spriteRendererObject.Get()) {
        const Vec3 p = icon->position();
        icon->SetPosition(Vec3{p.x, h, p.z});
    }
    SetIconAway(true);
    currentSpawnCountSequence = StartSequence(SpawnCountCancellbleSequence());
}

void PlayerUI::CallSpawnCount() {
    // Restarts the sequence without refilling timeUntilSpawn or showing the countdown, so it goes
    // on from the time left. With none left the loop is skipped and the drop follows.
    if (currentSpawnCountSequence) StopSequence(currentSpawnCountSequence);
    currentSpawnCountSequence = StartSequence(SpawnCountCancellbleSequence());
}

TimedSequence PlayerUI::SpawnCountCancellbleSequence() {
    // Each pass subtracts the step first and then shows the result: with 1.25 seconds left the
    // text reads 2 and the bar stands at 0.25. The pass that reaches zero still waits one step
    // before the drop.
    while (timeUntilSpawn > 0.f) {
        timeUntilSpawn -= world().clock().DeltaTime();
        // The last pass overshoots below zero: the number never reads 0, the bar never refills.
        const float left = std::max(0.f, timeUntilSpawn);
        if (countDownText) countDownText->SetText(std::to_string(std::max(1, static_cast<int>(std::ceil(left)))));
        if (countDownSlider) countDownSlider->SetValue(left - std::floor(left));
        co_await NextStep{};
    }
    ShowCountdown(false);
    SetTouchAreaOffsetY(0.f);
    // The end of the countdown is played as a release at the icon's place on the screen, by a
    // toucher of the fighter's own kind, so it follows the same rules as a finger's drop.
    TouchSample release{};
    if (Object* icon = spriteRendererObject.Get()) release.position = ScreenPointOf(icon->position());
    Player* pc = Fighter();
    OnTouchEnded(release, pc ? pc->isLocalPlayer : false);
}

void PlayerUI::CancellSpawnCount() {
    // When the countdown runs out, this is reached from inside the sequence through OnTouchEnded,
    // so the sequence being stopped is then the one executing.
    if (currentSpawnCountSequence) StopSequence(currentSpawnCountSequence);
    OnTouchCancelled();
    SetTouchAreaOffsetY(0.f);
    ShowCountdown(false);
    // Lets go of a finger that still holds the badge; otherwise its next move would pull the icon
    // away again.
    if (TouchController* tc = touchController.Get()) tc->RemoveKeyHavingITouchable(this);
}

void PlayerUI::OnTouchCancelled() {
    // Uses the badge's present position rather than its rest position, so the icon sits on the
    // badge even in the middle of a shake.
    if (Object* icon = spriteRendererObject.Get()) icon->SetPosition(object().position());
    SetIconAway(false);
}

}  // namespace tovek::game
