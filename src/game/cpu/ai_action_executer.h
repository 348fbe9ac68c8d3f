// The CPU's virtual finger: named actions become the same touch samples a person's finger makes,
// fed once per physics step into the fighter's own touch handlers; the replace actions drag a badge.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "game/common/touch_sample.h"
#include "game/cpu/transition_touch.h"

namespace tovek::game {

class Player;

/// The CPU's vocabulary; values are the action numbers a trainer and the trees send.
enum class AIActionName : int32_t {
    Stay = 0,
    End = 1,
    SmallRight = 2,
    LargeRight = 3,
    SmallUpperRight = 4,
    LargeUpperRight = 5,
    SmallUp = 6,
    LargeUp = 7,
    SmallUpperLeft = 8,
    LargeUpperLeft = 9,
    SmallLeft = 10,
    LargeLeft = 11,
    SmallDownLeft = 12,
    LargeDownLeft = 13,
    SmallDown = 14,
    LargeDown = 15,
    SmallDownRight = 16,
    LargeDownRight = 17,
    ReplaceJony = 18,
    ReplaceKross = 19,
    ReplaceKen = 20,
};
inline constexpr int kNumAIActions = 21;
inline constexpr int kNumTouchActions = 18;
/// "LargeUp" for 7; "?" outside 0..20.
const char* AIActionNameText(int action);

class AIActionExecuter : public Component {
    TOVEK_COMPONENT(AIActionExecuter, Component)
    bool logEnabled = false;
    /// The pending step of the virtual finger; empty when no action is pending.
    std::optional<TouchSample> nullTouch;
    /// The action number behind `nullTouch`, -1 when none.
    int pendingAction = -1;
    Ref<Player> player;
    /// Pixels since the finger was last put down.
    Vec2 touchPosition{};
    /// Per-step deltas of actions 0..17, pixels, y up.
    std::vector<Vec2> deltaPositionList;
    std::optional<TransitionTouch> currentTT;

    void onCreate() override;
    void onFixedStep() override;

    void SetAction(AIActionName action);
    /// Numbers outside 0..20 are ignored (with a warning).
    void SetTouch(int i_act);
    /// Makes this fighter the focus of its side's agent.
    void FocusOnMyself();

  private:
    void SetTransitionTouch(int action);
    void MakeTT(Player* targetPc);
};

}  // namespace tovek::game
