// The fighter: its record, kinematic body and movement, the standard swipes, the hits it deals and
// takes, and its set-up. Characters derive from it and override the Specific... operations.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/physics/collider2d.h"
#include "engine/scene/component.h"
#include "engine/scene/object.h"
#include "game/common/touchable.h"
#include "game/fighter/impact.h"

namespace tovek {
class Animator;
namespace bt {
class BehaviorTree;
struct VarSlot;
}  // namespace bt
}  // namespace tovek

namespace tovek::game {

class FigureRenderer;
class PlayerHolder;
class PlayerUI;

class Player : public Component, public ITouchable {
    TOVEK_COMPONENT(Player, Component)

    // Tuning.
    bool isStarter = true;
    bool isLogEnabled = false;
    float heaviness = 1.f;
    float inputGroundSpeed = 7.f;
    float inputAerialAccel = 3.f;
    float jumpVerticalSpeed = 7.f;
    float jumpHorizontalSpeed = 2.f;
    float maxAerialHorizontalSpeed = 3.f;
    float originalGravityModifier = 1.f;
    float fastFallGravityMultiplier = 3.f;
    float ledgeOffSpeedMultiplier = 0.5f;
    float DIsensitivity = 0.3f;

    // Body.
    Body2D* rb2d = nullptr;
    /// The drawn figure on the fighter's own object (none for a fighter drawn otherwise).
    FigureRenderer* figure = nullptr;
    Vec2 velocity{};
    float horizontalAccel = 0.f;
    float currentGravityModifier = 1.f;
    QueryFilter2D contactFilter;
    static constexpr int kHitBufferSize = 16;
    std::array<CastHit2D, kHitBufferSize> hitBufferArray{};
    int hitBufferCount = 0;  ///< the hits of the current cast (`hitBufferList`), in the array's first slots
    Vec2 groundNormal{};
    static constexpr float minGroundNormalY = 0.99f;
    static constexpr float shellRadius = 0.01f;
    Vec2 inputVector{};
    Vec2 animationMoveVector{};
    float groundCoefAnimaitonMoveVector = 1.5f;

    // Gesture thresholds (pixels per sample).
    float touchHorizontalThreshold = 2.f;
    static constexpr float touchJumpHorizontalThreshold = 20.f;
    static constexpr float touchJumpVerticalThreshold = 20.f;
    float touchAerialFlipThreshold = 40.f;
    float touchFastFallThreshold = 40.f;
    float touchStillStartTime = 0.f;

    // Jump state.
    bool startingJumpSquat = false;
    bool isJumpingFromSquat = false;
    bool oldGrounded = false;
    bool doDoubleJump = false;
    float doubleJumpDelayDuration = 0.3f;
    bool hasFastFallen = false;

    // Collider.
    BoxCollider2D* mainCollider = nullptr;
    Vec2 defaultMainColliderOffset{};
    Vec2 residualMainColliderOffset{};
    bool toOverlapStall = false;
    std::array<Collider2D*, 1> overlapLevelCollder{};

    // Hit state.
    bool hasTakenHit = false;
    Ref<Player> lastHitPc;
    float cumulativeDamage = 0.f;

    // Animation.
    Animator* animator = nullptr;
    const int hitstunAnimatorParamHash;
    const int groundedAnimatorParamHash;
    const int horizontal_speedAnimatorParamHash;
    const int vertical_speedAnimatorParamHash;
    int jumpSquatAnimatorParamHash = 0;

    // Ownership and links.
    Ref<Component> agent;
    bool isLocalPlayer = false;
    Ref<PlayerHolder> playerHolder;
    /// The character's badge, bound at start; none in scenes without badges.
    Ref<PlayerUI> playerUI;
    Vec2 lastTouchDeltaPosition{};
    bool isFinished = false;
    int numFramesAfterLastHorizontalMove = 0;
    Vec2 lastMovedInputVector{};
    float groundHeightY = 0.f;
    Ref<bt::BehaviorTree> behaviorTree;
    int iCharacter = 0;
    int iPlayerPort = 0;
    bool isFindingHolderByPlayerPort = false;
    /// Told in each step that ends grounded after one that did not.
    std::vector<std::function<void()>> onFirstGrounded;
    /// Told when a hit has been taken and its damage counted: the fighter's badge first, then the
    /// side's learning agent (which signs up when the fighter binds it at start).
    std::vector<std::function<void(const Impact& hit)>> onHitTaken;
    /// Told when the fighter shoots (Kross's arrows), with the shot's direction and draw.
    std::vector<std::function<void(const std::string& direction, const std::string& draw)>> onShot;
    /// Told when the fighter has been knocked out and has left the stage: its badge first.
    std::vector<std::function<void()>> onKnockedOut;
    float hitboxAudioCoef = 1.f;
    /// Pieces the scene leaves out on purpose ("behaviorTree", "agent", "playerUI"): their absence is
    /// told at info level, while a piece that is expected and missing stays a warning or an error.
    std::vector<std::string> leftOut;

    // Routines.
    SequenceHandle currentHitLagSequence;
    SequenceHandle currentHitStunSequence;
    SequenceHandle currentAttackLagSequence;
    float originalSpeed = 1.f;
    float inputBufferDuration = 0.05f;
    float lastPAPCallTime = 0.f;

    Player();

    // Properties that only the fighter writes.
    bool grounded() const { return grounded_; }
    bool isTouched() const { return isTouched_; }
    int numPossibleDoubleJump() const { return numPossibleDoubleJump_; }
    bool delayingDoubleJump() const { return delayingDoubleJump_; }
    bool canMove() const { return canMove_; }
    bool duringHitLag() const { return duringHitLag_; }
    bool duringAttackLag() const { return duringAttackLag_; }
    bool isAttacking() const { return isAttacking_; }
    void SetIsAttacking(bool v) { isAttacking_ = v; }
    const Impact& currentImpact() const { return currentImpact_; }
    Impact& mutableImpact() { return currentImpact_; }
    bool isUsingLocalPysics() const { return isUsingLocalPysics_; }
    Vec2 deltaPosition() const { return deltaPosition_; }
    bool IsLookingRignt() const;
    void FaceRight(bool right);

    // Hooks.
    void onCreate() override;
    void onStart() override;
    void onFixedStep() override;
    void onRootMotion(Animator& animator) override;
    void onLateFrame() override;

    // ITouchable.
    void OnTouchBegan(const TouchSample& touch) override;
    void OnTouchMoved(const TouchSample& touch) override;
    void OnTouchEnded(const TouchSample& touch, bool isToucherPlayer) override;
    bool CanTouch(bool isToucherPlayer) override { return isLocalPlayer == isToucherPlayer; }

    // Character hooks.
    virtual void SpecificInitPlayerHolder();
    virtual void SpecificInitialize() {}
    virtual void SpecificAnimationDecay() {}
    virtual void SpecificOnTouchBegan(const TouchSample&) {}
    virtual void SpecificOnTouchMoved(const TouchSample&) {}
    virtual void SpecificOnTouchEnded(const TouchSample&) {}

    // Services for the characters.
    bool ProcessStandardTouchMoved(const TouchSample& touch);
    void FilpOnEnd(float deltaX);
    void CallPAPSequence(int animatorParamHash);

    // Body.
    void Movement(Vec2 move, bool yMovement);
    /// Hands the step's speed and knockback to the CPU's tree ("velocityX", "velocityY", "impactMagnitude").
    void FeedTreeVariables();
    void ResolveOverlap();

    // Set-up.
    void FindPlayerHolderByPlayerPort();
    void VsCpuFindPlayerHolder();
    void FindPlayerUI();
    void Initialize();
    void GeneralInitialize();
    void Transit(const Object& newTransform, const Impact& newImpact);
    void SetICharacter(int character);
    void SetActiveRPC(bool isActive) { object().SetActive(isActive); }

    // Hits.
    void TakeHit(const Impact& impact, Player* takeHitPc);
    /// Tells onKnockedOut's listeners; the match's rules call it once they have taken the fighter off.
    void AnnounceKnockOut();
    void CallHitLag(Player* takeHitPc);
    void CallHitStun();
    void CallAttackLag(float attackLagDuration);
    bool IsLeftOut(std::string_view piece) const;
    /// Whether the finger has been still (since `touchStillStartTime`) for `seconds` or more.
    bool HasRestedFor(float seconds) const;

    /// True while a release of the resting finger would smash (the cue drawn around the fighter).
    virtual bool IsSmashReady() const { return false; }

    /// The character's name as traces and the HUD show it ("Jony", "Kross", "Ken").
    virtual const char* CharacterName() const { return "Player"; }

  protected:
    TimedSequence DelayDoubleJumpSequence();
    TimedSequence PulseAnimatorParamBoolSequence(int hash);
    TimedSequence HitLagCancelableSequence(Ref<Player> takeHitPc);
    TimedSequence HitStunCancelableSequence();
    TimedSequence AttackLagCancelableSequence(float duration, float speed);
    float Now() const;

    bool grounded_ = false;
    bool isTouched_ = false;
    int numPossibleDoubleJump_ = 2;
    bool delayingDoubleJump_ = false;
    bool canMove_ = true;
    bool duringHitLag_ = false;
    bool duringAttackLag_ = false;
    bool isAttacking_ = false;
    Impact currentImpact_;
    bool isUsingLocalPysics_ = false;
    Vec2 deltaPosition_{};
    bool everAttackLagged_ = false;
    uint32_t pulseSerial_ = 0;  ///< counts the pulses started
    int lastPulseHash_ = 0;     ///< the parameter of the latest pulse
    /// Set when an animation writes `animationMoveVector.x` (forward-positive); the step turns that
    /// value into world direction once and clears it, so a frame of several steps negates it once.
    bool hasFreshAnimationMoveX_ = false;
    /// The tree variables fed each step (velocityX, velocityY, impactMagnitude), looked up once per
    /// load of the tree they belong to.
    int32_t fedTreeId_ = 0;  ///< instance ids are never reused, unlike addresses
    uint64_t fedLayout_ = 0;
    bt::VarSlot* fedSlots_[3]{};
};

}  // namespace tovek::game
