#include "engine/scene/component.h"

#include <algorithm>
#include <map>

#include "engine/scene/fields.h"
#include "engine/scene/world.h"

namespace tovek {

const ComponentType& Component::StaticType() {
    static const ComponentType type = [] {
        ComponentType t;
        t.name = "Component";
        return t;
    }();
    return type;
}

const FieldInfo* ComponentType::FindField(std::string_view field) const {
    for (const ComponentType* t = this; t; t = t->base)
        for (const FieldInfo& f : t->fields)
            if (f.name == field) return &f;
    return nullptr;
}

const ChannelInfo* ComponentType::FindChannel(std::string_view channel) const {
    for (const ComponentType* t = this; t; t = t->base)
        for (const ChannelInfo& c : t->channels)
            if (c.name == channel) return &c;
    return nullptr;
}

const MethodInfo* ComponentType::FindMethod(std::string_view method) const {
    for (const ComponentType* t = this; t; t = t->base)
        for (const MethodInfo& m : t->methods)
            if (m.name == method) return &m;
    return nullptr;
}

bool ComponentType::IsA(const ComponentType& other) const {
    for (const ComponentType* t = this; t; t = t->base)
        if (t == &other) return true;
    return false;
}

namespace {
std::map<std::string, const ComponentType*, std::less<>>& Types() {
    static std::map<std::string, const ComponentType*, std::less<>> types;
    return types;
}
}  // namespace

bool ComponentRegistry::Add(const ComponentType& type) {
    Types()[type.name] = &type;
    return true;
}
const ComponentType* ComponentRegistry::Find(std::string_view name) {
    auto it = Types().find(name);
    return it == Types().end() ? nullptr : it->second;
}
std::vector<const ComponentType*> ComponentRegistry::All() {
    std::vector<const ComponentType*> out;
    for (auto& [n, t] : Types()) out.push_back(t);
    return out;
}

World& Component::world() const { return object_->world(); }
const std::string& Component::name() const { return object_->name(); }

void Component::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    bool was = IsActiveAndEnabled();
    enabled_ = enabled;
    world().OnEnabledChanged(this, was);
}

bool Component::IsActiveAndEnabled() const {
    return enabled_ && !destroyed_ && object_ && object_->ActiveInHierarchy();
}

std::string Component::Describe() const {
    return GetType().name + " on '" + (object_ ? object_->name() : std::string("?")) + "'";
}

SequenceHandle Component::StartSequence(TimedSequence sequence) {
    return world().StartSequence(this, std::move(sequence));
}
void Component::StopSequence(const SequenceHandle& handle) {
    if (handle) handle->world->StopSequence(handle);
}
void Component::StopAllSequences() { world().StopSequencesOf(this); }
void Component::Invoke(std::string n, float delay, std::function<void()> fn) {
    world().Invoke(this, std::move(n), delay, std::move(fn));
}
void Component::CancelInvoke() { world().CancelInvoke(this); }
bool Component::IsInvoking(std::string_view n) const { return world().IsInvoking(this, n); }

}  // namespace tovek
