/*
 * Turns action numbers into touch samples and feeds them, one per physics step, to the fighter on
 * the same object. SetAction and SetTouch store the next sample and onFixedStep delivers it, so of
 * several touch actions set between two steps the last one counts. The replace actions instead
 * start a drag from an inactive fighter's badge to this fighter, and a stored touch waits while
 * that drag runs. onCreate must come before SetTouch, because it fills the delta table that
 * SetTouch indexes.
 */
#include "game/cpu/ai_action_executer.h"

#include <sstream>

#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(AIActionExecuter, "AIActionExecuter") {
    fields.Field("logEnabled", &AIActionExecuter::logEnabled);
}

namespace {
// Indexed by action number, so the order must follow AIActionName. A name left out would still
// compile and leave a null pointer at the end.
constexpr const char* kActionNames[kNumAIActions] = {
    "Stay",          "End",           "SmallRight",     "LargeRight",     "SmallUpperRight", "LargeUpperRight",
    "SmallUp",       "LargeUp",       "SmallUpperLeft", "LargeUpperLeft", "SmallLeft",       "LargeLeft",
    "SmallDownLeft", "LargeDownLeft", "SmallDown",      "LargeDown",      "SmallDownRight",  "LargeDownRight",
    "ReplaceJony",   "ReplaceKross",  "ReplaceKen"};

std::string VectorText(Vec2 v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f)", static_cast<double>(v.x), static_cast<double>(v.y));
    return buf;
}
}  // namespace

const char* AIActionNameText(int action) {
    return action >= 0 && action < kNumAIActions ? kActionNames[action] : "?";
}

void AIActionExecuter::onCreate() {
    player = object().GetComponent<Player>();
    if (!player) Log::Error("AIActionExecuter: no fighter on this object; the executer does nothing", &object());
    touchPosition = {};
    nullTouch.reset();
    pendingAction = -1;
    const Vec2 right{1.f, 0.f}, up{0.f, 1.f};
    // Entry i is the delta of action i. Diagonals apply the full step on both axes, so
    // LargeUpperLeft (9) is (-50, 50), about 70.7 pixels long against 50 for LargeUp.
    deltaPositionList = {{0.f, 0.f},
                         {0.f, 0.f},
                         right * 20.f,
                         right * 50.f,
                         right * 20.f + up * 20.f,
                         right * 50.f + up * 50.f,
                         up * 20.f,
                         up * 50.f,
                         right * -20.f + up * 20.f,
                         right * -50.f + up * 50.f,
                         right * -20.f,
                         right * -50.f,
                         right * -20.f - up * 20.f,
                         right * -50.f - up * 50.f,
                         up * -20.f,
                         up * -50.f,
                         right * 20.f - up * 20.f,
                         right * 50.f - up * 50.f};
}

void AIActionExecuter::SetAction(AIActionName action) {
    if (logEnabled)
        Log::Info(std::string("AIActionExecuter: action ") + AIActionNameText(static_cast<int>(action)), &object());
    SetTouch(static_cast<int>(action));
}

// End becomes an Ended sample with a zero delta, so the finger lifts where it is. The other touch
// actions become Moved, including Stay, which holds the finger still.
void AIActionExecuter::SetTouch(int i_act) {
    if (i_act < 0 || i_act >= kNumAIActions) {
        Log::Warning("AIActionExecuter: action " + std::to_string(i_act) + " is not one of 0..20; ignored", &object());
        return;
    }
    // Actions 18 to 20 have no entry in deltaPositionList, so they must branch off before the
    // lookup. They leave a stored touch in place.
    if (i_act >= kNumTouchActions) {
        SetTransitionTouch(i_act);
        return;
    }
    TouchSample s{};
    s.phase = i_act == static_cast<int>(AIActionName::End) ? FingerPhase::Ended : FingerPhase::Moved;
    s.deltaPosition = deltaPositionList[static_cast<size_t>(i_act)];
    nullTouch = s;
    pendingAction = i_act;
    if (logEnabled) Log::Info("AIActionExecuter: nullTouch" + VectorText(s.deltaPosition), &object());
}

void AIActionExecuter::SetTransitionTouch(int action) {
    Player* self = player.Get();
    PlayerHolder* holder = self ? self->playerHolder.Get() : nullptr;
    if (!holder) {
        Log::Warning("AIActionExecuter: no holder; " + std::string(AIActionNameText(action)) + " ignored", &object());
        return;
    }
    switch (static_cast<AIActionName>(action)) {
        case AIActionName::ReplaceJony:
            MakeTT(holder->jonyPc.Get());
            break;
        case AIActionName::ReplaceKross:
            MakeTT(holder->krossPc.Get());
            break;
        case AIActionName::ReplaceKen:
            MakeTT(holder->kenPc.Get());
            break;
        default:
            break;
    }
}

// Starts a drag only from a fighter on the stage to a teammate that is off it, not finished and
// has a badge. A drag already running is kept and the new request dropped.
void AIActionExecuter::MakeTT(Player* targetPc) {
    Player* self = player.Get();
    if (currentTT || !self || targetPc == self) return;
    // A side without that character, or one already out, has nothing to drag; a fighter off the
    // stage never steps its executer, so a drag it made would hang and block the side's badges.
    if (!targetPc || targetPc->isFinished) return;
    const bool selfOn = object().ActiveInHierarchy();
    const bool targetOn = targetPc->object().ActiveInHierarchy();
    if (!selfOn || targetOn) return;
    PlayerUI* badge = targetPc->playerUI.Get();
    if (!badge) {
        Log::Warning("AIActionExecuter: " + ShortName(targetPc->name()) + " has no badge to drag", &object());
        return;
    }
    // Both end points are computed once here, so the drag's target point does not follow this
    // fighter if it moves later.
    const Vec2 from = PlayerUI::ScreenPointOf(badge->object().position());
    const Vec2 to = PlayerUI::ScreenPointOf(object().position());
    currentTT.emplace(from, to, badge);
}

void AIActionExecuter::FocusOnMyself() {
    Player* self = player.Get();
    PlayerHolder* side = self && self->agent ? self->playerHolder.Get() : nullptr;
    if (!side) {
        Log::Warning("AIActionExecuter: FocusOnMyself without an agent on the side; nothing changes", &object());
        return;
    }
    // Each listener on the side receives this fighter's object as the one to focus on.
    for (auto& fn : side->onFocusAsked) fn(object());
}

void AIActionExecuter::onFixedStep() {
    Player* pc = player.Get();
    if (!pc) return;
    // The drag has the step to itself: even the step that finishes it returns before the fighter's
    // own touch is handled.
    if (currentTT) {
        if (currentTT->UpdateTouch()) currentTT.reset();
        return;
    }
    // A finger must be down before it can move, so this step only begins the touch and a stored
    // action waits. With LargeUp stored, the finger starts at (0, 0), and once the fighter counts
    // as touched the next steps put it at (0, 50), then (0, 100).
    if (!pc->isTouched()) {
        TouchSample down{};
        down.phase = FingerPhase::Began;
        pc->OnTouchBegan(down);
        touchPosition = {};
        return;
    }
    if (!nullTouch) return;
    TouchSample& s = *nullTouch;
    if (logEnabled) Log::Info("AIActionExecuter: physics-step touch " + VectorText(s.deltaPosition), &object());
    touchPosition += s.deltaPosition;
    s.position = touchPosition;
    // A Moved sample stays stored and is applied again on each step until another touch action
    // replaces it.
    if (s.phase == FingerPhase::Moved) {
        pc->OnTouchMoved(s);
        return;
    }
    // s refers into nullTouch, so it is copied before the reset. Clearing first also keeps an
    // action that the fighter's handler might set during OnTouchEnded.
    const TouchSample ended = s;
    nullTouch.reset();
    pendingAction = -1;
    pc->OnTouchEnded(ended, true);
}

}  // namespace tovek::game
