/*
 * Plays one side's two fighters for a learning agent: it writes the stage and both sides' fighters
 * as one fixed row of numbers, passes the chosen action numbers to each fighter's executer, and
 * adds up rewards from hits, shots and losses. InitializeAgent measures the stage first, because
 * the observations divide by those measures. AgentStep also keeps past observations in a ring,
 * from which CollectStateInto serves decisions that react late, and AgentReset empties it. Apart
 * from the decisions, each fixed step keeps a focused fighter chosen and moves on the simulated
 * drag that Spawn started.
 */
#include "game/agents/agents_controller.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/pallum_agents_exception.h"
#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/core/random.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/agents/tovek_academy.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/kross.h"
#include "game/common/game_prefs.h"
#include "game/common/level.h"
#include "game/common/my_utils.h"
#include "game/cpu/ai_action_executer.h"
#include "game/fighter/player.h"
#include "game/fighter/player_holder.h"
#include "game/fighter/player_ui.h"
#include "game/input/touch_controller.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(AgentsController, "AgentsController") {
    // The frameToSkip set here holds only where InitializeAgent finds no academy, since an
    // academy's own value replaces it. The two interval lists are read by the same index, one
    // entry per CPU level.
    fields.Field("opponentHolderGo", &AgentsController::opponentHolderGo)
        .Field("logEnabled", &AgentsController::logEnabled)
        .Field("frameToSkip", &AgentsController::frameToSkip)
        .Field("minDuraionFocusIntervalList", &AgentsController::minDuraionFocusIntervalList)
        .Field("maxDuraionFocusIntervalList", &AgentsController::maxDuraionFocusIntervalList)
        .Field("minSpawnDelay", &AgentsController::minSpawnDelay)
        .Field("maxSpawnDelay", &AgentsController::maxSpawnDelay);
}

namespace {
// These hashes are compared with the animator's fullPathHash, so each string must be the full
// path, layer and sub-state included. A state renamed in the animator would make its observation
// read -1 for good.
const int kJabHash = NameHash("Base Layer.Jab");
const int kSmashHash = NameHash("Base Layer.Smash");
const int kArrowManInitHash = NameHash("Base Layer.loadDrawShoot.arrowManInit");
const int kDrawHash = NameHash("Base Layer.loadDrawShoot.Draw");

/// The shape every brain of this agent must have; empty when `p` has it, else what differs.
std::string ShapeFaults(const BrainParameters& p) {
    std::ostringstream s;
    // Adds one entry per mismatch, with a comma only once something has been written, for example
    // "stateSize 100 (needs 102), memorySize 8 (needs 0)". A value that fits writes nothing, so an
    // empty result means that the brain fits.
    auto differs = [&](const char* what, int got, int want) {
        if (got != want) s << (s.tellp() > 0 ? ", " : "") << what << " " << got << " (needs " << want << ")";
    };
    differs("stateSize", p.stateSize, AgentsController::kStateSize);
    differs("actionSize", p.actionSize, AgentsController::kActionSize);
    differs("memorySize", p.memorySize, 0);
    differs("cameraResolutions", static_cast<int>(p.cameraResolutions.size()), 0);
    if (p.actionSpaceType != StateType::continuous)
        s << (s.tellp() > 0 ? ", " : "") << "a discrete action space (needs continuous)";
    return s.str();
}
}  // namespace

// Finds the academy, the stage measures, the holders and the focus bounds, then checks the brain.
// Missing pieces are logged and replaced by fallbacks where there are any; only a brain of the
// wrong shape ends the run.
void AgentsController::InitializeAgent() {
    Object* academyGo = world().Find("TovekAcademy");
    academy_ = academyGo ? academyGo->GetComponent<Academy>() : nullptr;
    if (academy_)
        frameToSkip = academy_->frameToSkip;
    else if (brain)
        Log::Error("AgentsController: no object named \"TovekAcademy\" with an academy; decisions every " +
                       std::to_string(frameToSkip + 1) + " steps",
                   &object());
    // The academy's reference points; a scene without a game academy (the sandboxes) has the same
    // points on its stage.
    Level* level = Level::level();
    if (!level) level = world().FindComponent<Level>(true);
    const auto* game = dynamic_cast<const TovekAcademy*>(academy_.Get());
    // Each marker is looked up on its own: the game academy's if it is set, else the level's, else
    // null. The four may therefore come from different sources.
    const Object* left = game && game->LeftLedge ? game->LeftLedge.Get() : level ? level->LeftLedge.Get() : nullptr;
    const Object* right = game && game->RightLedge ? game->RightLedge.Get() : level ? level->RightLedge.Get() : nullptr;
    const Object* bottomLeft = game && game->BoundaryBottomLeft ? game->BoundaryBottomLeft.Get()
                               : level                          ? level->BoundaryBottomLeft.Get()
                                                                : nullptr;
    const Object* upperRight = game && game->BoundaryUpperRight ? game->BoundaryUpperRight.Get()
                               : level                          ? level->BoundaryUpperRight.Get()
                                                                : nullptr;
    // The ledges count only as a pair, and the ground height is taken from the right one.
    if (left && right) {
        leftEdgeX = left->position().x;
        rightEdgeX = right->position().x;
        groundHeightY = right->position().y;
    } else {
        Log::Error(
            "AgentsController: no LeftLedge and RightLedge on the academy or the stage; drags aim at x -1..1 above y 0",
            &object());
        // Spawn keeps half a unit away from each edge, so these fallbacks give drop points between
        // -1 and 1.
        leftEdgeX = -1.5f;
        rightEdgeX = 1.5f;
        groundHeightY = 0.f;
    }
    if (bottomLeft && upperRight) {
        const Vec3 bl = bottomLeft->position(), ur = upperRight->position();
        halfBoundaryWidth = (bl.x - ur.x) * 0.5f;
        halfBoundaryHeight = (ur.y - bl.y) * 0.5f;
    }
    // Without both markers the half sizes keep the values they had. Only an agent with a brain is
    // told, as the sizes serve the observations alone.
    if (brain && (halfBoundaryWidth == 0.f || halfBoundaryHeight == 0.f))
        Log::Error(
            "AgentsController: the boundary markers BoundaryBottomLeft and BoundaryUpperRight give a half-width of " +
                std::to_string(halfBoundaryWidth) + " and a half-height of " + std::to_string(halfBoundaryHeight) +
                "; the observations divide by both and cannot be sent",
            &object());
    i_frame = 0;
    myHolder = object().GetComponent<PlayerHolder>();
    if (!myHolder) Log::Error("AgentsController: no PlayerHolder on this object", &object());
    GamePrefs* prefs = GamePrefs::gamePrefs();
    if (!prefs) prefs = world().FindComponent<GamePrefs>(true);
    const int level1 = prefs ? prefs->iCpuLevel : 1;
    // The shorter list sets the limit, so that one index is valid in both.
    const size_t n = std::min(minDuraionFocusIntervalList.size(), maxDuraionFocusIntervalList.size());
    if (n == 0) {
        Log::Error("AgentsController: empty focus interval lists; the focus changes every step", &object());
        // With an interval of zero, FocusOnOneChar picks again as soon as the clock has moved on.
        minDuraionFocusInterval = maxDuraionFocusInterval = 0.f;
    } else {
        // CPU levels count from 1 and the lists from 0. With three entries, level 2 reads index 1,
        // while level 5 is clamped to index 2 and warned about as using level 3's bounds; level 0
        // falls back to index 0.
        const int i = std::clamp(level1 - 1, 0, static_cast<int>(n) - 1);
        if (i != level1 - 1)
            Log::Warning("AgentsController: CPU level " + std::to_string(level1) +
                             " has no focus bounds; using level " + std::to_string(i + 1) + "'s",
                         &object());
        minDuraionFocusInterval = minDuraionFocusIntervalList[static_cast<size_t>(i)];
        maxDuraionFocusInterval = maxDuraionFocusIntervalList[static_cast<size_t>(i)];
    }
    PlayerHolder* opponentHolder = opponentHolderGo ? opponentHolderGo->GetComponent<PlayerHolder>() : nullptr;
    // WriteState and DestructionReward find the opponent through this link, so without it the
    // opponent's part of the observation reads as absent and no attacker is credited for a lost
    // fighter.
    if (PlayerHolder* side = side_.Get()) side->opponentHolder = opponentHolder;
    opponentAgentController = opponentHolderGo ? opponentHolderGo->GetComponent<AgentsController>() : nullptr;
    if (!opponentHolder) Log::Warning("AgentsController: no opponent holder (opponentHolderGo)", &object());
    if (Brain* b = brain.Get()) {
        if (const std::string faults = ShapeFaults(b->brainParameters); !faults.empty()) {
            Log::Error("AgentsController: brain " + ShortName(b->name()) +
                           " does not fit the fighter agent: " + faults + "; the agent is not attached to it",
                       &object());
            // The brain is removed while the pointer to it is still set, and only then is the
            // pointer cleared.
            RemoveBrain();
            brain = nullptr;
            world().Quit(1);
        }
    }
}

// Null when the fighter has no agent or has one of another kind, so callers must check the result.
AgentsController* AgentsController::Of(const Player& pc) {
    return dynamic_cast<AgentsController*>(pc.agent.Get());
}

// Hooks this agent up to its side's events before the agent starts. The opponent object is handed
// to the holder here, while the link to the opponent's PlayerHolder waits for InitializeAgent.
void AgentsController::onCreate() {
    Agent::onCreate();
    PlayerHolder* side = object().GetComponent<PlayerHolder>();
    side_ = side;
    if (!side) return;  // told when the agent starts
    side->opponentHolderGo = opponentHolderGo;
    // The listeners are stored in other objects and can be called after this agent is gone. They
    // hold a Ref and ask it each time instead of capturing a bare pointer.
    Ref<AgentsController> self(this);
    // Only the fighters that bound this agent are heard: the rewards are this agent's.
    side->onAgentBound.push_back([self](Player& pc) {
        // Every announcement that passes this check adds two more listeners to the fighter, so the
        // rewards stay right only if a fighter is announced once for each binding.
        AgentsController* agent = self.Get();
        if (!agent || pc.agent.Get() != agent) return;
        pc.onHitTaken.push_back([self](const Impact& hit) {
            if (AgentsController* a = self.Get()) a->TakeHitReward(hit.damage, hit.impactVelocity.Length());
        });
        pc.onShot.push_back([self](const std::string& direction, const std::string& draw) {
            if (AgentsController* a = self.Get()) a->ShootReward(direction, draw);
        });
    });
    side->onFocusAsked.push_back([self](Object& fighter) {
        if (AgentsController* a = self.Get()) a->FocusOnMyself(&fighter);
    });
}

// UpdateTouch moves the simulated drag on by one step and returns true when it is over, which
// frees the slot. Spawn may also replace a drag that is still under way.
void AgentsController::onFixedStep() {
    FocusOnOneChar();
    if (currentTT && currentTT->UpdateTouch()) currentTT.reset();
}

// ---- Observations ----------------------------------------------------------------------------------

void AgentsController::IntToOneHotVector(int current_i, int length, std::vector<float>& out) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(std::max(0, length)), 0.f);
    if (current_i >= 0 && current_i < length) out[at + static_cast<size_t>(current_i)] = 1.f;
}

void AgentsController::GlobalFeature(std::vector<float>& out) const {
    // Index 1 divides by the half-height: a trained policy reads it that way.
    out.insert(out.end(), {leftEdgeX / halfBoundaryWidth, rightEdgeX / halfBoundaryHeight});
}

// Four numbers: presence, x, height above the ground, and facing. With a half-height of 10, an
// object 5 above the ground gives 0.5. An absent or inactive object gives -1 and three zeros, so
// that it differs from one standing at the origin. Facing compares the yaw with exactly 0, which
// PutBackOnStage sets.
void AgentsController::CommonFeatureFromGo(const Object* go, std::vector<float>& out) const {
    if (!go || !go->ActiveInHierarchy()) {
        out.insert(out.end(), {-1.f, 0.f, 0.f, 0.f});
        return;
    }
    const Vec3 p = go->position();
    out.insert(out.end(), {1.f, p.x / halfBoundaryWidth, (p.y - groundHeightY) / halfBoundaryHeight,
                           go->yaw() == 0.f ? 1.f : -1.f});
}

// Fifteen numbers: eleven direct ones, three for the double jumps left, and the last knockback.
// The absent branch must append the same count, so a feature added below has to be added there as
// well.
void AgentsController::CommonFeatureFromPC(const Player* pc, std::vector<float>& out) const {
    if (!pc || !pc->IsActiveAndEnabled()) {
        out.resize(out.size() + 15, 0.f);
        return;
    }
    // The closing -1 is a constant that still fills a place; dropping it would shift every number
    // after it.
    out.insert(out.end(), {pc->velocity.x / 20.f, pc->velocity.y / 20.f, pc->cumulativeDamage / 200.f,
                           BoolToPlusMinus(pc->canMove()), BoolToPlusMinus(pc->duringHitLag()),
                           BoolToPlusMinus(pc->duringAttackLag()), BoolToPlusMinus(pc->delayingDoubleJump()),
                           BoolToPlusMinus(pc->hasFastFallen), BoolToPlusMinus(pc->isAttacking()),
                           BoolToPlusMinus(pc->grounded()), -1.f});
    IntToOneHotVector(pc->numPossibleDoubleJump(), 3, out);
    // A fighter that has never been hit carries a blank impact, whose knockback is 0.
    out.push_back(pc->currentImpact().impactVelocity.x / 20.f);
}

// Seventeen numbers, the fifteen common ones and two for the attack being played. The absent case
// adds two zeros to the fifteen that CommonFeatureFromPC has already written.
void AgentsController::JonyFeatureFromPC(const Player* pc, std::vector<float>& out) const {
    CommonFeatureFromPC(pc, out);
    if (!pc || !pc->IsActiveAndEnabled()) {
        out.insert(out.end(), {0.f, 0.f});
        return;
    }
    const int state = pc->animator ? pc->animator->CurrentStateInfo(0).fullPathHash : 0;
    out.push_back(state == kJabHash ? 1.f : -1.f);
    out.push_back(state == kSmashHash ? 1.f : -1.f);
}

// Twenty-five numbers: fifteen common, five for the arrow, and five for the drawing state and the
// last draw.
void AgentsController::KrossFeatureFromPC(const Player* pc, std::vector<float>& out) const {
    const size_t at = out.size();
    CommonFeatureFromPC(pc, out);
    const auto* kross = dynamic_cast<const Kross*>(pc);
    if (!pc || !pc->IsActiveAndEnabled() || !kross) {
        // Counted from where this fighter's part began, so the result is 25 whatever was written
        // before. An active fighter that is no Kross keeps its common fifteen and gets zeros for
        // the other ten.
        out.resize(at + 25, 0.f);
        return;
    }
    const Object* arrow = kross->currentArrow.Get();
    // An arrow without an ArrowController still counts as present, but with a blank velocity.
    const ArrowController* flight = arrow ? arrow->GetComponent<ArrowController>() : nullptr;
    if (arrow) {
        const Vec3 p = arrow->position();
        const Vec2 av = flight ? flight->velocity : Vec2{};
        out.insert(out.end(), {1.f, p.x / halfBoundaryWidth, (p.y - groundHeightY) / halfBoundaryHeight, av.x / 20.f,
                               av.y / 20.f});
    } else {
        out.insert(out.end(), {-1.f, 0.f, 0.f, 0.f, 0.f});
    }
    // Written once, from layer 0, whatever the animator's layer count: the vector keeps its 102.
    const AnimStateInfo info = pc->animator ? pc->animator->CurrentStateInfo(0) : AnimStateInfo{};
    out.push_back(info.fullPathHash == kArrowManInitHash ? 1.f : -1.f);
    out.push_back(info.fullPathHash == kDrawHash ? 1.f : -1.f);
    // Without the animator check, a blank state could match a tag hash that is itself unset and
    // report an ending that never played.
    out.push_back(pc->animator && info.tagHash == kross->endAnimatorTagHash ? 1.f : -1.f);
    out.push_back(kross->lastDraw.x / 200.f);
    out.push_back(kross->lastDraw.y / 200.f);
}

std::vector<float> AgentsController::CollectState() {
    std::vector<float> state;
    CollectStateInto(state);
    return state;
}

// Writes the fresh state first, so `state` has its full size and the finite check has run, then
// overwrites it with an older one if a reaction delay is set. AgentStep fills the ring this reads.
void AgentsController::CollectStateInto(std::vector<float>& state) {
    if (logEnabled) Log::Info("CollectState", &object());
    WriteState(state);
    // The last state kept is the previous step's, so the one of `delay` steps ago was kept delay - 1
    // states back; nearer a reset the oldest kept since then, and right after one the fresh state.
    const int delay = AgentRunSettings::Current().reactionDelaySteps;
    if (delay <= 0 || delayCount_ == 0) return;
    // With a delay of 3 and only two states kept since the reset, back is 1, the older of the two.
    // If the head is at slot 0, the slot is ((0 - 1) % 3 + 3) % 3 = 2; adding delay is needed
    // because % keeps the minus sign.
    const int back = std::min(delay, delayCount_) - 1;
    const int slot = ((delayHead_ - back) % delay + delay) % delay;
    const auto from = delayRing_.begin() + static_cast<long>(slot) * kStateSize;
    std::copy(from, from + kStateSize, state.begin());
}

// The order is the contract with the trained brain: 2 for the stage, then 4 + 17 for each side's
// Jony and 4 + 25 for each side's Kross, own side first, 102 in all. Every helper writes its full
// count even for null, so a lost fighter or a missing opponent moves nothing.
void AgentsController::WriteState(std::vector<float>& state) const {
    const PlayerHolder* me = myHolder.Get();
    const PlayerHolder* side = side_.Get();
    const PlayerHolder* op = side ? side->opponentHolder.Get() : nullptr;
    state.resize(0);
    state.reserve(kStateSize);
    GlobalFeature(state);
    CommonFeatureFromGo(me ? me->jonyGo.Get() : nullptr, state);
    JonyFeatureFromPC(me ? me->jonyPc.Get() : nullptr, state);
    CommonFeatureFromGo(op ? op->jonyGo.Get() : nullptr, state);
    JonyFeatureFromPC(op ? op->jonyPc.Get() : nullptr, state);
    CommonFeatureFromGo(me ? me->krossGo.Get() : nullptr, state);
    KrossFeatureFromPC(me ? me->krossPc.Get() : nullptr, state);
    CommonFeatureFromGo(op ? op->krossGo.Get() : nullptr, state);
    KrossFeatureFromPC(op ? op->krossPc.Get() : nullptr, state);
    // A half-width or half-height of 0 shows up here as an infinity or NaN. Throwing names the
    // index and keeps such a value from reaching the brain or the delay ring.
    for (size_t i = 0; i < state.size(); ++i)
        if (!std::isfinite(state[i]))
            throw PallumAgentsException("AgentsController on " + ShortName(object().name()) + ": observation " +
                                        std::to_string(i) + " is not a finite number (" + std::to_string(state[i]) +
                                        "); check the stage's boundary markers");
}

// ---- Actions -----------------------------------------------------------------------------------------

int AgentsController::ActionFromValue(float value) {
    // Truncating NaN, infinities or values beyond int is undefined; outside (-1, 21) no action exists.
    if (!std::isfinite(value) || value <= -1.f || value >= static_cast<float>(kNumAIActions)) return -1;
    // The cast drops the fraction toward zero: 3.9 gives 3, and -0.5 gives 0, which is why the
    // lower bound is -1 and not 0.
    return static_cast<int>(value);
}

void AgentsController::AgentStep(const std::vector<float>& act) {
    if (logEnabled) {
        Log::Info("AgentStep", &object());
        std::ostringstream t;
        t << "time: " << world().clock().Now();
        Log::Info(t.str(), &object());
        for (size_t i = 0; i < act.size(); ++i) {
            std::ostringstream a;
            a << "act " << i << ": " << act[i];
            Log::Info(a.str(), &object());
        }
    }
    // Actions are handed over on the first call and then once every frameToSkip + 1 calls. With
    // frameToSkip 3 that means calls 1, 5 and 9, while the calls between ignore `act`.
    if (i_frame == frameToSkip + 1) i_frame = 0;
    if (i_frame == 0) {
        PlayerHolder* me = myHolder.Get();
        // Looked up when first needed and again if the Ref has gone empty, so a fighter that
        // appears after the agent started still gets its executer.
        if (!jonyExecuter && me && me->jonyGo) jonyExecuter = me->jonyGo->GetComponent<AIActionExecuter>();
        if (!krossExecuter && me && me->krossGo) krossExecuter = me->krossGo->GetComponent<AIActionExecuter>();
        Ref<AIActionExecuter>* executers[] = {&jonyExecuter, &krossExecuter};
        // Entry 0 of `act` belongs to Jony and entry 1 to Kross. A shorter vector leaves the other
        // fighter without a new action.
        for (size_t i = 0; i < 2 && i < act.size(); ++i) {
            const int a = ActionFromValue(act[i]);
            if (a < 0) {
                if (logEnabled) Log::Info("act " + std::to_string(i) + " ignored: not an action number", &object());
                continue;
            }
            if (AIActionExecuter* e = executers[i]->Get()) e->SetTouch(a);
        }
    }
    ++i_frame;
    const PlayerHolder* me = myHolder.Get();
    const bool jonyOn = me && me->jonyGo && me->jonyGo->ActiveInHierarchy();
    const bool krossOn = me && me->krossGo && me->krossGo->ActiveInHierarchy();
    // The episode ends only when both fighters are off the stage; a missing holder counts as both
    // gone.
    if (!jonyOn && !krossOn) {
        if (logEnabled) Log::Info("done = true", &object());
        done = true;
    }
    // Every step, in the academy's pass after the decisions: what a decision of this step saw, kept
    // for the decisions that react late.
    const int delay = AgentRunSettings::Current().reactionDelaySteps;
    if (brain && delay > 0) {
        const size_t size = static_cast<size_t>(kStateSize);
        // A change of the delay resizes the ring and drops its history, because the slots are
        // numbered modulo the delay.
        if (delayRing_.size() != size * static_cast<size_t>(delay)) {
            delayRing_.assign(size * static_cast<size_t>(delay), 0.f);
            delayCount_ = 0;
        }
        // Written to a scratch row first: if WriteState throws, the head and the ring are still as
        // they were.
        WriteState(delayScratch_);
        // The head moves before the copy and so names the newest state, which CollectStateInto
        // counts back from.
        delayHead_ = (delayHead_ + 1) % delay;
        std::copy(delayScratch_.begin(), delayScratch_.end(),
                  delayRing_.begin() + static_cast<long>(delayHead_ * size));
        delayCount_ = std::min(delayCount_ + 1, delay);
    }
}

// ---- Reset -------------------------------------------------------------------------------------------

void AgentsController::PutBackOnStage(Player* pc) {
    Object& go = pc->object();
    // A fighter may be held by more than one touch, so bindings are removed until none is left.
    // The loop ends only because each removal takes a binding away.
    if (TouchController* touch = TouchController::Current())
        while (touch->BoundTouchable(pc)) touch->RemoveKeyHavingITouchable(pc);
    // Leaving the stage ends the routines of the old life (hit lag, hit-stun, attack lag).
    if (go.activeSelf()) go.SetActive(false);
    go.SetActive(true);
    pc->Initialize();
    float x = Random::Range(-7.f, 7.f);
    float y = Random::Range(-1.f, 4.f);
    // The lower part of that range lies inside the floor on a stage whose ground is above -1: such a
    // fighter would stand in the floor, so it starts on the ground instead.
    if (x > leftEdgeX && x < rightEdgeX && y < groundHeightY) y = groundHeightY + 0.01f;
    go.SetPosition({x, y, 0.f});
    go.SetYaw(Random::Value() > 0.5f ? 180.f : 0.f);
    if (pc->animator) {
        pc->animator->SetBool(pc->hitstunAnimatorParamHash, false);
        // A speed changed in the old life would otherwise carry over into the new one. An original
        // speed that is not positive would leave the animation standing, so 1 is used instead.
        pc->animator->speed = pc->originalSpeed > 0.f ? pc->originalSpeed : 1.f;
        pc->animator->Play("Base Layer.Idle");
    }
    if (PlayerUI* ui = pc->playerUI.Get()) ui->Revive();
}

void AgentsController::AgentReset() {
    if (logEnabled) Log::Info("AgentReset", &object());
    // The count alone decides what CollectStateInto may read, so the old rows can stay in the ring
    // and no decision sees the life before the reset.
    delayCount_ = 0;
    if (PlayerHolder* me = myHolder.Get()) {
        if (Player* jony = me->jonyPc.Get()) PutBackOnStage(jony);
        if (Player* kross = me->krossPc.Get()) PutBackOnStage(kross);
    }
    // A reset in the middle of a skip would otherwise shift every later hand-over by the steps left.
    i_frame = 0;
}

// ---- Focus and spawn ---------------------------------------------------------------------------------

void AgentsController::FocusOnOneChar() {
    const float now = world().clock().Now();
    PlayerHolder* side = side_.Get();
    Object* chosen = side ? side->MyChosenGo.Get() : nullptr;
    // A new pick is due when the hold time has run out or when the focused fighter is missing or
    // inactive, so the focus does not stay on a fallen one.
    if (now > lastTimeChoseFocusedGo + durationFocusInterval || !chosen || !chosen->ActiveInHierarchy()) {
        // At the top CPU level this runs every step: pick by counting instead of building the list.
        if (const int n = myHolder ? myHolder->NumActivePlayers() : 0; n > 0) {
            // Counts down over the active fighters only, since an inactive one ends the condition
            // before pick-- runs. A pick of 1 passes over the first active fighter and takes the
            // second. This relies on the integer Range leaving out its upper end.
            int pick = Random::Range(0, n);
            for (const auto& go : myHolder->goList)
                if (go && go->ActiveInHierarchy() && pick-- == 0) {
                    if (side) side->MyChosenGo = go.Get();
                    break;
                }
        }
        // The hold time restarts even if nobody was active to pick.
        lastTimeChoseFocusedGo = now;
        durationFocusInterval = Random::Range(minDuraionFocusInterval, maxDuraionFocusInterval);
    }
}

// Restarts the hold time too; otherwise an interval about to run out could give the focus away at
// the next step.
void AgentsController::FocusOnMyself(Object* myselfGo) {
    if (PlayerHolder* side = side_.Get()) side->MyChosenGo = myselfGo;
    lastTimeChoseFocusedGo = world().clock().Now();
    durationFocusInterval = Random::Range(minDuraionFocusInterval, maxDuraionFocusInterval);
}

TimedSequence AgentsController::Spawn() {
    // The candidates are gathered before the wait, so a badge that becomes touchable during it is
    // not considered. They are kept as Refs because one may be freed in the meantime, which is
    // checked after the pick.
    std::vector<Ref<PlayerUI>> badges;
    if (myHolder)
        for (PlayerUI* ui : myHolder->TouchablePlayerUIList()) badges.emplace_back(ui);
    co_await MyUtils::WaitForSecondsFixed(Random::Range(minSpawnDelay, maxSpawnDelay));
    if (badges.empty()) co_return;
    PlayerUI* ui = badges[static_cast<size_t>(Random::Range(0, static_cast<int>(badges.size())))].Get();
    Object* icon = ui ? ui->spriteRendererObject.Get() : nullptr;
    if (!icon) {
        Log::Warning("AgentsController: the badge picked to spawn is gone or has no icon", &object());
        co_return;
    }
    // The drop point is a point above the stage itself: offsetting the badge's own place by a stage
    // width would drop characters beside the stage and into the blast zone.
    const Vec3 target{Random::Range(leftEdgeX + 0.5f, rightEdgeX - 0.5f),
                      Random::Range(groundHeightY, groundHeightY + 3.f), 0.f};
    if (logEnabled) Log::Info("AgentsController: dragging " + ui->name() + " in", &object());
    // Both ends are turned into screen points now, once; onFixedStep then moves the drag along.
    currentTT.emplace(PlayerUI::ScreenPointOf(icon->position()), PlayerUI::ScreenPointOf(target), ui);
}

// ---- Rewards -----------------------------------------------------------------------------------------

void AgentsController::TakeHitReward(float damage, float impactMagnitude) {
    // Damage 10 with a knockback of 6 costs 0.1 + 0.3 = 0.4, and one hit never costs more than 1.
    // The opponent's agent, if there is one, gains the same amount, so a hit adds nothing to the
    // sum of both.
    const float c = std::clamp(damage / 100.f + impactMagnitude / 20.f, 0.f, 1.f);
    reward -= c;
    if (AgentsController* other = opponentAgentController.Get()) other->reward += c;
}

// The draw and direction parts add up: draw "2" at direction "0" earns 0.1, draw "1" at "45" earns
// 0.04. Strings other than these earn nothing.
void AgentsController::ShootReward(const std::string& directionStr, const std::string& drawStr) {
    if (drawStr == "0" || drawStr == "1") reward += 0.02f;
    if (drawStr == "2") reward += 0.05f;
    if (directionStr == "0") reward += 0.05f;
    if (directionStr == "45") reward += 0.02f;
}

void AgentsController::DestructionReward(Player* myPc) {
    reward -= 1.f;
    Player* attacker = myPc ? myPc->lastHitPc.Get() : nullptr;
    if (!attacker) return;
    AgentsController* theirs = Of(*attacker);
    const PlayerHolder* side = side_.Get();
    const PlayerHolder* op = side ? side->opponentHolder.Get() : nullptr;
    // The loss is charged in any case, but the attacker's agent gains only if the last hit came
    // from a fighter that the opponent's holder has now. A hit from the own side earns nobody a
    // point.
    if (theirs && op && (attacker == op->jonyPc.Get() || attacker == op->krossPc.Get())) theirs->reward += 1.f;
}

void AgentsController::KnockOutReward(PlayerHolder& side) {
    Object* academyGo = side.world().Find("TovekAcademy");
    const Academy* academy = academyGo ? academyGo->GetComponent<Academy>() : nullptr;
    if (!academy) return;
    const auto it = academy->resetParameters.find("koReward");
    // Without a "koReward" above zero the knock-out changes no reward. The negated comparison also
    // turns NaN away.
    if (it == academy->resetParameters.end() || !(it->second > 0.f)) return;
    for (AgentsController* agent : side.world().FindComponents<AgentsController>())
        agent->reward += agent->myHolder.Get() == &side ? -it->second : it->second;
}

}  // namespace tovek::game
