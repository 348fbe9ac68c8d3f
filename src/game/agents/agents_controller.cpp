#include "game/agents/agents_controller.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/common/my_utils.h"
#include "game/cpu/ai_action_executer.h"
#include "game/hud/player_holder.h"
#include "game/hud/player_ui.h"
#include "game/match/game_prefs.h"
#include "game/match/level.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(AgentsController, "AgentsController") {
    fields.Field("opponentHolderGo", &AgentsController::opponentHolderGo)
        .Field("logEnabled", &AgentsController::logEnabled)
        .Field("frameToSkip", &AgentsController::frameToSkip)
        .Field("minDuraionFocusIntervalList", &AgentsController::minDuraionFocusIntervalList)
        .Field("maxDuraionFocusIntervalList", &AgentsController::maxDuraionFocusIntervalList)
        .Field("minSpawnDelay", &AgentsController::minSpawnDelay)
        .Field("maxSpawnDelay", &AgentsController::maxSpawnDelay);
}

// Every onCreate of the scene (the stage's tables included) has run by the first start.
void AgentsController::onStart() { InitializeAgent(); }

void AgentsController::InitializeAgent() {
    initialized_ = true;
    // The stage's reference points stand in for the academy's until the academy exists.
    Level* level = Level::level();
    if (level && level->LeftLedge && level->RightLedge) {
        leftEdgeX = level->LeftLedge->position().x;
        rightEdgeX = level->RightLedge->position().x;
        groundHeightY = level->RightLedge->position().y;
    } else {
        Log::Error("AgentsController: no stage with LeftLedge and RightLedge; drags aim at x -1..1 above y 0", &object());
        leftEdgeX = -1.5f;
        rightEdgeX = 1.5f;
        groundHeightY = 0.f;
    }
    if (level && level->BoundaryBottomLeft && level->BoundaryUpperRight) {
        const Vec3 bl = level->BoundaryBottomLeft->position(), ur = level->BoundaryUpperRight->position();
        halfBoundaryWidth = (bl.x - ur.x) * 0.5f;
        halfBoundaryHeight = (ur.y - bl.y) * 0.5f;
    }
    i_frame = 0;
    myHolder = object().GetComponent<PlayerHolder>();
    if (!myHolder) Log::Error("AgentsController: no PlayerHolder on this object", &object());
    GamePrefs* prefs = GamePrefs::gamePrefs();
    const int level1 = prefs ? prefs->iCpuLevel : 1;
    const size_t n = std::min(minDuraionFocusIntervalList.size(), maxDuraionFocusIntervalList.size());
    if (n == 0) {
        Log::Error("AgentsController: empty focus interval lists; the focus changes every step", &object());
        minDuraionFocusInterval = maxDuraionFocusInterval = 0.f;
    } else {
        const int i = std::clamp(level1 - 1, 0, static_cast<int>(n) - 1);
        if (i != level1 - 1)
            Log::Warning("AgentsController: CPU level " + std::to_string(level1) + " has no focus bounds; using level " +
                             std::to_string(i + 1) + "'s",
                         &object());
        minDuraionFocusInterval = minDuraionFocusIntervalList[static_cast<size_t>(i)];
        maxDuraionFocusInterval = maxDuraionFocusIntervalList[static_cast<size_t>(i)];
    }
    opponentHolder = opponentHolderGo ? opponentHolderGo->GetComponent<PlayerHolder>() : nullptr;
    opponentAgentController = opponentHolderGo ? opponentHolderGo->GetComponent<AgentsController>() : nullptr;
    if (!opponentHolder) Log::Warning("AgentsController: no opponent holder (opponentHolderGo)", &object());
}

void AgentsController::onFixedStep() {
    FocusOnOneChar();
    if (currentTT && currentTT->UpdateTouch()) currentTT.reset();
}

void AgentsController::FocusOnOneChar() {
    const float now = world().clock().Now();
    Object* chosen = MyChosenGo.Get();
    if (now > lastTimeChoseFocusedGo + durationFocusInterval || !chosen || !chosen->ActiveInHierarchy()) {
        // At the top CPU level this runs every step: pick by counting instead of building the list.
        if (const int n = myHolder ? myHolder->NumActivePlayers() : 0; n > 0) {
            int pick = Random::Range(0, n);
            for (const auto& go : myHolder->goList)
                if (go && go->ActiveInHierarchy() && pick-- == 0) {
                    MyChosenGo = go.Get();
                    break;
                }
        }
        lastTimeChoseFocusedGo = now;
        durationFocusInterval = Random::Range(minDuraionFocusInterval, maxDuraionFocusInterval);
    }
}

void AgentsController::FocusOnMyself(Object* myselfGo) {
    MyChosenGo = myselfGo;
    lastTimeChoseFocusedGo = world().clock().Now();
    durationFocusInterval = Random::Range(minDuraionFocusInterval, maxDuraionFocusInterval);
}

TimedSequence AgentsController::Spawn() {
    std::vector<Ref<PlayerUI>> badges;
    if (myHolder)
        for (PlayerUI* ui : myHolder->TouchablePlayerUIList()) badges.emplace_back(ui);
    co_await MyUtils::WaitForSecondsFixed(Random::Range(minSpawnDelay, maxSpawnDelay));
    if (badges.empty()) co_return;
    PlayerUI* ui = badges[static_cast<size_t>(Random::Range(0, static_cast<int>(badges.size())))].Get();
    Object* icon = ui ? ui->spriteRendererObject.Get() : nullptr;
    if (!icon) {
        Log::Warning("AgentsController: the badge picked to spawn is gone or has no icon", &object());
        co_return;
    }
    // The drop point is a point above the stage itself: offsetting the badge's own place by a stage
    // width would drop characters beside the stage and into the blast zone.
    const Vec3 target{Random::Range(leftEdgeX + 0.5f, rightEdgeX - 0.5f), Random::Range(groundHeightY, groundHeightY + 3.f),
                      0.f};
    if (logEnabled) Log::Info("AgentsController: dragging " + ui->name() + " in", &object());
    currentTT.emplace(PlayerUI::ScreenPointOf(icon->position()), PlayerUI::ScreenPointOf(target), ui);
}

}  // namespace tovek::game
