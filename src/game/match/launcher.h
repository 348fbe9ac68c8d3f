// The menu: singles and doubles against the CPU at a chosen level among the unlocked ones, and
// training. It writes the choice into `GamePrefs` and loads the match scene.
#pragma once

#include <vector>

#include "engine/scene/component.h"

namespace tovek {
class Button;
class Text;
}  // namespace tovek

namespace tovek::game {

class Launcher : public Component {
    TOVEK_COMPONENT(Launcher, Component)
    std::vector<Ref<Object>> playButtonArray;
    Ref<Button> singlesStartButton;
    Ref<Button> doublesStartButton;
    Ref<Text> singlesLevelText;
    Ref<Text> doublesLevelText;
    int iSinglesLevel = 1;
    int iDoublesLevel = 1;
    int maxSinglesLevel = 5;
    int maxDoublesLevel = 5;
    /// A developer switch: locked levels can be started too.
    bool debugCPUStrength = false;

    static constexpr const char* kMatchScene = "BranchlyPersonVSAI";
    static constexpr const char* kTrainingScene = "Training";

    void onCreate() override;
    void onStart() override;

    void LoadSinglesCPU();
    void LoadDoublesCPU();
    void LoadTraining();
    void SinglesUpLevel();
    void SinglesDownLevel();
    void DoublesUpLevel();
    void DoublesDownLevel();

private:
    void RefreshSingles();
    void RefreshDoubles();
    void Refresh(int shown, int stored, Button* start, Text* text);
    void Load(int maxActChar, bool isTraining, int iCpuLevel, const char* scene);
    bool isLeaving_ = false;
};

}  // namespace tovek::game
