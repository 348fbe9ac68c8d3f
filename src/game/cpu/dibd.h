// DIBD: the CPU's directional influence. At each start it picks an influence direction (towards the
// blast zone's upper corner on the side the hit throws to, or at random) and writes it into the
// fighter's last finger movement for as long as the hit lag lasts.
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"
#include "game/cpu/task_support.h"

namespace tovek::game {

class Player;

class DIBD : public bt::Task {
    TOVEK_TASK(DIBD, bt::Task)
    enum class DIType : int { Survival = 0, Random = 1 };

    Ref<Player> player;           ///< this fighter, found at awake
    bt::Var<Object*> upperRight;  ///< the blast zone's upper-right corner ("BoundaryUpperRight")
    bt::Var<Object*> lowerLeft;   ///< its lower-left corner ("BoundaryBottomLeft")
    DIType diType = DIType::Survival;
    Vec2 DIInput{};    ///< the direction chosen at the last start
    Vec2 vD_normed{};  ///< unit direction to the escape point (Survival)
    Vec2 vT_normed{};  ///< unit vector across the launch, on the escape point's side

    void onTaskAwake() override;
    void onTaskStart() override;
    bt::TaskResult onTaskUpdate() override;

    /// The Survival direction for a launch `v` from `position` with the corners given; finite always.
    Vec2 SurvivalInput(Vec2 v, Vec2 position, Vec2 upperRightCorner, Vec2 lowerLeftCorner, float sensitivity);

  private:
    bool isMissingPiece_ = false;  ///< no fighter or no corners at the start: the run fails
};

}  // namespace tovek::game

namespace tovek {
template <>
struct FieldCodec<game::DIBD::DIType> {
    static void Read(const Json& j, game::DIBD::DIType& v, LoadContext&) {
        static constexpr const char* names[] = {"Survival", "Random"};
        game::ReadNamedEnum(j, v, names);
    }
};
}  // namespace tovek
