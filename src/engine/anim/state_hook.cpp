/*
 * Finds hook types and settings by walking the chain of base types, and applies a controller's
 * hook entry to a hook through the field readers its type declares.
 */
#include "engine/anim/state_hook.h"

namespace tovek {

const StateHookType& StateHook::StaticType() {
    static const StateHookType type = [] {
        StateHookType t;
        t.name = "StateHook";
        return t;
    }();
    return type;
}

const StateHookFieldInfo* StateHookType::FindField(std::string_view field) const {
    return FindInTypeChain(this, &StateHookType::fields, field);
}

bool StateHookType::IsA(const StateHookType& other) const {
    return IsInTypeChain(this, other);
}

void ApplyHookFields(StateHook& hook, const Json& values, LoadContext& ctx) {
    if (!values.is_object()) {
        ctx.Fail("", "a hook must be an object");
        return;
    }
    const StateHookType& type = hook.GetType();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == "type") continue;
        const StateHookFieldInfo* f = type.FindField(it.key());
        if (!f) {
            ctx.Fail(it.key(), "unknown setting of " + type.name);
            continue;
        }
        // A reader throws on a value it cannot use. Catching it per setting records the problem
        // under that key and lets the remaining settings still be applied.
        try {
            f->read(hook, it.value(), ctx);
        } catch (const std::exception& e) {
            ctx.Fail(it.key(), e.what());
        }
    }
}

}  // namespace tovek
