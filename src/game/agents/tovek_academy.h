// The game's academy: the learning loop's academy plus the stage's reference points and the CPU's
// strength settings, which it publishes as the global tree variables when the scene is created.
#pragma once

#include <vector>

#include "agents/academy.h"
#include "engine/scene/ref.h"

namespace tovek::bt {
class GlobalVariables;
}

namespace tovek::game {

class TovekAcademy : public Academy {
    TOVEK_COMPONENT(TovekAcademy, Academy)
    static constexpr int kNumLevels = 5;

    Ref<Object> LeftLedge;
    Ref<Object> RightLedge;
    Ref<Object> BoundaryBottomLeft;
    Ref<Object> BoundaryUpperRight;
    Ref<Object> Middle;
    /// Seconds and probabilities by CPU level 1..5.
    std::vector<float> minRootWaitList{0.3f, 0.2f, 0.05f, 0.02f, 0.f};
    std::vector<float> maxRootWaitList{0.4f, 0.3f, 0.1f, 0.04f, 0.f};
    std::vector<float> minNeutralWaitList{0.3f, 0.2f, 0.05f, 0.02f, 0.f};
    std::vector<float> maxNeutralWaitList{0.4f, 0.3f, 0.1f, 0.04f, 0.f};
    std::vector<float> prioritySurvivalDIList{0.2f, 0.4f, 1.f, 100.f, 100.f};
    std::vector<float> multiFocusProbList{0.2f, 0.3f, 0.5f, 0.7f, 1.f};

    void InitializeAcademy() override;
    void AcademyStep() override {}
    void AcademyReset() override {}

    /// Publishes the fifteen globals for CPU level `level` (clamped into 1..5, with a warning) and
    /// the given match settings. Returns the level published.
    int PublishGlobals(bt::GlobalVariables& globals, int level, bool isTraining, int maxActChar);
};

}  // namespace tovek::game
