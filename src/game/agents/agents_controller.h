// The CPU side's agent, on its holder's object. With or without a brain it chooses which of the
// side's fighters the CPU focuses on (the side's `MyChosenGo`, for the behaviour trees) and after a knock-out
// drags a badge that sends the next character in. With a brain it is the fighters' learning agent:
// it observes both sides' Jony and Kross as 102 numbers, hands its two actions to its Jony's and
// Kross's executers, and collects the rewards that hits, shots and attack states report to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agents/agent.h"
#include "game/cpu/transition_touch.h"

namespace tovek::game {

class AIActionExecuter;
class Academy;
class Kross;
class Player;
class PlayerHolder;

class AgentsController : public Agent {
    TOVEK_COMPONENT(AgentsController, Agent)
    static constexpr int kStateSize = 102;
    static constexpr int kActionSize = 2;

    /// The opposing side's holder object; the side's `opponentHolderGo` and `opponentHolder` follow it.
    Ref<Object> opponentHolderGo;
    Ref<AgentsController> opponentAgentController;
    Ref<PlayerHolder> myHolder;
    Ref<AIActionExecuter> jonyExecuter;
    Ref<AIActionExecuter> krossExecuter;
    float leftEdgeX = 0.f;
    float rightEdgeX = 0.f;
    float groundHeightY = 0.f;
    /// Signed: the bottom-left x minus the upper-right x, halved (negative on a normal stage). Every
    /// x of the observations is divided by it; a trained policy expects that sign.
    float halfBoundaryWidth = 0.f;
    float halfBoundaryHeight = 0.f;
    int frameToSkip = 0;
    int i_frame = 0;
    bool logEnabled = false;
    std::optional<TransitionTouch> currentTT;
    /// Game-clock seconds.
    float lastTimeChoseFocusedGo = 0.f;
    float durationFocusInterval = 0.f;
    float minDuraionFocusInterval = 0.f;
    float maxDuraionFocusInterval = 0.f;
    /// Focus bounds by CPU level 1..5, seconds.
    std::vector<float> minDuraionFocusIntervalList{3.f, 2.f, 1.5f, 1.f, 0.f};
    std::vector<float> maxDuraionFocusIntervalList{5.f, 4.f, 3.f, 2.f, 0.f};
    /// Seconds between a knock-out and the drag that sends the next character in.
    float minSpawnDelay = 0.5f;
    float maxSpawnDelay = 2.5f;

    /// Signs up for what the side's fighters announce and publishes the opponent to the side.
    void onCreate() override;
    void onFixedStep() override;

    void InitializeAgent() override;
    std::vector<float> CollectState() override;
    void CollectStateInto(std::vector<float>& out) override;
    void AgentStep(const std::vector<float>& act) override;
    void AgentReset() override;

    void FocusOnOneChar();
    void FocusOnMyself(Object* myselfGo);
    /// Waits 0.5..2.5 s, then drags one of the side's waiting badges onto the stage.
    TimedSequence Spawn();

    // Rewards, each added to `reward`.
    void TakeHitReward(float damage, float impactMagnitude);
    void ShootReward(const std::string& directionStr, const std::string& drawStr);
    void WeakAttackReward() { reward += 0.02f; }
    void HardAttackReward() { reward += 0.05f; }
    void LoadReward() { reward += 0.02f; }
    void DestructionReward(Player* myPc);
    /// A fighter of `side` was knocked out: with the academy's reset parameter "koReward" above 0,
    /// that side's agent loses it and the opposing side's agent gains it.
    static void KnockOutReward(PlayerHolder& side);

    // Observation blocks.
    // Each appends its block of the state to `out`.
    void GlobalFeature(std::vector<float>& out) const;
    void CommonFeatureFromGo(const Object* go, std::vector<float>& out) const;
    void CommonFeatureFromPC(const Player* myPc, std::vector<float>& out) const;
    void JonyFeatureFromPC(const Player* myPc, std::vector<float>& out) const;
    void KrossFeatureFromPC(const Player* kross, std::vector<float>& out) const;
    static float BoolToPlusMinus(bool b) { return b ? 1.f : -1.f; }
    static void IntToOneHotVector(int current_i, int length, std::vector<float>& out);

    /// The action number a trainer's value stands for, or -1 when the value is ignored (not finite,
    /// or outside (-1, 21)); values truncate towards zero, so -0.5 is Stay.
    static int ActionFromValue(float value);
    /// The learning agent a fighter bound at its start, or null (a person's fighter, or none found):
    /// the one place that asks what a fighter's agent is.
    static AgentsController* Of(const Player& pc);
    /// The agent's academy (the object named "TovekAcademy"), or null.
    Academy* academy() const { return academy_.Get(); }

  private:
    void PutBackOnStage(Player* pc);
    /// The 102 numbers of this moment.
    void WriteState(std::vector<float>& out) const;
    // --reaction-delay: the states of the last steps, oldest overwritten first.
    std::vector<float> delayRing_;
    std::vector<float> delayScratch_;
    int delayHead_ = 0;
    int delayCount_ = 0;
    Ref<Academy> academy_;
    /// The holder on this object, whose focus and opponent this agent keeps (found at creation).
    Ref<PlayerHolder> side_;
};

}  // namespace tovek::game
