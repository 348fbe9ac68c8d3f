/*
 * Loads a button's fields from scene data and carries out its click. Each "onClick" entry is
 * resolved in two stages: the type and method while the data is read, the target object in a
 * deferred step. Click then takes the entries in order, looks the component up on the target,
 * calls the method through the world's SafeCall, and afterwards runs the listeners added in code.
 * An entry that could not be resolved keeps its slot with null pointers, so list positions stay
 * the same as in the data.
 */
#include "engine/ui/button.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/type_scale.h"

namespace tovek {
namespace {

// Gives the first living component that passes IsA for the type, or null. The IsAlive test matters
// because a component that is no longer alive can still be in the object's list.
Component* OfType(const Object& o, const ComponentType& type) {
    for (const auto& c : o.components())
        if (c->IsAlive() && c->GetType().IsA(type)) return c.get();
    return nullptr;
}

/// Reads "onClick": [{"target": path, "component": type, "method": name}, ...]. Types and operations
/// are checked at once; targets are found when the whole scene exists.
void ReadOnClick(Button& b, const Json& j, LoadContext& ctx) {
    if (!j.is_array()) throw std::runtime_error("expected a list of {\"target\", \"component\", \"method\"}");
    b.onClick.clear();
    // Sized once before the loop, since the deferred steps find their entry by index. Entries left
    // early by `continue` keep a null type or method, which is what Click tests for.
    b.onClick.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        const Json& e = j[i];
        const std::string field = "onClick[" + std::to_string(i) + "]";
        if (!e.is_object() || !e.contains("target") || !e.contains("component") || !e.contains("method") ||
            !e["target"].is_string() || !e["component"].is_string() || !e["method"].is_string()) {
            ctx.Fail(field, "expected {\"target\": path, \"component\": type name, \"method\": operation name}");
            continue;
        }
        const std::string path = e["target"].get<std::string>();
        const std::string typeName = e["component"].get<std::string>();
        const std::string methodName = e["method"].get<std::string>();
        Button::ClickCall& call = b.onClick[i];
        call.description = typeName + "." + methodName + " on '" + ShortName(path) + "'";
        call.type = ComponentRegistry::Find(typeName);
        if (!call.type) {
            ctx.Fail(field + ".component", "unknown component type " + QuoteText(typeName));
            continue;
        }
        call.method = call.type->FindMethod(methodName);
        if (!call.method) {
            ctx.Fail(field + ".method", typeName + " has no operation " + QuoteText(methodName) + " callable by name");
            continue;
        }
        LoadContext* c = &ctx;
        const std::string where = ctx.where;
        Button* button = &b;
        // Runs after this function has returned, so the strings are captured by value. The button
        // and the context are captured as pointers and must still exist, at the same address, when
        // the step runs.
        ctx.deferred.push_back([c, button, i, path, typeName, where, field] {
            Button::ClickCall& pc = button->onClick[i];
            Object* target = c->ResolvePath(path);
            // Failures are reported against ctx.where, which by now may describe another place. It
            // is set to the place noted while reading, then put back for whatever runs next.
            const std::string saved = c->where;
            c->where = where;
            if (!target)
                c->Fail(field + ".target", "no object at path " + QuoteText(path));
            else if (!OfType(*target, *pc.type))
                c->Fail(field + ".target", "object " + QuoteText(path) + " has no " + typeName);
            else
                pc.target = target;
            c->where = saved;
        });
    }
}

}  // namespace

TOVEK_DEFINE_COMPONENT(Button, "Button") {
    fields.Field("interactable", &Button::interactable)
        .Field("label", &Button::label)
        .Field("fontSize", &Button::fontSize)
        .Custom("size",
                [](Button& b, const Json& j, LoadContext&) {
                    // Writes the same member as "fontSize"; if the data has both, the one applied
                    // last decides.
                    if (!type_scale::SizeNamed(j.get<std::string>(), b.fontSize))
                        throw std::runtime_error("expected a size of the type scale (" + type_scale::Names() +
                                                 "), not " + QuoteText(j.get<std::string>()));
                })
        .Animated("normalColor", &Button::normalColor)
        .Animated("pressedColor", &Button::pressedColor)
        .Animated("disabledColor", &Button::disabledColor)
        .Animated("labelColor", &Button::labelColor)
        .Custom("onClick", ReadOnClick);
}

bool Button::CanPress() const {
    return interactable && IsActiveAndEnabled();
}

Color Button::CurrentColor() const {
    // Tested before pressed_, so a button switched off while held shows the disabled colour. Only
    // `interactable` counts here, whereas CanPress also needs the component active and enabled.
    if (!interactable) return disabledColor;
    return pressed_ ? pressedColor : normalColor;
}

bool Button::Click() {
    // Checked once for the whole click: a call that makes the button non-interactable does not
    // stop the calls and listeners after it.
    if (!CanPress()) return false;
    for (const ClickCall& call : onClick) {
        if (!call.type || !call.method) continue;  // reported when the scene was read
        Object* target = call.target.Get();
        // Looked up at each click rather than stored, because the component may have gone since
        // loading. A target that was never found also ends up here, and so warns at every click.
        Component* comp = target ? OfType(*target, *call.type) : nullptr;
        if (!comp) {
            Log::Warning("Button '" + ShortName(object().name()) + "': " + call.description + " is gone", &object());
            continue;
        }
        const MethodInfo* method = call.method;
        world().SafeCall(comp, method->name.c_str(), [&] { method->call(*comp); });
    }
    // A listener may add or remove listeners; the click goes to the ones that were there.
    std::vector<std::function<void()>> listeners = listeners_;
    for (auto& fn : listeners) world().SafeCall(this, "onClick", fn);
    // True means the press was accepted, even if every entry was skipped.
    return true;
}

void Button::AddListener(std::function<void()> listener) {
    listeners_.push_back(std::move(listener));
}
void Button::RemoveAllListeners() {
    listeners_.clear();
}

}  // namespace tovek
