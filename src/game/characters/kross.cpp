/*
 * Turns touch samples into movement or bow work, depending on whether the animator's current state
 * carries the aiming tag. Outside aiming, a release starts the load; while aiming, moved samples
 * update lastDraw, and the release matches it to the nearest pose, whose clip name supplies the
 * angle and draw level. Those keys select the velocity, the start point and the animator's "shoot"
 * value, and a short timed sequence then makes the arrow and pulses that value. The handle of that
 * sequence also locks the draw against a second shot or cancel. The lookup tables are built in
 * onCreate, so it must run before any shot.
 */
#include "game/characters/kross.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/anim/animator.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "game/characters/arrow_controller.h"
#include "game/characters/arrow_hitbox_manager.h"
#include "game/common/my_utils.h"
#include "game/fighter/player_holder.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(Kross, "Kross") {
    fields.Field("isLoggingEnabled", &Kross::isLoggingEnabled)
        .Field("maxDrawPixelDeltaPositionMagnitude", &Kross::maxDrawPixelDeltaPositionMagnitude)
        .Field("directionArray", &Kross::directionArray)
        .Field("transformArray", &Kross::transformArray)
        .Field("magnitudeArray", &Kross::magnitudeArray)
        .Field("arrowTemplate", &Kross::arrowTemplate);
}

// The position of a key here is its index in directionArray and transformArray, so reordering
// either side silently gives angles the wrong vectors or start points. kDrawKeys pairs with
// magnitudeArray in the same way.
const std::vector<std::string> Kross::kDirectionKeys = {"0", "45", "77", "-45", "-90"};
const std::vector<std::string> Kross::kDrawKeys = {"0", "1", "2"};

// tmpBlendTreePositionList holds x, y pairs, and pair i is the pose of clip name i, so both lists
// must change together. Index 6, for instance, is (0.35, 0.35) and "arrow_Draw_45_1". Each angle
// takes four entries, one ready pose and then draw levels 0 to 2. The angles and levels inside the
// names must also be keys of kDirectionKeys, kDrawKeys and transitionDict, because ShootArrow
// looks them up there.
Kross::Kross()
    : shootAnimatorParamHash(NameHash("shoot")),
      vertical_drawAnimatorParamHash(NameHash("vertical_draw")),
      horizontal_drawAnimatorParamHash(NameHash("horizontal_draw")),
      drawAnimatorTagHash(NameHash("draw")),
      endAnimatorTagHash(NameHash("end")),
      transitionDict{{"Ready", 1}, {"0", 2}, {"45", 3}, {"77", 4}, {"-45", 5}, {"-90", 6}},
      tmpBlendTreePositionList{0.1f,  0.f,   0.2f,  0.f,    0.5f,  0.f,    1.f,   0.f,    0.08f, 0.08f,
                               0.14f, 0.14f, 0.35f, 0.35f,  0.7f,  0.7f,   0.f,   0.11f,  0.f,   0.2f,
                               0.f,   0.5f,  0.f,   1.f,    0.08f, -0.08f, 0.14f, -0.14f, 0.35f, -0.35f,
                               0.7f,  -0.7f, 0.f,   -0.11f, 0.f,   -0.2f,  0.f,   -0.5f,  0.f,   -1.f},
      blendTreeClipNameList{"arrow_Ready_0_0",   "arrow_Draw_0_0",   "arrow_Draw_0_1",   "arrow_Draw_0_2",
                            "arrow_Ready_45_0",  "arrow_Draw_45_0",  "arrow_Draw_45_1",  "arrow_Draw_45_2",
                            "arrow_Ready_77_0",  "arrow_Draw_77_0",  "arrow_Draw_77_1",  "arrow_Draw_77_2",
                            "arrow_Ready_-45_0", "arrow_Draw_-45_0", "arrow_Draw_-45_1", "arrow_Draw_-45_2",
                            "arrow_Ready_-90_0", "arrow_Draw_-90_0", "arrow_Draw_-90_1", "arrow_Draw_-90_2"} {}

namespace {
std::string VecText(Vec2 v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%.1f, %.1f)", static_cast<double>(v.x), static_cast<double>(v.y));
    return buf;
}

/// Pairs keys with the entries that exist; a short array is reported with what it holds and what it
/// lacks, and the shots that need a missing key make no arrow.
template <class V, class Valid>
std::map<std::string, V> KeyByKey(const std::vector<std::string>& keys, const std::vector<V>& values, const char* array,
                                  Valid valid, const Object* context) {
    std::map<std::string, V> out;
    std::string present, missing;
    for (size_t i = 0; i < keys.size(); ++i) {
        // The index is tested before the value is read, so an array shorter than its keys is never
        // read past its end. Surplus values have no key and are ignored.
        std::string& list = i < values.size() && valid(values[i]) ? present : missing;
        list += (list.empty() ? "\"" : ", \"") + keys[i] + "\"";
        if (i < values.size() && valid(values[i])) out.emplace(keys[i], values[i]);
    }
    if (!missing.empty())
        Log::Error("Kross: " + std::string(array) + " has " + std::to_string(values.size()) + " entries but needs " +
                       std::to_string(keys.size()) + "; usable: " + (present.empty() ? std::string("none") : present) +
                       "; missing or unusable: " + missing + " (shots needing these make no arrow)",
                   context);
    return out;
}
}  // namespace

void Kross::onCreate() {
    Player::onCreate();
    arrowName_.reserve(64);
    loadAnimatorParamHash = animator ? MyUtils::HashAnimatorParam(*animator, "load") : 0;
    // Written as a negated comparison so that NaN is caught as well as zero and negative values;
    // the field's own default of 0 also ends up here.
    if (!(maxDrawPixelDeltaPositionMagnitude > 0.f)) {
        Log::Error("Kross: maxDrawPixelDeltaPositionMagnitude must be above 0 (is " +
                       std::to_string(maxDrawPixelDeltaPositionMagnitude) + "); using " +
                       std::to_string(static_cast<int>(kDefaultMaxDrawPixelDeltaPositionMagnitude)),
                   &object());
        maxDrawPixelDeltaPositionMagnitude = kDefaultMaxDrawPixelDeltaPositionMagnitude;
    }
    // Unit vectors leave the arrow's speed to magnitudeArray alone, whatever length the scene
    // gives a direction. A direction whose length comes out as zero is then rejected as unusable.
    std::vector<Vec2> unit;
    unit.reserve(directionArray.size());
    for (Vec2 d : directionArray) unit.push_back(d.Normalized());
    directionDict = KeyByKey(
        kDirectionKeys, unit, "directionArray", [](Vec2 d) { return d.SqrLength() > 0.f; }, &object());
    transformDict = KeyByKey(
        kDirectionKeys, transformArray, "transformArray", [](const Ref<Object>& t) { return static_cast<bool>(t); },
        &object());
    magnitudeDict = KeyByKey(
        kDrawKeys, magnitudeArray, "magnitudeArray", [](float m) { return std::isfinite(m); }, &object());
    // Clearing first keeps the list in step with the clip names if this runs again; appended
    // duplicates would produce indices beyond the name list.
    blendTreePositionList.clear();
    for (size_t i = 0; i + 1 < tmpBlendTreePositionList.size(); i += 2)
        blendTreePositionList.push_back({tmpBlendTreePositionList[i], tmpBlendTreePositionList[i + 1]});
}

void Kross::SpecificInitPlayerHolder() {
    playerHolder->krossGo = &object();
    playerHolder->krossPc = this;
    playerHolder->Register(*this);
    isStarter = playerHolder->IsStarter();
}

// Resets the state of an unfinished draw, so neither its aim nor its drag origin carries over.
void Kross::SpecificInitialize() {
    lastDraw = {};
    isFirstFrameDrawing_ = false;
    loadPixelPosition_ = {};
    // A shot cut short by a knock-out never set "shoot" back; the next draw would fire at once.
    if (animator) animator->SetInteger(shootAnimatorParamHash, 0);
}

bool Kross::IsShootTransitionRunning() const {
    return currentShootTransitionSequence && currentShootTransitionSequence->Active();
}

bool Kross::IsDrawing() const {
    return animator && animator->CurrentStateInfo(0).tagHash == drawAnimatorTagHash;
}

// Each touch starts with no aim, so a release without a drag resolves to a ready pose: from (0, 0)
// the nearest entry is (0.1, 0), which is "arrow_Ready_0_0".
void Kross::SpecificOnTouchBegan(const TouchSample&) {
    lastDraw = {};
}

void Kross::SpecificOnTouchMoved(const TouchSample& touch) {
    if (IsDrawing())
        DrawInputHandle(touch);
    else
        ProcessStandardTouchMoved(touch);
}

void Kross::SpecificOnTouchEnded(const TouchSample& touch) {
    if (IsDrawing()) {
        ShootArrow();
    } else {
        // The last two movement deltas are added, so the turn on release does not depend on the
        // final sample alone, which may hold little movement.
        FilpOnEnd(lastTouchDeltaPosition.x + touch.deltaPosition.x);
        LoadArrow(touch);
    }
}

// Arms the next draw: the first moved sample handled while aiming becomes the drag origin. The
// blend parameters return to zero so the aiming pose does not start from the previous shot's aim.
void Kross::LoadArrow(const TouchSample&) {
    isFirstFrameDrawing_ = true;
    CallPAPSequence(loadAnimatorParamHash);
    if (animator) {
        animator->SetFloat(horizontal_drawAnimatorParamHash, 0.f);
        animator->SetFloat(vertical_drawAnimatorParamHash, 0.f);
    }
}

void Kross::DrawInputHandle(const TouchSample& touch) {
    // This draw has already shot or been cancelled: the finger is only moving the fighter now.
    if (IsShootTransitionRunning()) {
        ProcessStandardTouchMoved(touch);
        return;
    }
    // The origin is the first sample seen while aiming, not where the finger touched down, so that
    // sample itself always measures a draw of zero.
    if (isFirstFrameDrawing_) {
        loadPixelPosition_ = touch.position;
        isFirstFrameDrawing_ = false;
    }
    const Vec2 draw = touch.position - loadPixelPosition_;
    if (isLoggingEnabled) Log::Info("draw: " + VecText(draw), &object());
    // Checked at creation, but the CPU's bow task may change it later.
    const float fullDraw = maxDrawPixelDeltaPositionMagnitude > 0.f ? maxDrawPixelDeltaPositionMagnitude
                                                                    : kDefaultMaxDrawPixelDeltaPositionMagnitude;
    const Vec2 n = draw / fullDraw;
    const float f = FacingSign();
    // A drag toward the facing side cancels once it passes a quarter of a full draw, which is more
    // than 50 pixels at 200. The same sample then goes to normal movement, so the swipe that
    // cancels can also move the fighter.
    if (n.x * f > 0.25f) {
        StartShootTransition(transitionDict.at("Ready"), {}, "", "");
        ProcessStandardTouchMoved(touch);
        return;
    }
    // The aim is opposite to the drag, with x mirrored into the facing frame. Facing right with a
    // full draw of 200, a drag of (-100, -100) gives (0.5, 0.5), forward and up. The length is not
    // clamped, so a longer drag may exceed 1.
    lastDraw = {-n.x * f, -n.y};
    if (animator) {
        animator->SetFloat(horizontal_drawAnimatorParamHash, lastDraw.x);
        animator->SetFloat(vertical_drawAnimatorParamHash, lastDraw.y);
    }
}

// A linear search over the pose positions. An aim of (0.5, 0.5) lies about 0.21 from (0.35, 0.35)
// and 0.28 from (0.7, 0.7), so it picks "arrow_Draw_45_1". The strict comparison keeps the earlier
// entry on a tie, and index 0, a ready pose, stands when nothing is closer than 100. The returned
// reference points into a constant member list and stays valid as long as this object.
const std::string& Kross::NearestClip() {
    if (isLoggingEnabled) {
        Log::Info("lastDraw: " + VecText(lastDraw), &object());
        Log::Info("blendTreePositionList.Count: " + std::to_string(blendTreePositionList.size()), &object());
    }
    float best = 100.f;
    size_t bestIndex = 0;
    for (size_t i = 0; i < blendTreePositionList.size(); ++i) {
        const float d = (lastDraw - blendTreePositionList[i]).Length();
        if (best > d) {
            best = d;
            bestIndex = i;
        }
        if (isLoggingEnabled)
            Log::Info(std::to_string(i) + blendTreeClipNameList[i] + std::to_string(d) + std::to_string(best) +
                          std::to_string(bestIndex),
                      &object());
    }
    return blendTreeClipNameList[bestIndex];
}

void Kross::ShootArrow() {
    if (IsShootTransitionRunning()) return;
    const std::string& name = NearestClip();
    if (isLoggingEnabled) Log::Info(name, &object());
    // "arrow_" kind "_" angle "_" level; the angle may carry a minus sign but never an underscore.
    const size_t a = name.find('_'), b = name.find('_', a + 1), c = name.find('_', b + 1);
    const std::string kind = name.substr(a + 1, b - a - 1);
    const std::string directionStr = name.substr(b + 1, c - b - 1);
    const std::string drawStr = name.substr(c + 1);
    // Any ready pose means the string was hardly pulled, whatever its angle, so the bow goes back
    // to ready without an arrow.
    if (kind == "Ready") {
        StartShootTransition(transitionDict.at("Ready"), {}, "", "");
        return;
    }
    const auto m = magnitudeDict.find(drawStr);
    const auto d = directionDict.find(directionStr);
    // With either key absent the velocity stays zero; the shot animation still plays, and
    // MakeArrow logs why no arrow appears. Only x is mirrored by facing, since up is the same on
    // both sides.
    Vec2 velocity{};
    if (m != magnitudeDict.end() && d != directionDict.end())
        velocity = {m->second * d->second.x * FacingSign(), m->second * d->second.y};
    StartShootTransition(transitionDict.at(directionStr), velocity, directionStr, drawStr);
}

void Kross::StartShootTransition(int hashTransision, Vec2 startVelocity, const std::string& directionStr,
                                 const std::string& drawStr) {
    // A single handle is kept, so the old sequence is stopped before it is overwritten; otherwise
    // its delayed reset of "shoot" could cut the new transition short.
    StopSequence(currentShootTransitionSequence);
    currentShootTransitionSequence =
        StartSequence(ShootTransitionSequence(hashTransision, startVelocity, directionStr, drawStr));
}

// The order of the checks matters: the zero-speed message reads both dictionaries with at(), which
// throws on a missing key, so the branches before it must have established that both keys exist.
Object* Kross::MakeArrow(Vec2 startVelocity, const std::string& directionStr, const std::string& drawStr) {
    const auto start = transformDict.find(directionStr);
    std::string why;
    if (arrowTemplate.empty())
        why = "arrowTemplate is not set";
    else if (start == transformDict.end() || !start->second)
        why = "its start point is missing";
    else if (!directionDict.count(directionStr))
        why = "its direction is missing from directionDict";
    else if (!magnitudeDict.count(drawStr))
        why = "the speed of draw " + QuoteText(drawStr) + " is missing from magnitudeDict";
    else if (startVelocity.SqrLength() <= 0.f)
        why = "its speed is 0 (draw " + QuoteText(drawStr) + " has magnitude " +
              std::to_string(magnitudeDict.at(drawStr)) + ", direction (" +
              std::to_string(directionDict.at(directionStr).x) + ", " +
              std::to_string(directionDict.at(directionStr).y) + "))";
    if (!why.empty()) {
        Log::Error("Kross: no arrow for the shot " + QuoteText(directionStr) + ": " + why, &object());
        return nullptr;
    }
    const Vec3 startPosition = start->second->position();
    // An idle arrow is used only if the world agrees to take it back; otherwise a new one is
    // instantiated, and that one joins the pool too.
    Object* arrow = IdleArrow();
    // Taken back as if newly made (ids, hook order, its place among the objects), so that a match
    // plays exactly as it would with a new arrow for every shot.
    const bool isReused = arrow && world().Reuse(arrow);
    if (isReused) {
        // Placed and named while inactive, so that it wakes where a new arrow would be made.
        arrow->SetPosition(startPosition);
        arrow->SetYaw(0.f);
    } else {
        arrow = SceneBuilder::Instantiate(world(), arrowTemplate, startPosition, 0.f);
        if (!arrow) return nullptr;  // the builder has said why
    }
    // The roll is set on both paths, since a reused arrow still has the angle of its last flight.
    arrow->SetRoll(ArrowController::RollAlong(startVelocity));
    arrowName_.assign(name());
    arrowName_ += " Arrow ";
    char number[16];
    const auto written = std::to_chars(number, number + sizeof number, ++numArrowsShot);
    arrowName_.append(number, written.ptr);
    arrow->SetName(arrowName_);
    if (auto* flight = arrow->GetComponent<ArrowController>()) {
        flight->velocity = startVelocity;
        // A reused arrow already has its keeper and its place in the pool; adding it again would
        // list the same object twice.
        if (!isReused) {
            flight->keeper = this;
            arrowPool.emplace_back(arrow);
        }
    } else {
        Log::Error("Kross: arrow template " + QuoteText(arrowTemplate) + " has no ArrowController", &object());
    }
    // Set on every shot, so hits by this arrow are tied to this Kross.
    if (auto* hitbox = arrow->GetComponent<ArrowHitboxManager>()) hitbox->myPlayerController = this;
    // Activation comes last, when position, roll, name, velocity and owner are in place, so
    // nothing that runs on waking sees values from the previous flight.
    if (isReused) arrow->SetActive(true);
    return arrow;
}

// Dropping dead references first is what allows the loop to dereference each entry without a
// check. The first inactive arrow in pool order is taken, which keeps the choice repeatable.
Object* Kross::IdleArrow() {
    // Arrows destroyed with the scene or by hand leave empty places; they are never handed out.
    std::erase_if(arrowPool, [](const Ref<Object>& a) { return !a; });
    for (const Ref<Object>& a : arrowPool)
        if (!a->activeSelf()) return a.Get();
    return nullptr;
}

TimedSequence Kross::ShootTransitionSequence(int hashTransision, Vec2 startVelocity, std::string directionStr,
                                             std::string drawStr) {
    if (hashTransision != transitionDict.at("Ready")) {
        currentArrow = MakeArrow(startVelocity, directionStr, drawStr);
        for (auto& fn : onShot) fn(directionStr, drawStr);
    }
    if (animator) animator->SetInteger(shootAnimatorParamHash, hashTransision);
    co_await MyUtils::WaitForSecondsFixed(0.1f);
    if (animator) animator->SetInteger(shootAnimatorParamHash, 0);
}

// ---- ArrowLDBehaviour ------------------------------------------------------------------------------

TOVEK_DEFINE_STATE_HOOK(ArrowLDBehaviour, "ArrowLDBehaviour") {}

// The component is looked up once and kept; on an object without Kross the lookup is repeated at
// each exit and nothing else happens.
void ArrowLDBehaviour::onAnimStateExit(Animator& animator, const AnimStateInfo&, int) {
    if (!kross) kross = animator.object().GetComponent<Kross>();
    if (Kross* k = kross.Get()) k->lastDraw = {};
}

}  // namespace tovek::game
