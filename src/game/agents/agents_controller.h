// The CPU side's agent, on its holder's object: which of the side's fighters the CPU focuses on
// (`MyChosenGo`, for the behaviour trees), and after a knock-out a badge drag that sends the next
// character in. The learning parts (observations, actions, rewards) extend this class later.
#pragma once

#include <optional>
#include <vector>

#include "engine/scene/component.h"
#include "game/cpu/transition_touch.h"

namespace tovek::game {

class AIActionExecuter;
class PlayerHolder;

class AgentsController : public Component {
    TOVEK_COMPONENT(AgentsController, Component)
    Ref<Object> opponentHolderGo;
    Ref<PlayerHolder> opponentHolder;
    Ref<AgentsController> opponentAgentController;
    Ref<PlayerHolder> myHolder;
    Ref<AIActionExecuter> jonyExecuter;
    Ref<AIActionExecuter> krossExecuter;
    float leftEdgeX = 0.f;
    float rightEdgeX = 0.f;
    float groundHeightY = 0.f;
    float halfBoundaryWidth = 0.f;
    float halfBoundaryHeight = 0.f;
    int frameToSkip = 0;
    int i_frame = 0;
    bool logEnabled = false;
    std::optional<TransitionTouch> currentTT;
    Ref<Object> MyChosenGo;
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

    void onStart() override;
    void onFixedStep() override;

    void InitializeAgent();
    void FocusOnOneChar();
    void FocusOnMyself(Object* myselfGo);
    /// Waits 0.5..2.5 s, then drags one of the side's waiting badges onto the stage.
    TimedSequence Spawn();

private:
    bool initialized_ = false;
};

}  // namespace tovek::game
