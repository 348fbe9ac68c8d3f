// The training arena's rules: which side learns and what it plays against ("cpu": the CPU level's
// trees, "idle": standing still, "self": a second agent on the same brain), the brain's back-end
// (External when the command line names a trainer's port), and the clean start of every episode: a
// reset of the environment puts a side without a learning agent back on its spawn points with
// damage 0 and fresh badges, and such a side that has lost every fighter comes back the same way.
#pragma once

#include <memory>
#include <string>

#include "engine/scene/component.h"

namespace tovek::bt {
class GlobalVariables;
}

namespace tovek::game {

class Brain;
class PlayerHolder;
class PolicyDecision;

class ArenaRules : public Component {
    TOVEK_COMPONENT(ArenaRules, Component)
    /// Port 0's side: carries the agent on `brain`, its trees off and its executers on.
    Ref<PlayerHolder> learnerHolder;
    Ref<PlayerHolder> opponentHolder;
    Ref<Brain> brain;
    /// "cpu", "idle" or "self".
    std::string opponent = "cpu";
    bool isLogEnabled = false;
    int opponentComebacks = 0;

    /// The opponent a reset asked for: the CPU's trees at `level` (1..5), idle (`level` 0), or with
    /// `policy` 0 or more the policy <GameSettings::opponentPolicyDir>/<policy>.json on its Jony and Kross. Throws
    /// the framework's error when the policy cannot be played or the arena's opponent is "self".
    void SetOpponent(int level, int policy);
    /// What the opponent is now: "cpu1".."cpu5", "idle" or "policy<k>"; the scene's own before any
    /// reset named one.
    std::string OpponentName() const;
    static bool IsOpponentMode(const std::string& mode) { return mode == "cpu" || mode == "idle" || mode == "self"; }

    void onCreate() override;
    void onStart() override;
    void onFixedStep() override;

    /// Puts every fighter of `side` back on its spawn point with damage 0, its badge fresh.
    void PutSideBack(PlayerHolder& side);
    /// Whether `side` carries an agent attached to a brain.
    static bool HasLearningAgent(const PlayerHolder& side);

    ~ArenaRules() override;

  private:
    void OnAcademyReset();
    /// The Arena in singles (the preferences' maxActChar 1).
    static bool Singles();
    /// In singles, leaves one of each side's Jony and Kross on the stage, drawn at random.
    void LeaveOneOnStage();
    bool ready_ = false;
    int opponentLevel_ = -1;   ///< -1: as the scene sets it
    int opponentPolicy_ = -1;  ///< -1: none
    std::unique_ptr<bt::GlobalVariables> opponentGlobals_;
    Ref<Brain> opponentBrain_;
    Ref<PolicyDecision> opponentDecision_;
};

}  // namespace tovek::game
