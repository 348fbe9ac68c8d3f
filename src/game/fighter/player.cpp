/*
 * Drives one fighter from touch input to body movement. The touch handlers only leave requests in
 * inputVector and a few flags; the next physics step turns them into velocity, adds gravity and
 * knockback, moves the body one axis at a time through Movement and then clears the requests. Root
 * motion afterwards pushes the body out of overlaps and applies what a hit left pending. Creation
 * gathers the components, start binds the holder and badge and resets the state, and the Specific
 * hooks let each character add its own part.
 */
#include "game/fighter/player.h"

#include <cmath>
#include <sstream>

#include "engine/anim/animator.h"
#include "engine/bt/behavior_tree.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/physics/physics2d.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/common/game_prefs.h"
#include "game/common/my_utils.h"
#include "game/fighter/figure_renderer.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Player, "Player") {
    fields.Field("isStarter", &Player::isStarter)
        .Field("isLogEnabled", &Player::isLogEnabled)
        .Field("heaviness", &Player::heaviness)
        .Field("inputGroundSpeed", &Player::inputGroundSpeed)
        .Field("inputAerialAccel", &Player::inputAerialAccel)
        .Field("jumpVerticalSpeed", &Player::jumpVerticalSpeed)
        .Field("jumpHorizontalSpeed", &Player::jumpHorizontalSpeed)
        .Field("maxAerialHorizontalSpeed", &Player::maxAerialHorizontalSpeed)
        .Field("originalGravityModifier", &Player::originalGravityModifier)
        .Field("fastFallGravityMultiplier", &Player::fastFallGravityMultiplier)
        .Field("ledgeOffSpeedMultiplier", &Player::ledgeOffSpeedMultiplier)
        .Field("DIsensitivity", &Player::DIsensitivity)
        .Field("velocity", &Player::velocity)
        .Field("animationMoveVector", &Player::animationMoveVector)
        .Channel(
            "animationMoveVector.x",
            [](Player& p, float v) {
                p.animationMoveVector.x = v;
                // Marks x as forward-relative, so the next step that may move mirrors it once for
                // a fighter facing left. Without the flag, a value no clip has rewritten would
                // change sign on every step.
                p.hasFreshAnimationMoveX_ = true;
            },
            [](const Player& p) { return p.animationMoveVector.x; })
        .Channel(
            "animationMoveVector.y", [](Player& p, float v) { p.animationMoveVector.y = v; },
            [](const Player& p) { return p.animationMoveVector.y; })
        .Field("groundCoefAnimaitonMoveVector", &Player::groundCoefAnimaitonMoveVector)
        .Field("touchHorizontalThreshold", &Player::touchHorizontalThreshold)
        .Field("touchAerialFlipThreshold", &Player::touchAerialFlipThreshold)
        .Field("touchFastFallThreshold", &Player::touchFastFallThreshold)
        .Field("doubleJumpDelayDuration", &Player::doubleJumpDelayDuration)
        .Field("cumulativeDamage", &Player::cumulativeDamage)
        .Field("isLocalPlayer", &Player::isLocalPlayer)
        .Field("lastTouchDeltaPosition", &Player::lastTouchDeltaPosition)
        .Field("iCharacter", &Player::iCharacter)
        .Field("iPlayerPort", &Player::iPlayerPort)
        .Field("isFindingHolderByPlayerPort", &Player::isFindingHolderByPlayerPort)
        .Field("hitboxAudioCoef", &Player::hitboxAudioCoef)
        .Field("inputBufferDuration", &Player::inputBufferDuration)
        .Field("leftOut", &Player::leftOut);
}

Player::Player()
    : hitstunAnimatorParamHash(NameHash("hitstun")),
      groundedAnimatorParamHash(NameHash("grounded")),
      horizontal_speedAnimatorParamHash(NameHash("horizontal_speed")),
      vertical_speedAnimatorParamHash(NameHash("vertical_speed")) {
    // State hooks sign up here the first time their move is played, in the middle of a match.
    onFirstGrounded.reserve(4);
    // Scenes without badges (the Sandbox) have fighters without one.
    onHitTaken.push_back([this](const Impact& hit) {
        // Read when the hit lands rather than captured here, because the badge is bound only
        // later, in FindPlayerUI.
        if (PlayerUI* ui = playerUI.Get()) {
            ui->UpdateDamage(cumulativeDamage);
            ui->DamageShake(hit.damage, hit.impactVelocity.Length(), hit.hitstun);
        }
    });
    onKnockedOut.push_back([this] {
        if (PlayerUI* ui = playerUI.Get()) {
            ui->DeathShake();
            ui->KOedColoarChange();
        }
    });
}

float Player::Now() const {
    return world().clock().Now();
}

bool Player::IsLookingRignt() const {
    // The exact comparison works because FaceRight writes exactly 0 or 180. Any other yaw, for
    // example one copied by Transit, reads as facing left.
    return object().yaw() == 0.f;
}

void Player::FaceRight(bool right) {
    object().SetYaw(right ? 0.f : 180.f);
}

// ---- Set-up -------------------------------------------------------------------------------------

namespace {
/// A component of a type that may not exist in this build yet (behaviour trees, agents), by name.
Component* FindComponentOfType(const Object& o, const char* typeName) {
    const ComponentType* type = ComponentRegistry::Find(typeName);
    if (!type) return nullptr;
    // Dead components are skipped, derived types match too, and the first match in component order
    // is returned.
    for (const auto& c : o.components())
        if (c->IsAlive() && c->GetType().IsA(*type)) return c.get();
    return nullptr;
}
// The names leftOut may contain. They must stay equal to the strings passed to IsMissing and
// IsLeftOut, or a deliberate omission is reported as an error.
constexpr const char* kPieces[] = {"behaviorTree", "agent", "playerUI"};

/// The "{name} IS NULL" check, told at info level when the scene leaves the piece out on purpose.
template <class T>
bool IsMissing(const Player& pc, const T* obj, const char* name) {
    if (!pc.IsLeftOut(name)) return MyUtils::IsNull(obj, name, &pc.object());
    if (obj == nullptr) Log::Info(std::string(name) + " IS NULL", &pc.object());
    return obj == nullptr;
}
/// Gives the fighter's drawn figure a colour: every renderer that declares a "tint" channel takes it.
void TintSprites(Object& o, Color c) {
    for (const auto& comp : o.components()) {
        const ComponentType& t = comp->GetType();
        // "tint.r" is tried before "color.r", so a component that has both gets only its tint
        // changed. Components with neither are left alone.
        const ChannelInfo* r = t.FindChannel("tint.r");
        if (!r) r = t.FindChannel("color.r");
        if (!r) continue;
        // Cutting the last two characters turns "tint.r" into "tint", from which the four channel
        // names are rebuilt. A channel the type lacks, such as alpha, is skipped.
        std::string base = r->name.substr(0, r->name.size() - 2);
        const float v[4] = {c.r, c.g, c.b, c.a};
        const char* suffix[4] = {".r", ".g", ".b", ".a"};
        for (int i = 0; i < 4; ++i)
            if (const ChannelInfo* ch = t.FindChannel(base + suffix[i])) ch->set(*comp, v[i]);
    }
    for (Object* child : o.children()) TintSprites(*child, c);
}
}  // namespace

void Player::onCreate() {
    Log::Info("Player: created " + name(), &object());
    animator = object().GetComponent<Animator>();
    mainCollider = object().GetComponent<BoxCollider2D>();
    rb2d = object().GetComponent<Body2D>();
    figure = object().GetComponent<FigureRenderer>();
    if (animator)
        jumpSquatAnimatorParamHash = MyUtils::HashAnimatorParam(*animator, "jump_squat");
    else
        MyUtils::IsNull(animator, "animator", &object());
    MyUtils::IsNull(mainCollider, "mainCollider", &object());
    MyUtils::IsNull(rb2d, "rb2d", &object());
    // The ledge's height becomes the lowest level at which Movement accepts a contact as ground.
    if (Object* ledge = world().Find("RightLedge"))
        groundHeightY = ledge->position().y;
    else
        Log::Error("PC: cannot find rightLedge", &object());
    // A misspelt name would otherwise have no effect, and the missing piece would be reported
    // without a hint at the cause.
    for (const std::string& piece : leftOut) {
        bool known = false;
        for (const char* p : kPieces) known |= piece == p;
        if (!known)
            Log::Error(
                "Player: leftOut names no piece " + QuoteText(piece) + " (pieces: behaviorTree, agent, playerUI)",
                &object());
    }
    behaviorTree = object().GetComponent<bt::BehaviorTree>();
    IsMissing(*this, behaviorTree.Get(), "behaviorTree");
}

void Player::onStart() {
    contactFilter.useTriggers = false;
    // Casts and overlap tests see the same layers the object collides with, and no triggers, so
    // hitboxes never block a fighter's movement.
    contactFilter.SetLayerMask(Physics2D::GetLayerCollisionMask(object().layer));
    if (mainCollider) defaultMainColliderOffset = mainCollider->offset;
    if (isFindingHolderByPlayerPort)
        FindPlayerHolderByPlayerPort();
    else
        VsCpuFindPlayerHolder();
    isUsingLocalPysics_ = true;
    if (!isLocalPlayer) {
        // The agent sits on the holder's object, not on the fighter, so this has to come after the
        // holder search above.
        agent = playerHolder ? FindComponentOfType(playerHolder->object(), "AgentsController") : nullptr;
        IsMissing(*this, agent.Get(), "agent");
        if (agent && playerHolder)
            for (auto& fn : playerHolder->onAgentBound) fn(*this);
        // A fighter that is not the local player runs 5% slower, for example 9.5 instead of 10.
        // The field is changed in place, so running this twice would slow it twice. The animator's
        // speed ratio in the physics step divides by the reduced value.
        inputGroundSpeed *= 0.95f;
        if (playerHolder) TintSprites(object(), playerHolder->color);
    }
    FindPlayerUI();
    Initialize();
}

void Player::FindPlayerHolderByPlayerPort() {
    // The loop does not stop at a match, so with two holders on the same port the last one found
    // is kept.
    for (PlayerHolder* h : world().FindComponents<PlayerHolder>())
        if (h->iPlayerPort == iPlayerPort) playerHolder = h;
    if (!playerHolder) {
        Log::Error("playerHolder is null", &object());
        return;
    }
    SpecificInitPlayerHolder();
}

void Player::VsCpuFindPlayerHolder() {
    // A holder without an AgentsController belongs to the local player and one with it to the
    // other side. For a CPU fighter both sides of the comparison are false on the agent's holder,
    // which makes it the match.
    for (PlayerHolder* h : world().FindComponents<PlayerHolder>())
        if ((FindComponentOfType(h->object(), "AgentsController") == nullptr) == isLocalPlayer) playerHolder = h;
    if (!playerHolder) {
        Log::Error("playerHolder is null", &object());
        return;
    }
    SpecificInitPlayerHolder();
}

void Player::SpecificInitPlayerHolder() {
    Log::Error("Player: SpecificInitPlayerHolder is not implemented", &object());
}

void Player::FindPlayerUI() {
    const std::vector<PlayerUI*> badges = world().FindComponents<PlayerUI>(true);
    if (isLogEnabled) Log::Info("playerUIArray.Length: " + std::to_string(badges.size()), &object());
    for (PlayerUI* ui : badges) {
        if (isLogEnabled)
            Log::Info("playerUIfound.playerController: " +
                          (ui->playerController ? ui->playerController->name() : std::string("null")),
                      &object());
        // Port and character must both match, since fighters on one port differ only by character.
        // The link is made in both directions and the search ends at the first match.
        if (ui->iPlayerPort == iPlayerPort && ui->iCharacter == iCharacter) {
            ui->playerController = this;
            playerUI = ui;
            break;
        }
    }
    if (!playerUI) {
        if (IsLeftOut("playerUI"))
            Log::Info("Player UI is Null", &object());
        else
            Log::Error("Player UI is Null", &object());
        return;
    }
    playerUI->SetSprite(object());
    playerUI->UpdateDamage(cumulativeDamage);
}

bool Player::IsLeftOut(std::string_view piece) const {
    for (const std::string& p : leftOut)
        if (p == piece) return true;
    return false;
}

// The full reset. Transit calls GeneralInitialize directly instead, because damage and the
// finished flag must survive it and the impact is handed over by its caller.
void Player::Initialize() {
    cumulativeDamage = 0.f;
    currentImpact_ = Impact();
    isFinished = false;
    GeneralInitialize();
}

void Player::GeneralInitialize() {
    velocity = {};
    horizontalAccel = 0.f;
    currentGravityModifier = originalGravityModifier;
    inputVector = {};
    animationMoveVector = {};
    hasFreshAnimationMoveX_ = false;
    canMove_ = true;
    // Two mid-air jumps, the same number a ground contact restores in Movement.
    numPossibleDoubleJump_ = 2;
    hasTakenHit = hasFastFallen = isAttacking_ = toOverlapStall = delayingDoubleJump_ = duringHitLag_ =
        duringAttackLag_ = false;
    lastHitPc = nullptr;
    doDoubleJump = isTouched_ = startingJumpSquat = isJumpingFromSquat = oldGrounded = false;
    overlapLevelCollder.fill(nullptr);
    residualMainColliderOffset = {};
    grounded_ = false;
    hitBufferCount = 0;
    numFramesAfterLastHorizontalMove = 0;
    lastTouchDeltaPosition = {};
    lastMovedInputVector = {};
    // Runs last, so a character's own set-up sees the common defaults and can override them.
    SpecificInitialize();
}

// Brings this fighter in at another object's place and facing with a given impact. The object is
// activated last, when position, impact and movement state are already in place.
void Player::Transit(const Object& newTransform, const Impact& newImpact) {
    object().SetPosition(newTransform.position());
    object().SetYaw(newTransform.yaw());
    object().SetRoll(newTransform.roll());
    currentImpact_ = newImpact;
    GeneralInitialize();
    object().SetActive(true);
}

void Player::SetICharacter(int character) {
    Log::Info("Player: SetICharacter", &object());
    iCharacter = character;
}

// ---- Physics step -------------------------------------------------------------------------------

void Player::onFixedStep() {
    if (isLogEnabled && playerHolder && playerHolder->kenPc.Get() == this)
        Log::Warning("Player: physics step " + std::to_string(world().clock().StepCount()), &object());
    // Nothing moves before onStart has set this flag, and hitboxes refuse to hit a fighter while
    // it is clear.
    if (!isUsingLocalPysics_) return;
    const float dt = world().clock().fixedDeltaTime;
    const float now = Now();
    // Counts steps since the last sideways input. A step with input resets it to 0, so the first
    // step without reads 1 and the second 2. After running at 10, the speed therefore goes 9, 6, 0
    // instead of stopping dead.
    numFramesAfterLastHorizontalMove += 1;

    if (canMove_) {
        // Turning comes before the animation's x is mirrored below, so that the value is converted
        // with the facing this step ends up with. In the air, sideways input does not turn the
        // fighter here.
        if (grounded_ && !isAttacking_) {
            if (IsLookingRignt() && inputVector.x < 0.f)
                FaceRight(false);
            else if (!IsLookingRignt() && inputVector.x > 0.f)
                FaceRight(true);
        }
        SpecificAnimationDecay();
        // The stored value is in world direction from here on; only a value the animation wrote
        // since the last step is still forward-positive.
        if (hasFreshAnimationMoveX_ && !IsLookingRignt()) animationMoveVector.x = -animationMoveVector.x;
        hasFreshAnimationMoveX_ = false;
        const float ax = animationMoveVector.x;
        if (grounded_) {
            if (isJumpingFromSquat) {
                // Blocks the double jump for a moment after take-off. Jump then halves the
                // sideways knockback still acting on the fighter.
                StartSequence(DelayDoubleJumpSequence());
                currentImpact_.Jump();
                inputVector.y = jumpVerticalSpeed;
                // The direction comes from the last finger movement, not from inputVector, because
                // the swipe that started the squat was an earlier step's input. A small sideways
                // part gives a straight jump.
                inputVector.x = lastTouchDeltaPosition.x > touchJumpHorizontalThreshold    ? jumpHorizontalSpeed
                                : lastTouchDeltaPosition.x < -touchJumpHorizontalThreshold ? -jumpHorizontalSpeed
                                                                                           : 0.f;
                velocity = inputVector;
                horizontalAccel = 0.f;
            } else {
                // On the ground the player steers when not attacking and also during attack lag;
                // otherwise the attack's animation decides the speed.
                if (!isAttacking_ || duringAttackLag_) {
                    if (inputVector.x != 0.f) {
                        velocity = inputVector;
                        numFramesAfterLastHorizontalMove = 0;
                        lastMovedInputVector = inputVector;
                    } else if (numFramesAfterLastHorizontalMove == 1) {
                        velocity = lastMovedInputVector * 0.9f;
                    } else if (numFramesAfterLastHorizontalMove == 2) {
                        velocity = lastMovedInputVector * 0.6f;
                    } else {
                        velocity = inputVector;
                    }
                } else {
                    // Replaces the velocity outright, so running speed does not carry into a
                    // ground attack. Only the sideways part is scaled.
                    velocity = {ax * groundCoefAnimaitonMoveVector, animationMoveVector.y};
                }
                horizontalAccel = 0.f;
                if (startingJumpSquat) CallPAPSequence(jumpSquatAnimatorParamHash);
            }
        } else if (isAttacking_ || !doDoubleJump) {
            // In the air the animation's vector is added on every step, so it builds up on the
            // existing momentum instead of replacing it as on the ground.
            if (!duringAttackLag_) velocity += Vec2{ax, animationMoveVector.y};
            if (inputVector.x != 0.f) {
                // In the air inputVector.x holds an acceleration, not a speed. It fades over two
                // steps with the same 0.9 and 0.6 as the ground speed.
                horizontalAccel = inputVector.x;
                numFramesAfterLastHorizontalMove = 0;
                lastMovedInputVector = inputVector;
            } else {
                horizontalAccel = numFramesAfterLastHorizontalMove == 2   ? 0.6f * lastMovedInputVector.x
                                  : numFramesAfterLastHorizontalMove == 1 ? 0.9f * lastMovedInputVector.x
                                                                          : inputVector.x;
            }
        } else {
            // The jump overwrites the velocity, so a fast fall does not eat into its height. The
            // input already holds the jump speeds set by ProcessStandardTouchMoved.
            velocity = inputVector;
            horizontalAccel = 0.f;
            numPossibleDoubleJump_ -= 1;
            StartSequence(DelayDoubleJumpSequence());
            currentImpact_.Jump();
        }
    }

    // Hit lag and attack lag freeze the body: no gravity, no movement and no knockback decay. The
    // animator is still updated and the input still cleared below.
    if (!duringHitLag_ && !duringAttackLag_) {
        // Gravity is withheld while the impact is in its constant phase, though its sideways
        // knockback already decays.
        if (!currentImpact_.IsConst(now)) velocity += Physics2D::gravity() * (currentGravityModifier * dt);
        // grounded_ still holds the previous step's result here. The limit covers only the
        // fighter's own speed; knockback is added afterwards and may exceed it.
        if (!grounded_)
            velocity.x =
                std::clamp(velocity.x + horizontalAccel * dt, -maxAerialHorizontalSpeed, maxAerialHorizontalSpeed);
        // Cleared so that only a contact found by this step's two moves can set it again. Walking
        // off an edge therefore makes the fighter airborne without any extra check.
        grounded_ = false;
        // Only the sideways knockback is added here, and it stays out of velocity so that it can
        // decay on its own. Vertical motion comes from velocity alone.
        deltaPosition_ = Vec2{velocity.x + currentImpact_.impactVelocity.x, velocity.y} * dt;
        // Split by axis so that a wall shortens only the sideways move and the floor only the
        // vertical one. A single diagonal move would stop completely at either.
        Movement({deltaPosition_.x, 0.f}, false);
        Movement({0.f, deltaPosition_.y}, true);
        if (grounded_) lastHitPc = nullptr;
        currentImpact_.Decay(grounded_, dt);
    }

    if (animator) {
        animator->SetBool(groundedAnimatorParamHash, grounded_);
        // A ratio to running speed: 4 with an inputGroundSpeed of 8 gives 0.5. The divisor must
        // not be zero.
        animator->SetFloat(horizontal_speedAnimatorParamHash, std::fabs(velocity.x) / inputGroundSpeed);
        animator->SetFloat(vertical_speedAnimatorParamHash, velocity.y);
    }
    // Fires only on the step that turns airborne into grounded, after the animator has been told,
    // so the hooks can change its parameters last.
    if (!oldGrounded && grounded_)
        for (auto& fn : onFirstGrounded) fn();

    // Requests live for one step. Without this a single swipe would keep the fighter running or
    // jump again on the next step.
    inputVector = {};
    oldGrounded = grounded_;
    doDoubleJump = startingJumpSquat = isJumpingFromSquat = false;
    FeedTreeVariables();
}

void Player::FeedTreeVariables() {
    bt::BehaviorTree* tree = behaviorTree.Get();
    if (!tree || !tree->enabled()) return;
    // The slot pointers are looked up by name only when the tree or its layout changes, which
    // spares three searches per step and keeps pointers into an old layout from being used.
    if (fedTreeId_ != tree->GetInstanceID() || fedLayout_ != tree->layout()) {
        static constexpr const char* kNames[3] = {"velocityX", "velocityY", "impactMagnitude"};
        for (int i = 0; i < 3; ++i) {
            bt::VarSlot* slot = tree->FindVariable(kNames[i]);
            // Only the trees that declare them as numbers are fed.
            fedSlots_[i] = slot && slot->type == bt::VarType::Float ? slot : nullptr;
        }
        fedTreeId_ = tree->GetInstanceID();
        fedLayout_ = tree->layout();
    }
    if (fedSlots_[0]) fedSlots_[0]->Set(velocity.x);
    if (fedSlots_[1]) fedSlots_[1]->Set(velocity.y);
    const float magnitude = currentImpact_.impactVelocity.Length();
    // Formatting the message allocates; a CPU step must not when nobody reads info messages.
    if (Log::IsEnabled(LogLevel::Info)) Log::Info("impactMagnitude: " + std::to_string(magnitude), &object());
    if (fedSlots_[2]) fedSlots_[2]->Set(magnitude);
}

void Player::Movement(Vec2 move, bool yMovement) {
    float distance = move.Length();
    if (!mainCollider || !rb2d) return;
    // The cast reaches shellRadius beyond the move, so a surface just past its end is found before
    // the body enters the gap kept around it. At most kHitBufferSize contacts are considered.
    hitBufferCount =
        mainCollider->Cast(move, contactFilter, hitBufferArray.data(), kHitBufferSize, distance + shellRadius);
    if (isLogEnabled) {
        Log::Info(std::string("yMovement: ") + (yMovement ? "True" : "False"), &object());
        Log::Info("castHitCount: " + std::to_string(hitBufferCount), &object());
        Log::Info(std::string("grounded: ") + (grounded_ ? "True" : "False"), &object());
    }
    for (int i = 0; i < hitBufferCount; ++i) {
        const CastHit2D& hit = hitBufferArray[i];
        Vec2 n = hit.normal;
        if (isLogEnabled) {
            std::ostringstream ss;
            ss << i << " currentNormal: (" << n.x << ", " << n.y << ") GO"
               << (hit.collider ? hit.collider->name() : std::string("?")) << " point" << hit.point.y;
            Log::Info(ss.str(), &object());
        }
        // Ground needs a normal pointing up enough and a contact no lower than the ledge's height,
        // with 0.001 of slack. Surfaces further down still block movement but do not count as
        // landing.
        if (n.y > minGroundNormalY && hit.point.y > groundHeightY - 0.001f) {
            if (!grounded_) {
                // Since grounded_ is cleared every step, this block runs again on each step spent
                // standing, not just on landing. Everything in it must bear repeating;
                // Impact::Grounded guards itself with isFirstGrounded.
                grounded_ = true;
                numPossibleDoubleJump_ = 2;
                hasFastFallen = false;
                currentGravityModifier = originalGravityModifier;
                currentImpact_.Grounded();
            }
            if (yMovement) {
                groundNormal = n;
                // Keeps a slope from changing the sideways velocity during the vertical move.
                n.x = 0.f;
            }
        }
        // Takes off a fifth of the speed going into the surface for each contact: landing on flat
        // ground at -10 leaves -8. The shortened distance below is what actually stops the body.
        const float projection = Vec2::Dot(velocity, n);
        if (projection < 0.f) velocity -= n * (0.2f * projection);
        // A surface touched at the start and left behind by this move does not hold the body back:
        // keeping the skin against it would pull the body into it on every move away.
        const bool leaving = hit.distance <= 0.f && Vec2::Dot(hit.normal, move) > 0.f;
        // Leaves a gap of shellRadius: with a shell of 0.01, a hit at 0.3 allows a move of 0.29. A
        // hit closer than the shell gives a negative distance, which backs the body off until the
        // gap is restored.
        const float d = hit.distance - shellRadius;
        if (!leaving && d < distance) distance = d;
    }
    if (isLogEnabled) Log::Info(std::string("grounded: ") + (grounded_ ? "True" : "False"), &object());
    rb2d->SetPosition(rb2d->position() + move.Normalized() * distance);
}

void Player::ResolveOverlap() {
    if (!mainCollider || !rb2d) return;
    // The limit of 1 means a single overlap is resolved per call; a second one has to wait for the
    // next.
    const int n = mainCollider->Overlap(contactFilter, overlapLevelCollder.data(), 1);
    if (n == 0) return;
    const ColliderDistance2D sep = mainCollider->Distance(*overlapLevelCollder[0]);
    // A negative distance is the penetration depth. Overlaps up to 0.01 deep are left as they are.
    if (sep.isValid && sep.distance < -0.01f) {
        // Fighters pushed out of the stage is a step's event: the line is formatted only when heard.
        if (Log::IsEnabled(LogLevel::Info)) {
            std::ostringstream depth;
            depth << -sep.distance;
            Log::Info("PC: ResolveOverlap: overlaped distance: " + depth.str(), &object());
        }
        // With a normal of (0, -1) and a distance of -0.3 the body moves 0.3 up, out of the other
        // collider.
        rb2d->SetPosition(rb2d->position() + sep.normal * sep.distance);
        if (toOverlapStall) {
            velocity = {};
            horizontalAccel = 0.f;
            currentGravityModifier = originalGravityModifier;
        }
    }
    overlapLevelCollder[0] = nullptr;
}

void Player::onRootMotion(Animator& anim) {
    if (isLogEnabled) {
        if (playerHolder && playerHolder->kenPc.Get() == this) Log::Info("Player: onRootMotion", &object());
        const std::string& state = anim.CurrentStateFullPath(0);
        if (state == "Base Layer.Idle" || state == "Base Layer.Run") Log::Info("Player: state " + state, &object());
    }
    // Comes before the hit's residual offset, so that offset starts from a position already pushed
    // out of the stage.
    ResolveOverlap();
    if (hasTakenHit) {
        hasTakenHit = false;
        // The offset is stored for a fighter facing right. It has to be applied before the turn
        // below, which would reverse its sign.
        const float s = IsLookingRignt() ? 1.f : -1.f;
        if (rb2d)
            rb2d->SetPosition(rb2d->position() + Vec2{s * residualMainColliderOffset.x, residualMainColliderOffset.y});
        residualMainColliderOffset = {};
        // Turns the victim towards where the hit came from: knocked to the right, it ends up
        // facing left. A knockback with no sideways part leaves the facing alone.
        if (IsLookingRignt() && currentImpact_.impactVelocity.x > 0.f)
            FaceRight(false);
        else if (object().yaw() == 180.f && currentImpact_.impactVelocity.x < 0.f)
            FaceRight(true);
    }
}

void Player::onLateFrame() {
    // A reserve fighter stays active until its first late frame and then switches itself off.
    // Setting isStarter makes this happen once; otherwise Transit's activation would be undone in
    // the same way.
    if (!isStarter) {
        object().SetActive(false);
        isStarter = true;
    }
}

TimedSequence Player::DelayDoubleJumpSequence() {
    // While this is set, an upward swipe in the air does not count as a double jump, so one long
    // swipe reported in several samples does not use up two jumps.
    delayingDoubleJump_ = true;
    co_await MyUtils::WaitForSecondsFixed(doubleJumpDelayDuration);
    delayingDoubleJump_ = false;
}

// ---- Gestures -----------------------------------------------------------------------------------

namespace {
std::string DeltaText(Vec2 d) {
    std::ostringstream ss;
    ss << "(" << d.x << ", " << d.y << ")";
    return ss.str();
}
}  // namespace

void Player::OnTouchBegan(const TouchSample& touch) {
    if (isLogEnabled) Log::Info("PC:OnTouchBegan: touch.deltaPosition" + DeltaText(touch.deltaPosition), &object());
    touchStillStartTime = Now();
    isTouched_ = true;
    SpecificOnTouchBegan(touch);
    // Stored after the character's hook, which can therefore still compare the new sample with the
    // previous one. OnTouchMoved keeps the same order.
    lastTouchDeltaPosition = touch.deltaPosition;
}

void Player::OnTouchMoved(const TouchSample& touch) {
    if (isLogEnabled) Log::Info("PC:OnTouchMoved: touch.deltaPosition" + DeltaText(touch.deltaPosition), &object());
    // Drops what an earlier sample of the same step requested, so the latest movement decides the
    // input. The request flags are not cleared here.
    inputVector = {};
    SpecificOnTouchMoved(touch);
    lastTouchDeltaPosition = touch.deltaPosition;
}

void Player::OnTouchEnded(const TouchSample& touch, bool) {
    if (isLogEnabled) Log::Info("PC:OnTouchEnded: touch.deltaPosition" + DeltaText(touch.deltaPosition), &object());
    inputVector = {};
    isTouched_ = false;
    SpecificOnTouchEnded(touch);
    // With the finger gone, a jump that leaves its squat now reads zero and goes straight up.
    lastTouchDeltaPosition = {};
}

bool Player::HasRestedFor(float seconds) const {
    // A rest lasts whole physics steps, but the difference of two float clock readings puts ten
    // 0.02 s steps at 0.1999998 s at many start times; a tenth of a step absorbs that rounding
    // (and the float clock's coarser grain after hours of play) without merging two step counts.
    const float held = Now() - touchStillStartTime;
    // With steps of 0.02 s and a wait of 0.2 s, ten steps pass even at 0.1999998, while nine reach
    // only 0.182 and do not.
    return held + 0.1f * world().clock().fixedDeltaTime >= seconds;
}

bool Player::ProcessStandardTouchMoved(const TouchSample& touch) {
    if (!canMove_) return false;
    const Vec2 d = touch.deltaPosition;
    const bool right = d.x > touchHorizontalThreshold, left = d.x < -touchHorizontalThreshold;
    const bool up = d.y > touchJumpVerticalThreshold, down = d.y < -touchJumpVerticalThreshold;
    // Movement inside all thresholds counts as resting: it returns before the timer is restarted,
    // so a slightly trembling finger can still satisfy HasRestedFor. True is returned only for a
    // sample that was used.
    if (!right && !left && !up && !down) return false;
    touchStillStartTime = Now();
    if (grounded_) {
        if (up) {
            // Up wins over sideways on the ground. Only the squat is requested here; the sideways
            // part is picked up at take-off from lastTouchDeltaPosition.
            startingJumpSquat = true;
        } else {
            inputVector.y = 0.f;
            if (right)
                inputVector.x = inputGroundSpeed;
            else if (left)
                inputVector.x = -inputGroundSpeed;
            else
                inputVector = {};
        }
        return true;
    }
    if (numPossibleDoubleJump_ >= 1 && !delayingDoubleJump_ && up) {
        // Only a request: the physics step applies the jump and lowers the count. A fast fall is
        // cancelled at once, so the jump rises under normal gravity.
        doDoubleJump = true;
        hasFastFallen = false;
        currentGravityModifier = originalGravityModifier;
        inputVector.y = jumpVerticalSpeed;
        inputVector.x = d.x > touchJumpHorizontalThreshold    ? jumpHorizontalSpeed
                        : d.x < -touchJumpHorizontalThreshold ? -jumpHorizontalSpeed
                                                              : 0.f;
        return true;
    }
    inputVector.x = right ? inputAerialAccel : left ? -inputAerialAccel : 0.f;
    // Works once per fall. A landing or a double jump clears the flag and restores the gravity,
    // which stops a repeated downward swipe from having any further effect.
    if (!hasFastFallen && d.y < -touchFastFallThreshold) {
        hasFastFallen = true;
        currentGravityModifier = fastFallGravityMultiplier * originalGravityModifier;
    }
    return true;
}

void Player::FilpOnEnd(float deltaX) {
    // Refuses to turn a fighter that is frozen by lag or in the middle of an attack. Past this
    // check, a delta within the threshold keeps the current facing.
    if (!isUsingLocalPysics_ || !canMove_ || duringHitLag_ || isAttacking_ || duringAttackLag_) return;
    if (deltaX > touchAerialFlipThreshold)
        FaceRight(true);
    else if (deltaX < -touchAerialFlipThreshold)
        FaceRight(false);
}

void Player::CallPAPSequence(int hash) {
    const float now = Now();
    // Allows one pulse per buffer time, whatever the parameter. With 0.1 s and a pulse at 2.00, a
    // call at 2.05 is dropped and one at 2.15 starts a new pulse.
    if (now > lastPAPCallTime + inputBufferDuration) {
        StartSequence(PulseAnimatorParamBoolSequence(hash));
        lastPAPCallTime = now;
    }
}

TimedSequence Player::PulseAnimatorParamBoolSequence(int hash) {
    // The local copy outlives the wait, so afterwards it shows whether a newer pulse has begun. If
    // pulse 2 used the same hash, pulse 1 leaves the parameter true; if it used another, pulse 1
    // still clears its own.
    const uint32_t serial = ++pulseSerial_;
    lastPulseHash_ = hash;
    if (animator) animator->SetBool(hash, true);
    co_await MyUtils::WaitForSecondsFixed(inputBufferDuration);
    // A pulse lasts whole steps, so the next pulse of the same parameter may already have begun in
    // the step this one ends: its "true" must survive this one's "false".
    const bool overtaken = lastPulseHash_ == hash && pulseSerial_ != serial;
    if (animator && !overtaken) animator->SetBool(hash, false);
}

}  // namespace tovek::game
