// CompareTransform: compares this fighter's x or y with a target's (or fixed coordinates).
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"
#include "game/cpu/task_support.h"

namespace tovek::game {

class Player;

class CompareTransform : public bt::Task {
    TOVEK_TASK(CompareTransform, bt::Task)
    enum class Axis : int { X = 0, Y = 1 };

    Ref<Player> player;  ///< this fighter, found at awake
    Operation operation = Operation::LessThan;
    Axis axis = Axis::X;
    bt::Var<Object*> targetTransform;
    bt::Var<Object*> targetGo;
    float offset = 0.f;  ///< added to both of the target's coordinates, world units
    float x = 0.f;       ///< the reference, overwritten from the target when one is set
    float y = 0.f;

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
    /// This fighter's x, following its main collider when an animation shifts it.
    float OwnX() const;
};

}  // namespace tovek::game

namespace tovek {
template <>
struct FieldCodec<game::CompareTransform::Axis> {
    static void Read(const Json& j, game::CompareTransform::Axis& v, LoadContext&) {
        static constexpr const char* names[] = {"X", "Y"};
        game::ReadNamedEnum(j, v, names);
    }
};
}  // namespace tovek
