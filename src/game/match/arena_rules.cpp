/*
 * Runs a training match between a learner's side and an opponent. onCreate settles the opponent
 * mode and hands out the brain, onStart switches behaviour trees off and subscribes to the
 * academy's resets, and a reset may pick a new opponent through SetOpponent before fighters return
 * to their spawn points. A side whose agent holds no brain relies on this code to restart it, at a
 * reset or, for the opponent, in the fixed step that finds all its fighters out. The flag ready_,
 * set near the end of onCreate, gates everything that follows.
 */
#include "game/match/arena_rules.h"

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/pallum_agents_exception.h"
#include "agents/policy_decision.h"
#include "engine/anim/animator.h"
#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "engine/bt/variables.h"
#include "engine/core/game_context.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/agents/agents_controller.h"
#include "game/agents/tovek_academy.h"
#include "game/common/game_prefs.h"
#include "game/common/game_settings.h"
#include "game/common/level.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"
#include "game/input/touch_controller.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(ArenaRules, "ArenaRules") {
    fields.Field("learnerHolder", &ArenaRules::learnerHolder)
        .Field("opponentHolder", &ArenaRules::opponentHolder)
        .Field("brain", &ArenaRules::brain)
        .Field("opponent", &ArenaRules::opponent)
        .Field("isLogEnabled", &ArenaRules::isLogEnabled);
}

// Defined here, where bt::GlobalVariables is a complete type: the header only declares it, and
// destroying the unique_ptr to it needs the full definition.
ArenaRules::~ArenaRules() = default;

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
    // A non-empty setting wins over the scene's value. The check below it covers both sources, so
    // from here on the mode is one of the three known words.
    if (const std::string& given = GameSettings::Current().opponent; !given.empty()) opponent = given;
    if (!IsOpponentMode(opponent)) {
        Log::Error("ArenaRules: opponent " + QuoteText(opponent) + " is not cpu, idle or self; playing against the cpu",
                   &object());
        opponent = "cpu";
    }
    Brain* b = brain.Get();
    if (!b || !learnerHolder || !opponentHolder) {
        Log::Error("ArenaRules: needs brain, learnerHolder and opponentHolder; the arena is not set up", &object());
        return;
    }
    const AgentRunSettings& run = AgentRunSettings::Current();
    // Either the port argument or a link turns the brain External; without them it keeps the type
    // set in the scene.
    if (CommandLineNamesPort(run.commandLine) || run.link) b->brainType = BrainType::External;
    AgentsController* learner = learnerHolder->object().GetComponent<AgentsController>();
    AgentsController* other = opponentHolder->object().GetComponent<AgentsController>();
    if (!learner) {
        Log::Error("ArenaRules: the learner's holder has no AgentsController", &object());
        return;
    }
    learner->brain = b;
    // Outside self-play the opponent's agent is left without a brain, which makes HasLearningAgent
    // false for it and so hands its restarts to this class.
    if (other) other->brain = opponent == "self" ? b : nullptr;
    if (opponent == "self" && !other)
        Log::Error("ArenaRules: the opponent's holder has no AgentsController", &object());
    // The early returns above leave this false, so onStart, onFixedStep and SetOpponent can rely
    // on a completed setup.
    ready_ = true;
    Log::Info(
        "ArenaRules: " + std::string(BrainTypeName(b->brainType)) + " brain " + b->name() + " against " + opponent,
        &object());
}

// Runs after the spawner (listed after it): the fighters exist, each knows its port.
void ArenaRules::onStart() {
    if (!ready_) return;
    for (Player* pc : world().FindComponents<Player>(true)) {
        const bool learnerSide = pc->iPlayerPort == learnerHolder->iPlayerPort;
        // The learner's trees go off in every mode, the opponent's in all but "cpu", so that no
        // tree steers a fighter meant for an agent or for standing idle.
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
    // The listener stays in the academy's list, so it holds a Ref and tests it before the call
    // instead of capturing a bare pointer.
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
    Object* academyGo = world().Find("TovekAcademy");
    if (Academy* academy = academyGo ? academyGo->GetComponent<Academy>() : nullptr) {
        const auto level = academy->resetParameters.find("opponentLevel");
        const auto policy = academy->resetParameters.find("opponentPolicy");
        if (level != academy->resetParameters.end() || policy != academy->resetParameters.end()) {
            // One parameter is enough to choose an opponent. If only a policy is named, the level
            // stays at the last one above 0, or becomes 1: after level 3, a reset naming just
            // policy 2 calls SetOpponent(3, 2). If only a level is named, the policy is -1,
            // meaning none.
            const int l = level != academy->resetParameters.end() ? static_cast<int>(level->second)
                                                                  : (opponentLevel_ > 0 ? opponentLevel_ : 1);
            const int k = policy != academy->resetParameters.end() ? static_cast<int>(policy->second) : -1;
            // The choice comes before the sides are put back, and an exception from it leaves this
            // handler before any fighter has been moved.
            SetOpponent(l, k);
            // Whatever it was before, the new opponent starts from its spawn points, fresh.
            if (PlayerHolder* side = opponentHolder.Get()) PutSideBack(*side);
            if (PlayerHolder* side = learnerHolder.Get(); side && !HasLearningAgent(*side)) PutSideBack(*side);
            LeaveOneOnStage();
            return;
        }
    }
    // With no opponent named in the reset, the present one stays, and a side with a brain is not
    // touched here.
    for (PlayerHolder* side : {learnerHolder.Get(), opponentHolder.Get()})
        if (side && !HasLearningAgent(*side)) PutSideBack(*side);
    LeaveOneOnStage();
}

bool ArenaRules::Singles() {
    const GamePrefs* prefs = GamePrefs::gamePrefs();
    return prefs && prefs->maxActChar == 1;
}

void ArenaRules::LeaveOneOnStage() {
    if (!Singles()) return;
    // As in a singles match: one fighter a side on the stage, the other waiting off it.
    for (PlayerHolder* side : {learnerHolder.Get(), opponentHolder.Get()}) {
        if (!side || !side->jonyGo || !side->krossGo) continue;
        Object* waiting = Random::Range(0, 2) == 0 ? side->jonyGo.Get() : side->krossGo.Get();
        // The draw decides who waits, not the holder's order of registration at the first frame.
        for (Object* go : {side->jonyGo.Get(), side->krossGo.Get()})
            if (Player* pc = go->GetComponent<Player>()) pc->isStarter = true;
        // More than one key may be bound to the fighter, hence the loop. The bindings are dropped
        // before it is deactivated, so no touch stays tied to a fighter off the stage.
        if (TouchController* touch = TouchController::Current())
            if (Player* pc = waiting->GetComponent<Player>())
                while (touch->BoundTouchable(pc)) touch->RemoveKeyHavingITouchable(pc);
        waiting->SetActive(false);
    }
}

std::string ArenaRules::OpponentName() const {
    // The policy is tested first because SetOpponent stores both numbers: level 3 with policy 2
    // reads "policy2", not "cpu3".
    if (opponentPolicy_ >= 0) return "policy" + std::to_string(opponentPolicy_);
    if (opponentLevel_ == 0) return "idle";
    if (opponentLevel_ > 0) return "cpu" + std::to_string(opponentLevel_);
    return opponent;
}

void ArenaRules::SetOpponent(int level, int policy) {
    if (!ready_) throw PallumAgentsException("the arena is not set up, so its opponent cannot be chosen");
    if (opponent == "self")
        throw PallumAgentsException(
            "the reset parameters \"opponentLevel\" and \"opponentPolicy\" choose the opponent "
            "of --opponent cpu or idle; this arena plays against itself");
    PlayerHolder* side = opponentHolder.Get();
    AgentsController* agent = side ? side->object().GetComponent<AgentsController>() : nullptr;
    if (!side || !agent) throw PallumAgentsException("the arena's opponent has no holder with an AgentsController");
    const std::string& policyDir = GameSettings::Current().opponentPolicyDir;
    if (policy >= 0 && policyDir.empty())
        throw PallumAgentsException("the reset parameter \"opponentPolicy\" " + std::to_string(policy) +
                                    " needs --opponent-policies DIR on the game's command line");
    // Asking for the policy already playing skips the loading. Otherwise the number names the
    // file, so policy 3 is read from "3.json" in the policy directory.
    if (policy >= 0 && policy != opponentPolicy_) {
        const std::string file = policyDir + "/" + std::to_string(policy) + ".json";
        Object* academyGo = world().Find("TovekAcademy");
        Academy* academy = academyGo ? academyGo->GetComponent<Academy>() : nullptr;
        if (!academy) throw PallumAgentsException("no academy \"TovekAcademy\" to play the opponent's policy");
        if (!opponentBrain_) {
            Object* go = world().CreateObject("OpponentPolicyBrain", academyGo);
            // Waking is held back while the components are added, so that the brain's parameters
            // and the policy's path are in place when both wake. Only after Wake does loadError
            // tell whether the file could be used.
            world().deferWake = true;
            auto* b = go->AddComponent<Brain>();
            b->brainType = BrainType::Heuristic;
            BrainParameters& p = b->brainParameters;
            p.stateSize = AgentsController::kStateSize;
            p.actionSize = AgentsController::kActionSize;
            p.memorySize = 0;
            p.actionDescriptions = {"Jony", "Kross"};
            p.actionSpaceType = StateType::continuous;
            p.stateSpaceType = StateType::continuous;
            auto* d = go->AddComponent<PolicyDecision>();
            d->policy = file;
            world().deferWake = false;
            world().Wake({b, d});
            if (!d->loadError().empty()) {
                const std::string why = d->loadError();
                // The half-built object is removed and opponentBrain_ is still unset, so the next
                // request for a policy builds a new one.
                world().Destroy(go);
                throw PallumAgentsException("the opponent's policy " + file + " cannot be played: " + why);
            }
            b->InitializeBrain();
            academy->brains.push_back(b);
            // Both references are stored only after a successful load. A set opponentBrain_
            // therefore means there is a decision too, which the branch below uses to swap files
            // without building another brain.
            opponentBrain_ = b;
            opponentDecision_ = d;
        } else if (!opponentDecision_->SetPolicy(file)) {
            // Forgetting the number makes a later request for the same policy load it again
            // instead of taking it as already playing. The agent loses the brain, whose decision
            // has no playable policy now.
            opponentPolicy_ = -1;
            agent->GiveBrain(nullptr);
            throw PallumAgentsException("the opponent's policy " + file +
                                        " cannot be played: " + opponentDecision_->loadError());
        }
    }
    if (level < 0 || level > 5) throw PallumAgentsException("the opponent's level must be 0 to 5");
    opponentLevel_ = level;
    opponentPolicy_ = policy;
    if (policy >= 0) {
        // onFixedStep leaves a side with a brain alone, so the agent itself must bring its
        // fighters back when they are done.
        agent->resetOnDone = true;
        // Going from policy 2 to policy 5 changes only the decision's file; the agent already
        // holds this brain and is not given it again.
        if (agent->brain.Get() != opponentBrain_.Get()) agent->GiveBrain(opponentBrain_.Get());
    } else if (agent->brain) {
        agent->GiveBrain(nullptr);
    }
    // The trees play a CPU level with that level's settings and the rest of the scene's globals.
    if (level > 0) {
        bt::GlobalVariables& shared = world().GetModule<bt::BehaviorTreeManager>().globals();
        // The opponent has a set of its own, so its level does not overwrite the shared globals.
        // The shared values are copied first and the level's are published over them; the other
        // order would lose the level's settings.
        if (!opponentGlobals_) opponentGlobals_ = std::make_unique<bt::GlobalVariables>();
        for (const std::string& name : shared.names())
            if (const bt::VarSlot* from = shared.Find(name))
                if (bt::VarSlot* to = opponentGlobals_->Declare(name, from->type)) to->Assign(*from);
        const GamePrefs* prefs = GamePrefs::gamePrefs();
        if (auto* academy = world().FindComponent<TovekAcademy>())
            academy->PublishGlobals(*opponentGlobals_, level, prefs && prefs->isTraining,
                                    prefs ? prefs->maxActChar : 1);
    }
    const bool trees = policy < 0 && level > 0;
    for (const auto& ref : side->pcList) {
        Player* pc = ref.Get();
        if (!pc) continue;
        // A policy plays Jony and Kross; any other fighter keeps the trees of the level asked.
        const bool policyPlays =
            policy >= 0 && (&pc->object() == side->jonyGo.Get() || &pc->object() == side->krossGo.Get());
        if (auto* tree = pc->behaviorTree.Get()) {
            if (level > 0) tree->UseGlobals(opponentGlobals_.get());
            // With level 3 and no policy every tree runs. With level 3 and policy 2 only fighters
            // other than Jony and Kross keep theirs, and with level 0 all trees are off.
            tree->SetEnabled((trees || (policy >= 0 && !policyPlays)) && level > 0);
        }
        if (auto* executer = pc->object().GetComponent<AIActionExecuter>()) {
            executer->SetEnabled(true);
            // Standing still: no touch left over from the trees or a policy.
            if (!trees && !policyPlays) executer->SetTouch(0);
        }
    }
    if (isLogEnabled) Log::Info("ArenaRules: the opponent is " + OpponentName(), &object());
}

void ArenaRules::onFixedStep() {
    // An opponent without an agent that has lost every fighter would leave the learner alone on the
    // stage until its own episode ends: it comes back at once.
    PlayerHolder* side = opponentHolder.Get();
    // An empty list must stop here: the loop below would find nobody in play and the side would be
    // put back at every step.
    if (!ready_ || !side || HasLearningAgent(*side) || side->pcList.empty()) return;
    // In singles the fighter waiting off the stage is out of the game too, unless it was sent in.
    const bool singles = Singles();
    // One fighter still in play is enough to leave the side as it is.
    for (const auto& pc : side->pcList)
        if (pc && !pc->isFinished && (!singles || pc->object().ActiveInHierarchy())) return;
    ++opponentComebacks;
    if (isLogEnabled) Log::Info("ArenaRules: port " + std::to_string(side->iPlayerPort) + " comes back", &object());
    PutSideBack(*side);
    if (singles && side->jonyGo && side->krossGo) {
        // LeaveOneOnStage is not used here because it draws for both sides and would change the
        // learner's fighter in the middle of its episode.
        Object* waiting = Random::Range(0, 2) == 0 ? side->jonyGo.Get() : side->krossGo.Get();
        waiting->SetActive(false);
    }
}

void ArenaRules::PutSideBack(PlayerHolder& side) {
    Level* level = Level::level();
    for (const auto& ref : side.pcList) {
        Player* pc = ref.Get();
        if (!pc) continue;
        const Object* spawn = nullptr;
        // The port picks the row and iCharacter the place in it: port 1 with iCharacter 0 uses
        // spawnTransformListList[1][0]. An index out of range or an empty entry leaves spawn null,
        // and that fighter is logged and skipped while the rest go on.
        if (level && side.iPlayerPort >= 0 &&
            side.iPlayerPort < static_cast<int>(level->spawnTransformListList.size())) {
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
        // Clears what the old life left in the animator: the hitstun flag, a changed speed and the
        // current pose. An originalSpeed that is not above 0 falls back to 1, since at speed 0 the
        // idle animation would stand still.
        if (pc->animator) {
            pc->animator->SetBool(pc->hitstunAnimatorParamHash, false);
            pc->animator->speed = pc->originalSpeed > 0.f ? pc->originalSpeed : 1.f;
            pc->animator->Play("Base Layer.Idle");
        }
        if (PlayerUI* ui = pc->playerUI.Get()) ui->Revive();
    }
}

}  // namespace tovek::game
