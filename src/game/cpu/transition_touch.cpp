/*
 * Plays a finger drag on a badge. The constructor sets up the touch, and each UpdateTouch call
 * sends one move; once it returns true the caller must stop, or the drop would be sent again.
 */
#include "game/cpu/transition_touch.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/scene/world.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"

namespace tovek::game {

TransitionTouch::TransitionTouch(Vec2 fromVector, Vec2 toVector, PlayerUI* ui)
    : fromScreenPoint(fromVector), toScreenPoint(toVector), movingUI(ui) {
    touch.fingerId = 0;
    touch.phase = FingerPhase::Began;
    touch.position = fromScreenPoint;
    startTime = ui ? ui->world().clock().Now() : 0.f;
    if (ui && ui->playerController && ui->playerController->playerHolder)
        ui->playerController->playerHolder->CancelOtherCounts(ui);
}

bool TransitionTouch::UpdateTouch() {
    PlayerUI* ui = movingUI.Get();
    if (!ui) return true;
    // The clamp makes a late step land on the end point: 0.1 s gives 0.4, and 0.3 s gives 1, not
    // 1.2.
    const float progress = std::clamp((ui->world().clock().Now() - startTime) / transitDuration, 0.f, 1.f);
    touch.position = fromScreenPoint + (toScreenPoint - fromScreenPoint) * progress;
    ui->OnTouchMoved(touch);
    if (progress < 0.99f) return false;
    Log::Info("TransitionTouch: calling OnTouchEnded", &ui->object());
    ui->OnTouchEnded(touch, false);
    return true;
}

}  // namespace tovek::game
