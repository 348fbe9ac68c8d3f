// KrossDraw: the CPU Kross's aim. In the aiming state it picks the shot angle nearest the target,
// decides each tick whether to keep aiming, commit to a shot or give up, and moves the bow's aim at
// most 0.3 per tick towards the chosen pose with synthetic drag samples. The release that fires is
// the tree's next action (End). It waits while a loaded bow is still coming up, and fails when Kross
// holds no arrow to aim.
#pragma once

#include <array>
#include <string>

#include "engine/bt/task.h"
#include "engine/scene/ref.h"
#include "game/cpu/task_support.h"

namespace tovek::game {

class Kross;

class KrossDraw : public bt::Task {
    TOVEK_TASK(KrossDraw, bt::Task)
    enum class DecisionState : int { Draw = 0, Shoot = 1, Cancel = 2 };
    static constexpr int kNumAngles = 5;
    /// How close the aim must come to the committed pose; exact equality is never reached for many
    /// full-draw lengths.
    static constexpr float kAimTolerance = 1e-4f;

    Ref<Kross> kross;  ///< found at the first start
    /// Shot angles (degrees) in the order "-90", "-45", "0", "45", "77", with their unit directions;
    /// built once from Kross's directions.
    std::array<float, kNumAngles> shootThetas{};
    std::array<Vec2, kNumAngles> shootVectors{};
    /// Per angle: the full draw (level 2) and the aim one angle higher for a target that may jump.
    std::array<Vec2, kNumAngles> fullDraws{};
    std::array<Vec2, kNumAngles> jumpReads{};
    bt::Var<Object*> targetGo;
    bt::Var<int> cpuStrength;
    int minStreangthReadJump = 4;
    DecisionState initialDecisionState = DecisionState::Draw;
    DecisionState decisionState = DecisionState::Draw;
    Vec2 drawTarget{};
    Vec2 nftrp{};
    Vec2 shootVector{};
    Vec2 flippedTargetDeltaPosition{};
    float targetVelocityPerp = 0.f;
    bool isLogging = false;

    void onTaskStart() override;
    bt::TaskResult onTaskUpdate() override;

    /// The aim for the target now (and the next state); (0, 0) with Cancel when there is no target
    /// in the bow's arc.
    Vec2 Decision();
    /// One synthetic drag sample moving the aim at most 0.3 towards `target`.
    void Draw(Vec2 target);
    /// The blend-tree position of arrow_Draw_<angle>_<level>; (0, 0) for a pose Kross lacks.
    Vec2 MakeDrawVector(const std::string& angle, int level) const;

  private:
    bool hasAngles_ = false;
};

}  // namespace tovek::game

namespace tovek {
template <>
struct FieldCodec<game::KrossDraw::DecisionState> {
    static void Read(const Json& j, game::KrossDraw::DecisionState& v, LoadContext&) {
        static constexpr const char* names[] = {"Draw", "Shoot", "Cancel"};
        game::ReadNamedEnum(j, v, names);
    }
};
}  // namespace tovek
