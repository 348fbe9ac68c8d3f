/*
 * Keeps targetGo pointing at one fighter of the opposing side. The first update that can reach
 * that side through the fighter's agent and holder stores it in playerHolder. Each later update
 * rebuilds the list of active fighters, then replaces a target that is missing or inactive, or one
 * whose interval has run out. With nobody active it falls back to an inactive fighter and still
 * succeeds.
 */
#include "game/cpu/choose_opponent.h"

#include <cmath>

#include "engine/core/random.h"
#include "engine/scene/world.h"
#include "game/common/my_utils.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(ChooseOpponent, "ChooseOpponent") {
    fields.Field("targetGo", &ChooseOpponent::targetGo)
        .Field("maxInterval", &ChooseOpponent::maxInterval)
        .Field("minInterval", &ChooseOpponent::minInterval)
        .Field("currentInterval", &ChooseOpponent::currentInterval);
}

namespace {
constexpr size_t kListCapacity = 8;  // a side holds three fighters; the list never grows in a tick

// The list must not be empty, and the index stays inside it only because the upper bound of the
// integer range is exclusive.
Object* Pick(const std::vector<Object*>& list) {
    return list[static_cast<size_t>(Random::Range(0, static_cast<int>(list.size())))];
}
}  // namespace

bool ChooseOpponent::Validate(std::string& error) {
    // The finite test also rejects NaN. Equal bounds are allowed and give a constant interval.
    if (std::isfinite(minInterval) && std::isfinite(maxInterval) && minInterval >= 0.f && minInterval <= maxInterval)
        return true;
    error = "minInterval and maxInterval must be finite with 0 <= minInterval <= maxInterval";
    return false;
}

void ChooseOpponent::onTaskAwake() {
    activePlayerList.reserve(kListCapacity);
}

bt::TaskResult ChooseOpponent::onTaskUpdate() {
    if (!playerHolder) {
        const Player* self = object().GetComponent<Player>();
        const Component* agent = self ? self->agent.Get() : nullptr;
        const PlayerHolder* side = agent ? self->playerHolder.Get() : nullptr;
        Object* holderGo = side ? side->opponentHolderGo.Get() : nullptr;
        PlayerHolder* holder = holderGo ? holderGo->GetComponent<PlayerHolder>() : nullptr;
        if (!holder) {
            // Before the side's agent and holders are wired (or in a scene without them) there is
            // nothing to choose from; the next tick tries again.
            if (!hasWarned_) {
                hasWarned_ = true;
                // IsNull is called here for its log line. The holder is named only when the agent
                // exists, since a missing agent already explains a missing holder.
                if (!MyUtils::IsNull(agent, "agentController", &object()))
                    MyUtils::IsNull(holder, "playerHolder", &object());
            }
            return bt::TaskResult::Failure;
        }
        playerHolder = holder;
        activePlayerList.clear();
        for (const auto& go : holder->goList)
            if (go && activePlayerList.size() < kListCapacity) activePlayerList.push_back(go.Get());
        if (activePlayerList.empty()) {
            playerHolder = nullptr;  // no fighter registered yet: try again later
            return bt::TaskResult::Failure;
        }
        // This pick may be an inactive fighter; the checks below replace it in the same update if
        // others are active.
        targetGo.Set(Pick(activePlayerList));
    }
    PlayerHolder* holder = playerHolder.Get();
    // The list holds plain pointers, so it is refilled on each update before anything reads it.
    activePlayerList.clear();
    Object* anyGo = nullptr;
    for (const auto& go : holder->goList) {
        if (!go) continue;
        anyGo = go.Get();
        if (go->ActiveInHierarchy() && activePlayerList.size() < kListCapacity) activePlayerList.push_back(go.Get());
    }
    if (activePlayerList.empty()) {
        // Nobody on the stage: any of the side's fighters, so the tree has someone to wait for.
        if (!anyGo) return bt::TaskResult::Failure;
        for (const auto& go : holder->goList)
            if (go && activePlayerList.size() < kListCapacity) activePlayerList.push_back(go.Get());
        targetGo.Set(Pick(activePlayerList));
        activePlayerList.clear();
        return bt::TaskResult::Success;
    }
    Object* current = targetGo.Get();
    // A forced replacement leaves lastTargetChangeTime alone; only the timed change below restarts
    // the interval.
    if (!current || !current->ActiveInHierarchy()) {
        targetGo.Set(Pick(activePlayerList));
        return bt::TaskResult::Success;
    }
    const float now = world().clock().Now();
    // With the default of 3 and a last change at 0, the first timed pick comes just after clock
    // time 3. It may draw the same fighter again.
    if (now > lastTargetChangeTime + currentInterval) {
        targetGo.Set(Pick(activePlayerList));
        currentInterval = Random::Range(minInterval, maxInterval);
        lastTargetChangeTime = now;
    }
    return bt::TaskResult::Success;
}

}  // namespace tovek::game
