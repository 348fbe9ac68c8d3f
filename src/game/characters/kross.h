// Kross, the archer: the standard swipes, and a bow worked by three touches of one finger. A release
// loads an arrow; in the aiming state a drag pulls the string opposite to the aim (a forward drag
// cancels); a release there shoots at the nearest of 20 aiming poses, or goes back to ready when the
// string was hardly pulled.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/anim/state_hook.h"
#include "game/fighter/player.h"

namespace tovek::game {

class Kross : public Player {
    TOVEK_COMPONENT(Kross, Player)
    bool isLoggingEnabled = false;
    /// The drag, in pixels, that counts as a full draw.
    float maxDrawPixelDeltaPositionMagnitude = 0.f;
    static constexpr float kDefaultMaxDrawPixelDeltaPositionMagnitude = 200.f;
    int loadAnimatorParamHash = 0;
    const int shootAnimatorParamHash;
    const int vertical_drawAnimatorParamHash;
    const int horizontal_drawAnimatorParamHash;
    const int drawAnimatorTagHash;
    const int endAnimatorTagHash;
    /// Shot directions in Kross's frame (x forward) for the angle keys "0", "45", "77", "-45", "-90".
    std::vector<Vec2> directionArray;
    /// Arrow start points, same keys.
    std::vector<Ref<Object>> transformArray;
    /// Arrow speeds for the draw levels "0", "1", "2".
    std::vector<float> magnitudeArray;
    std::map<std::string, Vec2> directionDict;
    std::map<std::string, Ref<Object>> transformDict;
    std::map<std::string, float> magnitudeDict;
    std::string arrowTemplate;
    /// The aim in blend-tree coordinates: x forward, y up, one unit a full draw.
    Vec2 lastDraw{};
    Ref<Object> currentArrow;
    const std::map<std::string, int> transitionDict;
    const std::vector<float> tmpBlendTreePositionList;
    const std::vector<std::string> blendTreeClipNameList;
    std::vector<Vec2> blendTreePositionList;
    /// The shot or cancel in progress; while it runs the same draw cannot shoot or cancel again.
    SequenceHandle currentShootTransitionSequence;
    /// Arrows shot so far, for their names.
    int numArrowsShot = 0;
    /// Every arrow made for this Kross's shots. One that has ended waits here inactive and is shot
    /// again, so that once as many arrows as ever flew at once exist, a shot builds nothing.
    std::vector<Ref<Object>> arrowPool;

    static const std::vector<std::string> kDirectionKeys;
    static const std::vector<std::string> kDrawKeys;

    Kross();
    Vec2 loadPixelPosition() const { return loadPixelPosition_; }
    void SetLoadPixelPosition(Vec2 v) { loadPixelPosition_ = v; }
    bool isFirstFrameDrawing() const { return isFirstFrameDrawing_; }
    void SetIsFirstFrameDrawing(bool v) { isFirstFrameDrawing_ = v; }
    bool IsShootTransitionRunning() const;
    /// True while the animator's layer-0 state is an aiming state.
    bool IsDrawing() const;

    void onCreate() override;
    void SpecificInitPlayerHolder() override;
    void SpecificInitialize() override;
    void SpecificOnTouchBegan(const TouchSample& touch) override;
    void SpecificOnTouchMoved(const TouchSample& touch) override;
    void SpecificOnTouchEnded(const TouchSample& touch) override;
    const char* CharacterName() const override { return "Kross"; }

    void DrawInputHandle(const TouchSample& touch);
    void LoadArrow(const TouchSample& touch);
    void ShootArrow();
    const std::string& NearestClip();

  private:
    TimedSequence ShootTransitionSequence(int hashTransision, Vec2 startVelocity, std::string directionStr,
                                          std::string drawStr);
    /// Makes the arrow of a shot; null (with the reason logged) when the shot has nothing to make it from.
    Object* MakeArrow(Vec2 startVelocity, const std::string& directionStr, const std::string& drawStr);
    void StartShootTransition(int hashTransision, Vec2 startVelocity, const std::string& directionStr,
                              const std::string& drawStr);
    float FacingSign() const { return IsLookingRignt() ? 1.f : -1.f; }

    /// An ended arrow of the pool, or null.
    Object* IdleArrow();

    Vec2 loadPixelPosition_{};
    bool isFirstFrameDrawing_ = false;
    std::string arrowName_;  ///< reused for each shot's name
};

/// On Kross's aiming states: clears the aim when the state ends, so a later release without a new
/// drag aims at nothing.
class ArrowLDBehaviour : public StateHook {
    TOVEK_STATE_HOOK(ArrowLDBehaviour, StateHook)
    Ref<Kross> kross;

    void onAnimStateExit(Animator& animator, const AnimStateInfo& info, int layerIndex) override;
};

}  // namespace tovek::game
