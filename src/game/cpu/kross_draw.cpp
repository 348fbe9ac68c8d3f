#include "game/cpu/kross_draw.h"

#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/random.h"
#include "engine/scene/world.h"
#include "game/characters/kross.h"
#include "game/common/my_utils.h"

namespace tovek::game {

TOVEK_DEFINE_TASK(KrossDraw, "KrossDraw") {
    fields.Field("targetGo", &KrossDraw::targetGo)
        .Field("cpuStrength", &KrossDraw::cpuStrength)
        .Field("minStreangthReadJump", &KrossDraw::minStreangthReadJump)
        .Field("initialDecisionState", &KrossDraw::initialDecisionState)
        .Field("isLogging", &KrossDraw::isLogging);
}

namespace {
constexpr float kRadToDeg = 180.f / 3.14159265f;
constexpr const char* kAngleKeys[KrossDraw::kNumAngles] = {"-90", "-45", "0", "45", "77"};
constexpr float kStepPerTick = 0.3f;

/// Degrees of a unit direction above (+) or below (-) the forward axis; the cosine is clamped, since
/// rounding can put it a hair outside [-1, 1].
float ThetaOf(Vec2 v) {
    const float theta = std::acos(Clamp(v.x, -1.f, 1.f)) * kRadToDeg;
    return v.y < 0.f ? -theta : theta;
}
}  // namespace

Vec2 KrossDraw::MakeDrawVector(const std::string& angle, int level) const {
    const Kross* k = kross.Get();
    if (!k) return {};
    const std::string clip = "arrow_Draw_" + angle + "_" + std::to_string(level);
    for (size_t i = 0; i < k->blendTreeClipNameList.size() && i < k->blendTreePositionList.size(); ++i)
        if (k->blendTreeClipNameList[i] == clip) return k->blendTreePositionList[i];
    Log::Error("KrossDraw: Kross has no aiming pose " + clip, &object());
    return {};
}

void KrossDraw::onTaskStart() {
    if (!kross) {
        kross = object().GetComponent<Kross>();
        MyUtils::IsNull(kross.Get(), "kross", &object());
    }
    if (kross && !hasAngles_) {
        // Built once: the names of the poses allocate, and the tick must not.
        for (int i = 0; i < kNumAngles; ++i) {
            const auto it = kross->directionDict.find(kAngleKeys[i]);
            const Vec2 v = it != kross->directionDict.end() ? it->second : Vec2{};
            shootVectors[static_cast<size_t>(i)] = v;
            shootThetas[static_cast<size_t>(i)] = ThetaOf(v);
            fullDraws[static_cast<size_t>(i)] = MakeDrawVector(kAngleKeys[i], 2);
        }
        jumpReads = fullDraws;
        jumpReads[1] = MakeDrawVector("0", 1);   // "-45" → a weak level shot
        jumpReads[2] = MakeDrawVector("45", 1);  // "0" → a weak rising shot
        jumpReads[3] = MakeDrawVector("77", 2);  // "45" → the steepest full draw
        hasAngles_ = true;
    }
    if (!cpuStrength.IsSet()) Log::Error("KrossDraw: cpuStrength is not set", &object());
    decisionState = initialDecisionState;
}

Vec2 KrossDraw::Decision() {
    Object* target = targetGo.Get();
    const Player* targetPc = target ? target->GetComponent<Player>() : nullptr;
    // A target off the stage, knocked out or not a fighter is no target: put the bow down.
    if (!targetPc || !target->ActiveInHierarchy() || targetPc->isFinished) {
        decisionState = DecisionState::Cancel;
        return {};
    }
    const Vec3 tp = target->position();
    const Vec3 me = object().position();
    const Vec2 rel{tp.x - me.x, tp.y - me.y};
    const float length = rel.Length();
    const float f = kross->IsLookingRignt() ? 1.f : -1.f;
    const Vec2 n = length > 0.f && std::isfinite(length) ? rel / length : Vec2{1.f, 0.f};
    nftrp = {n.x * f, n.y};
    const float theta = ThetaOf(nftrp);
    if (theta > 80.f || theta < -100.f) {
        decisionState = DecisionState::Cancel;
        return {};
    }
    // From the first angle, so the key is always one of Kross's angles.
    int key = 0;
    float dev = theta - shootThetas[0];
    for (int i = 1; i < kNumAngles; ++i)
        if (std::fabs(theta - shootThetas[static_cast<size_t>(i)]) < std::fabs(dev)) {
            key = i;
            dev = theta - shootThetas[static_cast<size_t>(i)];
        }
    shootVector = shootVectors[static_cast<size_t>(key)];
    const float dt = world().clock().fixedDeltaTime;
    const Vec2 tv = dt > 0.f ? targetPc->deltaPosition() / dt : Vec2{};
    flippedTargetDeltaPosition = {tv.x * f, tv.y};
    targetVelocityPerp = Vec2::Dot(flippedTargetDeltaPosition, {-shootVector.y, shootVector.x});
    if (isLogging) {
        Log::Info("minThetaDeviation: " + std::to_string(dev), &object());
        Log::Info("targetVelocityPerp" + std::to_string(targetVelocityPerp), &object());
    }
    if (std::fabs(dev) < 5.f) {
        const float r = Random::Range(0.f, 1.f);
        if (std::fabs(targetVelocityPerp) >= 8.f) {
            decisionState = r < 0.8f ? DecisionState::Draw : DecisionState::Shoot;
        } else if (r < 0.5f || targetPc->numPossibleDoubleJump() == 0) {
            decisionState = DecisionState::Shoot;
        } else if (r >= 0.8f && cpuStrength.Get() >= minStreangthReadJump && (!targetPc->grounded() || tv.y > 0.f)) {
            // Only a target already off the ground (or taking off) can be read into a jump: a grounded
            // one always has its double jumps, and leading it sends a weak arrow over its head.
            decisionState = DecisionState::Shoot;
            return jumpReads[static_cast<size_t>(key)];
        } else {
            decisionState = DecisionState::Draw;
        }
    } else {
        const float r = Random::Range(0.f, 1.f);
        decisionState = r < 0.8f ? DecisionState::Draw : DecisionState::Shoot;
    }
    return fullDraws[static_cast<size_t>(key)];
}

void KrossDraw::Draw(Vec2 target) {
    Kross* k = kross.Get();
    const Vec2 from = k->lastDraw;
    const Vec2 way = target - from;
    const float d = way.Length();
    const Vec2 m = d <= kStepPerTick || !std::isfinite(d) ? target : from + way * (kStepPerTick / d);
    const float fullDraw = k->maxDrawPixelDeltaPositionMagnitude > 0.f
                               ? k->maxDrawPixelDeltaPositionMagnitude
                               : Kross::kDefaultMaxDrawPixelDeltaPositionMagnitude;
    const Vec2 v = m * -fullDraw;
    const float f = k->IsLookingRignt() ? 1.f : -1.f;
    TouchSample s{};
    s.position = {v.x * f, v.y};
    k->DrawInputHandle(s);
}

bt::TaskResult KrossDraw::onTaskUpdate() {
    Kross* k = kross.Get();
    if (!k || !hasAngles_) return bt::TaskResult::Failure;
    if (!k->IsDrawing()) {
        // Just loaded, the bow is still coming up: wait for the aiming state before the drag starts,
        // or the aim would be set outside it and the release would load again instead of shooting.
        if (k->isFirstFrameDrawing() && decisionState != DecisionState::Cancel) return bt::TaskResult::Running;
        return bt::TaskResult::Failure;  // no arrow on the string: nothing to aim
    }
    if (k->isFirstFrameDrawing()) {
        k->DrawInputHandle(TouchSample{});  // the drag starts at (0, 0)
        return bt::TaskResult::Running;
    }
    switch (decisionState) {
        case DecisionState::Draw:
            drawTarget = Decision();
            Draw(drawTarget);
            return bt::TaskResult::Running;
        case DecisionState::Shoot: {
            Draw(drawTarget);
            const Vec2 gap = k->lastDraw - drawTarget;
            return std::fabs(gap.x) <= kAimTolerance && std::fabs(gap.y) <= kAimTolerance ? bt::TaskResult::Success
                                                                                          : bt::TaskResult::Running;
        }
        case DecisionState::Cancel:
            Draw({-0.3f, 0.f});
            return k->IsDrawing() ? bt::TaskResult::Running : bt::TaskResult::Failure;
    }
    return bt::TaskResult::Failure;
}

}  // namespace tovek::game
