// The match controller: the scene's current controller; the start of a game (hits are held back
// until a three-second countdown, shown by a slider and a number, has run); knock-outs through the
// blast zone, the end of a game, the best-of-three score of the set and the buttons after it.
#pragma once

#include "engine/scene/component.h"
#include "engine/scene/single_instance.h"
#include "game/fighter/fight_referee.h"

namespace tovek {
class Collider2D;
class Slider;
class Text;
class AudioSource;
}  // namespace tovek

namespace tovek::game {

class Player;

class AIGameController : public Component, public SingleInstance<AIGameController>, public FightReferee {
    TOVEK_COMPONENT(AIGameController, Component)
    /// Where one game (one scene load) is: the countdown runs, then knock-outs count until one side
    /// is out. In the menu's demo the game starts at once and is never over.
    enum class GameState { NotStarted, CountingDown, Started, Over };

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
    /// Whether the controller hears the blast zone; practice scenes set it off and send fighters back
    /// by their own rules.
    bool isHandlingKnockOuts = true;

    static constexpr const char* kRestartButtonPath = "GameUI/Canvas/AI Restart Button";
    static constexpr const char* kLauncherScene = "Launcher";
    /// Seconds of game time between a game that does not end the set and the next one.
    static constexpr float kRestartDelay = 2.f;
    // With GameSettings::reloadOnGameEnd the end of a set reloads the scene too, as the other game
    // ends do (a new set begins, the buttons never wait for a finger), so an unattended run plays
    // game after game.
    /// Games that ended in this process, counted for a run's summary.
    static int& numGamesEnded();

    /// `AIGameController.gameController`.
    static AIGameController* gameController() { return instance(); }
    bool HitsCount() const override { return isGameStarted; }
    bool OwnSideHits() const override { return friendlyFire; }
    void onCreate() override;
    void onStart() override;
    TimedSequence GameStartCountSequence(float timeToWait);

    GameState gameState() const { return gameState_; }
    bool IsOver() const { return gameState_ == GameState::Over; }
    /// Knock-outs counted in this game.
    int numKnockOuts() const { return numKnockOuts_; }

    /// The boundary's notification: `other` left the stage.
    void BoundaryExit(Collider2D& other);
    /// Ends the game; `isKOedLocalPlayer` tells whether the side that is out is the human's.
    void GameOver(bool isKOedLocalPlayer);
    TimedSequence ShowButtonsAfterGameSet(bool isNewLevelUnlocked);
    // The buttons' operations. Each leaves the scene, and only the first of them in a load does.
    void RestartGame();
    void RestartSet();
    void LeaveRoom();
    void NextLevel();

  private:
    void KnockOut(Player& pc);
    /// False when this load has already asked for another scene.
    bool BeginLeaving();
    GameState gameState_ = GameState::NotStarted;
    int numKnockOuts_ = 0;
    bool isLeaving_ = false;
};

}  // namespace tovek::game
