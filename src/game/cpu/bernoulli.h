// Bernoulli: succeeds with a given probability, drawn from the game's seeded random source.
#pragma once

#include "engine/bt/task.h"

namespace tovek::game {

class Bernoulli : public bt::Task {
    TOVEK_TASK(Bernoulli, bt::Task)
    bt::Var<float> successProbability{0.f};  ///< 0 to 1; often bound to "MultiFocusProb"

    bt::TaskResult onTaskUpdate() override;
};

}  // namespace tovek::game
