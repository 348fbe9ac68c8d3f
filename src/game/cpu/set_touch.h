// SetTouch: hands one named action to the fighter's action executer, which keeps feeding it on
// every physics step until another replaces it.
#pragma once

#include "engine/bt/task.h"
#include "engine/scene/ref.h"
#include "game/cpu/ai_action_executer.h"

namespace tovek::game {

class SetTouch : public bt::Task {
    TOVEK_TASK(SetTouch, bt::Task)
    AIActionName action = AIActionName::Stay;
    Ref<AIActionExecuter> executer;  ///< found at awake

    void onTaskAwake() override;
    bt::TaskResult onTaskUpdate() override;
    bool Validate(std::string& error) override;
};

}  // namespace tovek::game

namespace tovek {
template <>
struct FieldCodec<game::AIActionName> {
    /// An action by name ("LargeUp") or number (7).
    static void Read(const Json& j, game::AIActionName& v, LoadContext&);
};
}  // namespace tovek
