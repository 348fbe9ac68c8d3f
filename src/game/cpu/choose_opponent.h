// ChooseOpponent: picks the opposing fighter to aim at, keeps it for a drawn 2 to 5 seconds while it
// stays on the stage, and replaces it at once when it leaves.
#pragma once

#include <vector>

#include "engine/bt/task.h"
#include "engine/scene/ref.h"

namespace tovek::game {

class PlayerHolder;

class ChooseOpponent : public bt::Task {
    TOVEK_TASK(ChooseOpponent, bt::Task)
    Ref<PlayerHolder> playerHolder;  ///< the opposing side, found on the first tick that can
    bt::Var<Object*> targetGo;       ///< written: the chosen opponent
    float lastTargetChangeTime = 0.f;
    float maxInterval = 5.f;
    float minInterval = 2.f;
    float currentInterval = 3.f;
    std::vector<Object*> activePlayerList;

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
    bool Validate(std::string& error) override;

  private:
    bool hasWarned_ = false;  ///< the missing agent or holder is told once, not every step
};

}  // namespace tovek::game
