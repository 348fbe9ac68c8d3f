/*
 * Hooks into the stage's boundary and decides what becomes of a fighter whose own collider crosses
 * it. OnFighterLeft takes one of two paths, depending on whether the AIGameController reports a
 * started game: KnockOut deactivates the fighter, marks it finished and has its holder bring in a
 * successor, while SendBack moves it to a spawn point and puts its animator back to idle. Both let
 * go of the fingers bound to the fighter before they deactivate it.
 */
#include "game/match/practice_knockout.h"

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/physics/collider2d.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/agents/agents_controller.h"
#include "game/common/level.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/input/touch_controller.h"
#include "game/match/ai_game_controller.h"
#include "game/match/boundary.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(PracticeKnockout, "PracticeKnockout") {
    fields.Field("boundary", &PracticeKnockout::boundary).Field("isLogEnabled", &PracticeKnockout::isLogEnabled);
}

void PracticeKnockout::onStart() {
    if (!boundary) boundary = world().FindComponent<Boundary>();
    if (!boundary) {
        Log::Error("PracticeKnockout: no Boundary in the scene; nobody is ever knocked out", &object());
        return;
    }
    // The callback stays in the boundary's list, so it holds a Ref and tests it at each exit
    // instead of relying on a raw this.
    Ref<PracticeKnockout> self = this;
    boundary->boundaryExit.push_back([self](Collider2D& c) {
        if (!self) return;
        // Hitboxes and arrows report too; only a fighter's own collider counts.
        if (Player* pc = c.object().GetComponent<Player>()) self->OnFighterLeft(*pc);
    });
}

namespace {
void ReleaseFingers(Player& pc) {
    // Repeats until no binding to the fighter is left, so it relies on each removal taking one
    // away.
    if (TouchController* touch = TouchController::Current())
        while (touch->BoundTouchable(&pc)) touch->RemoveKeyHavingITouchable(&pc);
}
}  // namespace

void PracticeKnockout::OnFighterLeft(Player& pc) {
    // A fighter already out or inactive is ignored, so a second report of the same exit neither
    // counts again nor calls in another successor.
    if (pc.isFinished || !pc.object().ActiveInHierarchy()) return;
    // Without a controller the game counts as not started, and the fighter is sent back.
    AIGameController* game = AIGameController::gameController();
    if (game && game->isGameStarted)
        KnockOut(pc);
    else
        SendBack(pc);
}

void PracticeKnockout::KnockOut(Player& pc) {
    ReleaseFingers(pc);
    pc.object().SetActive(false);
    // Set before the pcList scan below, which would otherwise count this fighter as still left.
    pc.isFinished = true;
    ++knockOutCount;
    pc.AnnounceKnockOut();
    PlayerHolder* holder = pc.playerHolder.Get();
    if (!holder) {
        Log::Warning("PracticeKnockout: " + ShortName(pc.name()) + " has no holder; nobody is sent in", &object());
        return;
    }
    if (isLogEnabled) Log::Info("PracticeKnockout: " + pc.name() + " is out", &object());
    AgentsController::KnockOutReward(*holder);
    holder->SpawnWhenDestruction();
    if (auto* agent = holder->object().GetComponent<AgentsController>()) agent->StartSequence(agent->Spawn());
    bool anyLeft = false;
    for (const auto& p : holder->pcList) anyLeft |= p && !p->isFinished;
    if (!anyLeft)
        Log::Info("PracticeKnockout: port " + std::to_string(holder->iPlayerPort) + " has no characters left",
                  &object());
}

void PracticeKnockout::SendBack(Player& pc) {
    Level* level = Level::level();
    const Object* spawn = nullptr;
    if (level && pc.iPlayerPort >= 0 && pc.iPlayerPort < static_cast<int>(level->spawnTransformListList.size())) {
        const auto& row = level->spawnTransformListList[static_cast<size_t>(pc.iPlayerPort)];
        if (pc.iCharacter >= 0 && pc.iCharacter < static_cast<int>(row.size()))
            spawn = row[static_cast<size_t>(pc.iCharacter)].Get();
        // A character number outside the row, or an empty slot, falls back to the port's first
        // point: with two points, character 3 uses row[0].
        if (!spawn && !row.empty()) spawn = row[0].Get();
    }
    if (!spawn) {
        Log::Error("PracticeKnockout: no spawn point for port " + std::to_string(pc.iPlayerPort), &object());
        return;
    }
    // A new life: the old one's routines end with the deactivation, its fingers let go.
    ReleaseFingers(pc);
    pc.object().SetActive(false);
    pc.Transit(*spawn, Impact());
    if (pc.animator) {
        pc.animator->SetBool(pc.hitstunAnimatorParamHash, false);
        // A stored speed of zero or less becomes 1, as an animator at speed 0 would stand still.
        pc.animator->speed = pc.originalSpeed > 0.f ? pc.originalSpeed : 1.f;
        pc.animator->Play("Base Layer.Idle");
    }
    ++respawnCount;
}

}  // namespace tovek::game
