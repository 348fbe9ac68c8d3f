#include "game/match/arena_rules.h"

#include "engine/core/game_context.h"

#include "engine/anim/animator.h"
#include "engine/bt/behavior_tree.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/agents/academy.h"
#include "game/agents/agent_run_settings.h"
#include "game/agents/agents_controller.h"
#include "game/agents/brain.h"
#include "game/fighter/player.h"
#include "game/hud/player_holder.h"
#include "game/hud/player_ui.h"
#include "game/input/touch_controller.h"
#include "game/match/level.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(ArenaRules, "ArenaRules") {
    fields.Field("learnerHolder", &ArenaRules::learnerHolder)
        .Field("opponentHolder", &ArenaRules::opponentHolder)
        .Field("brain", &ArenaRules::brain)
        .Field("opponent", &ArenaRules::opponent)
        .Field("isLogEnabled", &ArenaRules::isLogEnabled);
}

std::string& ArenaRules::forcedOpponent() {
    struct Forced {
        std::string opponent;
    };
    return GameContext::Current().Get<Forced>().opponent;
}

namespace {
bool CommandLineNamesPort(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--port") return true;
    return false;
}
}  // namespace

// Runs before the academy and the holders wake (the scene lists this object first): the brain's
// back-end and the opponent's agent must be settled before the brain is set up and agents register.
void ArenaRules::onCreate() {
    if (!forcedOpponent().empty()) opponent = forcedOpponent();
    if (!IsOpponentMode(opponent)) {
        Log::Error("ArenaRules: opponent " + QuoteText(opponent) +
                       " is not cpu, idle or self; playing against the cpu",
                   &object());
        opponent = "cpu";
    }
    Brain* b = brain.Get();
    if (!b || !learnerHolder || !opponentHolder) {
        Log::Error("ArenaRules: needs brain, learnerHolder and opponentHolder; the arena is not set up", &object());
        return;
    }
    const AgentRunSettings& run = AgentRunSettings::Current();
    if (CommandLineNamesPort(run.commandLine) || run.link) b->brainType = BrainType::External;
    AgentsController* learner = learnerHolder->object().GetComponent<AgentsController>();
    AgentsController* other = opponentHolder->object().GetComponent<AgentsController>();
    if (!learner) {
        Log::Error("ArenaRules: the learner's holder has no AgentsController", &object());
        return;
    }
    learner->brain = b;
    if (other) other->brain = opponent == "self" ? b : nullptr;
    if (opponent == "self" && !other) Log::Error("ArenaRules: the opponent's holder has no AgentsController", &object());
    ready_ = true;
    Log::Info("ArenaRules: " + std::string(BrainTypeName(b->brainType)) + " brain " + b->name() + " against " +
                  opponent,
              &object());
}

// Runs after the spawner (listed after it): the fighters exist, each knows its port.
void ArenaRules::onStart() {
    if (!ready_) return;
    for (Player* pc : world().FindComponents<Player>(true)) {
        const bool learnerSide = pc->iPlayerPort == learnerHolder->iPlayerPort;
        const bool treesOff = learnerSide || opponent != "cpu";
        if (auto* tree = pc->behaviorTree.Get(); tree && treesOff) tree->SetEnabled(false);
    }
    Object* academyGo = world().Find("TovekAcademy");
    Academy* academy = academyGo ? academyGo->GetComponent<Academy>() : nullptr;
    if (!academy) {
        Log::Error("ArenaRules: no object named \"TovekAcademy\" with an academy; resets leave the opponent as it is",
                   &object());
        return;
    }
    Ref<ArenaRules> self = this;
    academy->resetListeners.push_back([self] {
        if (self) self->OnAcademyReset();
    });
}

bool ArenaRules::HasLearningAgent(const PlayerHolder& side) {
    const AgentsController* a = side.object().GetComponent<AgentsController>();
    return a && a->brain;
}

void ArenaRules::OnAcademyReset() {
    for (PlayerHolder* side : {learnerHolder.Get(), opponentHolder.Get()})
        if (side && !HasLearningAgent(*side)) PutSideBack(*side);
}

void ArenaRules::onFixedStep() {
    // An opponent without an agent that has lost every fighter would leave the learner alone on the
    // stage until its own episode ends: it comes back at once.
    PlayerHolder* side = opponentHolder.Get();
    if (!ready_ || !side || HasLearningAgent(*side) || side->pcList.empty()) return;
    for (const auto& pc : side->pcList)
        if (pc && !pc->isFinished) return;
    ++opponentComebacks;
    if (isLogEnabled) Log::Info("ArenaRules: port " + std::to_string(side->iPlayerPort) + " comes back", &object());
    PutSideBack(*side);
}

void ArenaRules::PutSideBack(PlayerHolder& side) {
    Level* level = Level::level();
    for (const auto& ref : side.pcList) {
        Player* pc = ref.Get();
        if (!pc) continue;
        const Object* spawn = nullptr;
        if (level && side.iPlayerPort >= 0 && side.iPlayerPort < static_cast<int>(level->spawnTransformListList.size())) {
            const auto& row = level->spawnTransformListList[static_cast<size_t>(side.iPlayerPort)];
            if (pc->iCharacter >= 0 && pc->iCharacter < static_cast<int>(row.size()))
                spawn = row[static_cast<size_t>(pc->iCharacter)].Get();
        }
        if (!spawn) {
            Log::Error("ArenaRules: no spawn point for " + ShortName(pc->name()), &object());
            continue;
        }
        if (TouchController* touch = TouchController::Current())
            while (touch->BoundTouchable(pc)) touch->RemoveKeyHavingITouchable(pc);
        // Leaving the stage ends the routines of the old life.
        pc->object().SetActive(false);
        pc->Transit(*spawn, Impact());
        pc->Initialize();
        if (pc->animator) {
            pc->animator->SetBool(pc->hitstunAnimatorParamHash, false);
            pc->animator->speed = pc->originalSpeed > 0.f ? pc->originalSpeed : 1.f;
            pc->animator->Play("Base Layer.Idle");
        }
        if (PlayerUI* ui = pc->playerUI.Get()) ui->Revive();
    }
}

}  // namespace tovek::game
