// The menu: singles and doubles against the CPU at a chosen level among the unlocked ones, and
// training. It writes the choice into `GamePrefs` and loads the match scene. Once a mode's level 5
// is unlocked, "+" at level 5 offers one more opponent, the learned fighter (`learnedFighterPolicy`
// on the CPU's Jony and Kross, its Ken at level 5).
#pragma once

#include <string>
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
    /// The captions above the level texts: "CPU LEVEL", or the learned fighter's label.
    Ref<Text> singlesLevelCaption;
    Ref<Text> doublesLevelCaption;
    std::string learnedFighterPolicy = "policies/fighter.json";
    int iSinglesLevel = 1;
    int iDoublesLevel = 1;
    int maxSinglesLevel = 5;
    int maxDoublesLevel = 5;
    /// A developer switch: locked levels can be started too.
    bool debugCPUStrength = false;

    static constexpr const char* kMatchScene = "BranchlyPersonVSAI";
    static constexpr const char* kTrainingScene = "Training";
    static constexpr const char* kLevelCaption = "CPU LEVEL";
    static constexpr const char* kLearnedCaption = "LEARNED FIGHTER";
    static constexpr const char* kLearnedText = "AI";

    /// The learned fighter's place in a mode's choices: one past the top level.
    int LearnedChoice(bool singles) const { return (singles ? maxSinglesLevel : maxDoublesLevel) + 1; }
    /// Whether the mode offers the learned fighter: its top level is unlocked.
    bool OffersLearned(bool singles) const;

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
    void Refresh(bool singles, int shown, int stored, Button* start, Text* text, Text* caption);
    void Load(int maxActChar, bool isTraining, int iCpuLevel, const char* scene, const std::string& policy = {});
    void Start(bool singles);
    bool isLeaving_ = false;
};

}  // namespace tovek::game
