/*
 * Keeps one side's fighters and answers questions about them. Register appends to goList and
 * pcList together, so an index means the same fighter in both, and the queries walk these lists,
 * skipping null references. Calls about countdowns go from the holder through a fighter's playerUI
 * to its badge.
 */
#include "game/fighter/player_holder.h"

#include "engine/core/log.h"
#include "engine/scene/fields.h"
#include "game/common/game_prefs.h"
#include "game/fighter/player.h"
#include "game/fighter/player_ui.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(PlayerHolder, "PlayerHolder") {
    fields.Field("iPlayerPort", &PlayerHolder::iPlayerPort).Field("color", &PlayerHolder::color);
}

int PlayerHolder::NumActivePlayers() const {
    int n = 0;
    for (const auto& go : goList)
        if (go && go->ActiveInHierarchy()) ++n;
    return n;
}

std::vector<Object*> PlayerHolder::ActiveGoList() const {
    std::vector<Object*> out;
    for (const auto& go : goList)
        if (go && go->ActiveInHierarchy()) out.push_back(go.Get());
    return out;
}

std::vector<PlayerUI*> PlayerHolder::TouchablePlayerUIList() const {
    std::vector<PlayerUI*> out;
    const Player* first = pcList.empty() ? nullptr : pcList.front().Get();
    if (!first) {
        Log::Warning("PlayerHolder: port " + std::to_string(iPlayerPort) + " has no fighters; no badge to pick",
                     &object());
        return out;
    }
    // The first fighter stands for the whole side: its isLocalPlayer is passed as the toucher's
    // kind, so CanTouch's match on that flag succeeds for fighters that share it.
    const bool t = first->isLocalPlayer;
    for (const auto& pc : pcList)
        if (pc && pc->playerUI && pc->playerUI->CanTouch(t)) out.push_back(pc->playerUI.Get());
    return out;
}

void PlayerHolder::SpawnWhenDestruction() {
    for (PlayerUI* ui : TouchablePlayerUIList()) ui->StartSpawnCount();
}

void PlayerHolder::CancelOtherCounts(const PlayerUI* playerUI) {
    for (const auto& pc : pcList)
        if (pc && pc->playerUI && pc->playerUI.Get() != playerUI) pc->playerUI->CancellSpawnCount();
}

bool PlayerHolder::IsStarter() {
    GamePrefs* prefs = GamePrefs::gamePrefs();
    if (!prefs) Log::Error("PlayerHolder: no GamePrefs in the scene; assuming two characters on the stage", &object());
    const int maxActChar = prefs ? prefs->maxActChar : 2;
    // Compared before counting, and refused calls count too: with maxActChar 2 the calls return
    // true, true, false, so the order of asking decides who starts.
    const bool r = numSetCharacter < maxActChar;
    numSetCharacter += 1;
    return r;
}

void PlayerHolder::Register(Player& pc) {
    goList.emplace_back(&pc.object());
    pcList.emplace_back(&pc);
}

}  // namespace tovek::game
