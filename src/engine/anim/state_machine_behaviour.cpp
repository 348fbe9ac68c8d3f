/*
 * Looks up state hook types by name and sets a hook's fields from JSON. A type points to its base,
 * so a field search or type test walks from the derived type up to the root. ApplyHookFields asks
 * the hook for its own type, looks up the keys other than "type" there, and reports bad ones
 * through the load context without stopping.
 */
#include "engine/anim/state_machine_behaviour.h"

#include <map>

namespace tovek {

const StateHookType& StateMachineBehaviour::StaticType() {
    static const StateHookType type = [] {
        StateHookType t;
        t.name = "StateMachineBehaviour";
        return t;
    }();
    return type;
}

const StateHookFieldInfo* StateHookType::FindField(std::string_view field) const {
    for (const StateHookType* t = this; t; t = t->base)
        for (const StateHookFieldInfo& f : t->fields)
            if (f.name == field) return &f;
    return nullptr;
}

bool StateHookType::IsA(const StateHookType& other) const {
    for (const StateHookType* t = this; t; t = t->base)
        if (t == &other) return true;
    return false;
}

namespace {
// A function-local static is built on first use, so types can be added during static
// initialisation in any order.
std::map<std::string, const StateHookType*, std::less<>>& Types() {
    static std::map<std::string, const StateHookType*, std::less<>> types;
    return types;
}
}  // namespace

bool StateHookRegistry::Add(const StateHookType& type) {
    // Keeps the address, so the type must outlive the registry; a second type with the same name
    // replaces the first.
    Types()[type.name] = &type;
    return true;
}
const StateHookType* StateHookRegistry::Find(std::string_view name) {
    auto it = Types().find(name);
    return it == Types().end() ? nullptr : it->second;
}
std::vector<const StateHookType*> StateHookRegistry::All() {
    std::vector<const StateHookType*> out;
    for (auto& [n, t] : Types()) out.push_back(t);
    return out;
}

void ApplyHookFields(StateMachineBehaviour& hook, const Json& values, LoadContext& ctx) {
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
        try {
            f->read(hook, it.value(), ctx);
        } catch (const std::exception& e) {
            ctx.Fail(it.key(), e.what());
        }
    }
}

}  // namespace tovek
