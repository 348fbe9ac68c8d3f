// The training arena's rules: which side learns and what it plays against ("cpu": the CPU level's
// trees, "idle": standing still, "self": a second agent on the same brain), the brain's back-end
// (External when the command line names a trainer's port), and the clean start of every episode: a
// reset of the environment puts a side without a learning agent back on its spawn points with
// damage 0 and fresh badges, and such a side that has lost every fighter comes back the same way.
#pragma once

#include <string>

#include "engine/scene/component.h"

namespace tovek::game {

class Brain;
class PlayerHolder;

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

    /// The command line's --opponent, which wins over the scene's; empty: none.
    static std::string& forcedOpponent();
    static bool IsOpponentMode(const std::string& mode) { return mode == "cpu" || mode == "idle" || mode == "self"; }

    void onCreate() override;
    void onStart() override;
    void onFixedStep() override;

    /// Puts every fighter of `side` back on its spawn point with damage 0, its badge fresh.
    void PutSideBack(PlayerHolder& side);
    /// Whether `side` carries an agent attached to a brain.
    static bool HasLearningAgent(const PlayerHolder& side);

private:
    void OnAcademyReset();
    bool ready_ = false;
};

}  // namespace tovek::game
