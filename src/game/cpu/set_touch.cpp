/*
 * Reads an action by name or number and hands it to the AIActionExecuter on the same object. An
 * unknown name throws while it is read, but a number outside the range gets through and is left
 * for Validate to refuse. The update succeeds as soon as the action is set, without waiting for
 * its effect.
 */
#include "game/cpu/set_touch.h"

#include <string>

#include "game/common/my_utils.h"

namespace tovek {
void FieldCodec<game::AIActionName>::Read(const Json& j, game::AIActionName& v, LoadContext&) {
    if (j.is_number_integer()) {
        v = static_cast<game::AIActionName>(j.get<int>());  // range-checked by Validate
        return;
    }
    // Names must match exactly, case included; an unmatched string or a fractional number ends at
    // the throw below.
    if (j.is_string())
        for (int i = 0; i < game::kNumAIActions; ++i)
            if (j.get<std::string>() == game::AIActionNameText(i)) {
                v = static_cast<game::AIActionName>(i);
                return;
            }
    throw std::runtime_error("expected an action name (Stay, End, SmallRight, ..., ReplaceKen) or its number 0..20");
}
}  // namespace tovek

namespace tovek::game {

TOVEK_DEFINE_TASK(SetTouch, "SetTouch") {
    fields.Field("action", &SetTouch::action);
}

void SetTouch::onTaskAwake() {
    executer = object().GetComponent<AIActionExecuter>();
    MyUtils::IsNull(executer.Get(), "executer", &object());
}

bool SetTouch::Validate(std::string& error) {
    const int a = static_cast<int>(action);
    if (a >= 0 && a < kNumAIActions) return true;
    error = "action " + std::to_string(a) + " is not one of 0..20";
    return false;
}

bt::TaskResult SetTouch::onTaskUpdate() {
    AIActionExecuter* ex = executer.Get();
    if (!ex) return bt::TaskResult::Failure;
    ex->SetAction(action);
    return bt::TaskResult::Success;
}

}  // namespace tovek::game
