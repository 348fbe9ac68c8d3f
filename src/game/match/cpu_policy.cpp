#include "game/match/cpu_policy.h"

#include <iostream>

#include <nlohmann/json.hpp>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/policy_decision.h"
#include "engine/bt/behavior_tree.h"
#include "engine/core/log.h"
#include "engine/scene/object.h"
#include "engine/scene/world.h"
#include "game/agents/agents_controller.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/match/arena_rules.h"

namespace tovek::game {

namespace {

bool IsCpuSide(const PlayerHolder& side) {
    bool any = false;
    for (const auto& pc : side.pcList) {
        if (pc && pc->isLocalPlayer) return false;
        any |= static_cast<bool>(pc);
    }
    return any;
}

}  // namespace

bool CpuPolicy::Apply(World& world, const std::string& policy, int port, std::string& error) {
    Object* academyGo = world.Find("TovekAcademy");
    Academy* academy = academyGo ? academyGo->GetComponent<Academy>() : nullptr;
    if (!academy) {
        error = "the scene has no academy \"TovekAcademy\" to run the policy";
        return false;
    }
    AgentsController* agent = nullptr;
    PlayerHolder* chosen = nullptr;
    for (PlayerHolder* side : world.FindComponents<PlayerHolder>()) {
        auto* a = side->object().GetComponent<AgentsController>();
        if (!a || a->brain || !IsCpuSide(*side) || (port >= 0 && side->iPlayerPort != port)) continue;
        if (!chosen || side->iPlayerPort > chosen->iPlayerPort) {
            agent = a;
            chosen = side;
        }
    }
    if (!agent) {
        error = port >= 0 ? "port " + std::to_string(port) + " is no CPU side whose agent is free for the policy"
                          : "the scene has no CPU side whose agent is free for the policy";
        return false;
    }
    // A second policy (one a side) gets a brain of its own name, so that each can be found.
    const std::string brainName = academyGo->FindChild("CpuPolicyBrain")
                                      ? "CpuPolicyBrain" + std::to_string(chosen->iPlayerPort)
                                      : "CpuPolicyBrain";
    Object* go = world.CreateObject(brainName, academyGo);
    world.deferWake = true;
    auto* brain = go->AddComponent<Brain>();
    brain->brainType = BrainType::Heuristic;
    BrainParameters& p = brain->brainParameters;
    p.stateSize = 102;
    p.actionSize = 2;
    p.memorySize = 0;
    p.actionDescriptions = {"Jony", "Kross"};
    p.actionSpaceType = StateType::continuous;
    p.stateSpaceType = StateType::continuous;
    auto* decision = go->AddComponent<PolicyDecision>();
    decision->policy = policy;
    world.deferWake = false;
    world.Wake({brain, decision});
    if (!decision->loadError().empty()) {
        error = decision->loadError();
        world.Destroy(go);
        return false;
    }
    brain->InitializeBrain();
    academy->brains.push_back(brain);
    PlayerHolder& side = *chosen;
    for (const auto& ref : side.pcList) {
        Player* pc = ref.Get();
        if (!pc || (&pc->object() != side.jonyGo.Get() && &pc->object() != side.krossGo.Get())) continue;
        if (pc->behaviorTree) pc->behaviorTree->SetEnabled(false);
        if (auto* executer = pc->object().GetComponent<AIActionExecuter>()) executer->SetEnabled(true);
    }
    // In a match a side whose Jony and Kross are out may still have Ken: the agent must not put them
    // back. The arena's opponent comes back by the agent's reset, as a learner does.
    const bool arena = !world.FindComponents<ArenaRules>().empty();
    agent->resetOnDone = arena;
    agent->GiveBrain(brain);
    side.learned = true;
    // A policy plays at the decision rate it was trained at (how often it looks and touches shapes
    // every move it learnt), unless the command line names one. The Arena's academy also paces its
    // learner, so there the policy takes the run's rate.
    const int trained = decision->network().trainedFrameToSkip();
    if (trained >= 0 && !AgentRunSettings::Current().frameSkip && !arena) {
        academy->frameToSkip = trained;
        agent->frameToSkip = trained;
        // The academy decides in this step's pass, where the agent's first touch is handed out: every
        // touch then carries the decision just made, as after a trainer's reset, not one some steps old.
        academy->framesSinceAction = trained;
        Log::Info("--cpu-policy: decides every " + std::to_string(trained + 1) + " steps, as it was trained",
                  &side.object());
    }
    Log::Info("--cpu-policy: " + policy + " plays port " + std::to_string(side.iPlayerPort) + "'s Jony and Kross",
              &side.object());
    // On stdout whatever the log level, like "set result": a tool that scores the policy must know
    // that it, and not the trees, played every game it counts.
    std::cout << "cpu policy: "
              << nlohmann::json{{"policy", policy}, {"port", side.iPlayerPort}, {"scene", world.activeScene()}}.dump()
              << std::endl;
    return true;
}

}  // namespace tovek::game
