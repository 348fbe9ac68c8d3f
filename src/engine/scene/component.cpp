/*
 * Answers lookups on component types and passes a component's requests on to its world. The Find
 * methods and IsA search a type together with its bases. Enabling, starting sequences and delayed
 * calls reach the world through object_, so the component must already belong to an object;
 * Describe also works without one.
 */
#include "engine/scene/component.h"

#include <algorithm>

#include "engine/core/quote.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"

namespace tovek {

const ComponentType& Component::StaticType() {
    // Built once, on first use. Its base stays null, which ends the chain of types, and its
    // factory stays empty.
    static const ComponentType type = [] {
        ComponentType t;
        t.name = "Component";
        return t;
    }();
    return type;
}

const FieldInfo* ComponentType::FindField(std::string_view field) const {
    return FindInTypeChain(this, &ComponentType::fields, field);
}
const ChannelInfo* ComponentType::FindChannel(std::string_view channel) const {
    return FindInTypeChain(this, &ComponentType::channels, channel);
}
const MethodInfo* ComponentType::FindMethod(std::string_view method) const {
    return FindInTypeChain(this, &ComponentType::methods, method);
}
bool ComponentType::IsA(const ComponentType& other) const {
    return IsInTypeChain(this, other);
}

World& Component::world() const {
    return object_->world();
}
const std::string& Component::name() const {
    return object_->name();
}

void Component::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    // Taken before enabled_ changes, because the world is handed the state from before the switch.
    bool was = IsActiveAndEnabled();
    enabled_ = enabled;
    world().OnEnabledChanged(this, was);
}

std::string Component::Describe() const {
    // Object names come from content: a long one is cut, as every quoted outside name is.
    return GetType().name + " on '" + (object_ ? ShortName(object_->name()) : std::string("?")) + "'";
}

SequenceHandle Component::StartSequence(TimedSequence sequence) {
    return world().StartSequence(this, std::move(sequence));
}
void Component::StopSequence(const SequenceHandle& handle) {
    // An empty handle is ignored; a set one goes to the world it names, not to this component's.
    if (handle) handle->world->StopSequence(handle);
}
void Component::StopAllSequences() {
    world().StopSequencesOf(this);
}
void Component::Invoke(std::string n, float delay, std::function<void()> fn) {
    world().Invoke(this, std::move(n), delay, std::move(fn));
}
void Component::CancelInvoke() {
    world().CancelInvoke(this);
}
bool Component::IsInvoking(std::string_view n) const {
    return world().IsInvoking(this, n);
}

}  // namespace tovek
