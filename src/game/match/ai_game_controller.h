// The match controller: the scene's current controller, and the start of a game — hits are held back
// until a three-second countdown, shown by a slider and a number, has run.
#pragma once

#include "engine/scene/component.h"
#include "engine/scene/single_instance.h"

namespace tovek {
class Slider;
class Text;
class AudioSource;
}  // namespace tovek

namespace tovek::game {

class AIGameController : public Component, public SingleInstance<AIGameController> {
    TOVEK_COMPONENT(AIGameController, Component)
    bool friendlyFire = false;
    Ref<Object> restartButton;
    Ref<Object> leaveButton;
    Ref<Object> nextButton;
    bool isLogEnabled = false;
    Ref<Slider> countDownSlider;
    Ref<Text> countDownText;
    Ref<Text> gameText;
    bool isGameStarted = false;
    bool isLauncher = false;
    Ref<AudioSource> strongDestructionAudioSource;
    Ref<AudioSource> weakDestructionAudioSource;

    static constexpr const char* kRestartButtonPath = "GameUI/Canvas/AI Restart Button";

    /// `AIGameController.gameController`.
    static AIGameController* gameController() { return instance(); }
    void onCreate() override;
    void onStart() override;
    TimedSequence GameStartCountSequence(float timeToWait);
};

}  // namespace tovek::game
