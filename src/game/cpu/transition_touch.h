// One synthetic badge drag: a straight line across the screen in a quarter of a second, fed to the
// badge's handlers as a finger would move it, dropped at the end.
#pragma once

#include "engine/core/math.h"
#include "engine/scene/ref.h"
#include "game/common/touch_sample.h"

namespace tovek::game {

class PlayerUI;

class TransitionTouch {
  public:
    /// Screen pixels; cancels the other countdowns of the badge's side at once.
    TransitionTouch(Vec2 fromVector, Vec2 toVector, PlayerUI* movingUI);

    /// Moves the badge one step along the drag; true on the step that dropped it (progress >= 0.99),
    /// and also when the badge is gone, so a drag never outlives its badge.
    bool UpdateTouch();

    TouchSample touch{};
    Vec2 fromScreenPoint{};
    Vec2 toScreenPoint{};
    Ref<PlayerUI> movingUI;
    /// Seconds of game time.
    float transitDuration = 0.25f;
    /// The game clock when the drag was made.
    float startTime = 0.f;
};

}  // namespace tovek::game
