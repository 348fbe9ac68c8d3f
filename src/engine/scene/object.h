// Scene objects: a name, tag, layer, active flag, a place in the hierarchy, a transform and components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/ref.h"

namespace tovek {

class Component;
class World;

/// Placement of an object relative to its parent. `yaw` is the rotation about the vertical axis
/// (0 faces right, 180 faces left and mirrors x); `roll` is the in-plane rotation, degrees.
struct LocalTransform {
    Vec3 position{};
    float yaw = 0.f;
    float roll = 0.f;
    Vec3 scale{1.f, 1.f, 1.f};

    Affine2 Matrix() const;
};

class Object final : public Trackable {
  public:
    const std::string& name() const { return name_; }
    /// Copies into the name kept so far, so that renaming a reused object need not allocate.
    void SetName(std::string_view n) { name_.assign(n); }
    World& world() const { return *world_; }

    std::string tag;
    int layer = 0;

    // Activation. "Active in the hierarchy" also needs every parent active.
    bool activeSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    // Hierarchy.
    Object* parent() const { return parent_; }
    const std::vector<Object*>& children() const { return children_; }
    void SetParent(Object* parent, bool keepWorldPosition = true);
    /// Finds a descendant by a path of names separated by '/', e.g. "Canvas/AI Restart Button".
    Object* FindChild(std::string_view path) const;
    /// The names from the root down, joined by '/'.
    std::string Path() const;
    bool IsDescendantOf(const Object* ancestor) const;

    // Transform. Local values are relative to the parent; the world ones compose the chain.
    LocalTransform local;
    Affine2 LocalToWorld() const;
    Vec3 position() const;
    void SetPosition(Vec3 worldPosition);
    void SetPosition(Vec2 worldPosition) { SetPosition(Vec3{worldPosition, position().z}); }
    /// Rotation about the vertical axis in world space, degrees in [0, 360).
    float yaw() const;
    void SetYaw(float worldYaw);
    /// In-plane rotation in world space, degrees.
    float roll() const;
    void SetRoll(float worldRoll);
    Vec3 worldScale() const;
    Vec2 TransformPoint(Vec2 local) const { return LocalToWorld().Apply(local); }

    // Components.
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    Component* AddComponent(std::unique_ptr<Component> c);

    /// Objects marked so stay alive through scene loads.
    bool persistent() const { return persistent_; }

  private:
    friend class World;
    Object(World* world, std::string name);

    World* world_;
    std::string name_;
    bool activeSelf_ = true;
    bool persistent_ = false;
    bool destroyed_ = false;
    bool dying_ = false;  ///< being destroyed: its hooks are running
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace tovek

#include "engine/scene/component.h"

namespace tovek {

// Asked for every component at every hook of every step: inline.
inline bool Object::ActiveInHierarchy() const {
    for (const Object* o = this; o; o = o->parent_)
        if (!o->activeSelf_) return false;
    return !destroyed_;
}

inline bool Component::IsActiveAndEnabled() const {
    return enabled_ && !destroyed_ && object_ && object_->ActiveInHierarchy();
}

template <class T>
T* Object::GetComponent() const {
    for (const auto& c : components_)
        if (c->IsAlive())
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
T* Object::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Object* child : children_)
        if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
void Object::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return;
    for (const auto& c : components_)
        if (c->IsAlive())
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (Object* child : children_) child->GetComponentsInChildren<T>(out, includeInactive);
}

template <class T, class... Args>
T* Object::AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    raw->SetSteppedHooks(detail::SteppedHooksOf<T>());
    AddComponent(std::move(c));
    return raw;
}

}  // namespace tovek
