/*
 * Computes the world placement of objects in a parent tree and keeps that tree consistent when
 * objects move between parents. World values are not cached: each query walks up parent_ and
 * combines the local values. The setters do the reverse, taking the parent's share out before they
 * store a local value. SetParent builds on both, reading the world values first, relinking, then
 * writing them back through the setters.
 */
#include "engine/scene/object.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/scene/world.h"

namespace tovek {
namespace {

// Messages about an object carry its name; the log itself knows no objects.
[[maybe_unused]] const bool kLogNamesObjects =
    (Log::SetContextNamer([](const Object& o) -> const std::string& { return o.name(); }), true);

}  // namespace

Affine2 LocalTransform::Matrix() const {
    // Scale, then the in-plane roll, then the turn about the vertical axis (which mirrors x).
    float c = std::cos(roll * kDegToRad), s = std::sin(roll * kDegToRad);
    float mirror = std::cos(yaw * kDegToRad);
    // Within about 0.8 degrees of facing right or left the factor becomes exactly 1 or -1, so
    // rounding in the cosine does not slightly narrow the object. In between it squashes x: a yaw
    // of 60 gives 0.5.
    if (std::fabs(mirror) > 0.9999f) mirror = mirror > 0 ? 1.f : -1.f;
    Affine2 m;
    m.m00 = mirror * c * scale.x;
    m.m01 = mirror * -s * scale.y;
    m.m10 = s * scale.x;
    m.m11 = c * scale.y;
    m.t = {position.x, position.y};
    m.z = position.z;
    return m;
}

Object::Object(World* world, std::string name) : world_(world), name_(std::move(name)) {}

void Object::SetActive(bool active) {
    if (active == activeSelf_) return;
    // Must be read before the flag changes, because ActiveInHierarchy looks at activeSelf_.
    bool was = ActiveInHierarchy();
    activeSelf_ = active;
    world_->OnActiveChanged(this, was);
}

void Object::SetParent(Object* parent, bool keepWorldPosition) {
    // Refusing itself and its descendants keeps the tree free of cycles, on which the walks up
    // parent_ would not end.
    if (parent == parent_ || parent == this || (parent && parent->IsDescendantOf(this))) return;
    // Nothing moves under an object that is going away: it would be freed with it.
    if (parent && (parent->destroyed_ || parent->dying_)) return;
    // The world values depend on parent_, so they are taken before the relinking below.
    Affine2 world = LocalToWorld();
    float worldYaw = yaw(), worldRoll = roll();
    Vec3 scaleBefore = worldScale();
    auto& roots = world_->roots_;
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    } else {
        roots.erase(std::remove(roots.begin(), roots.end(), this), roots.end());
    }
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
    else
        roots.push_back(this);
    if (keepWorldPosition) {
        local.scale = scaleBefore;
        if (parent_) {
            Vec3 ps = parent_->worldScale();
            // Undoes the new parent's scale on each axis: a world x of 6 under a parent of 2 is
            // stored as 3. A zero parent scale divides by 1 instead.
            local.scale = {scaleBefore.x / (ps.x != 0 ? ps.x : 1), scaleBefore.y / (ps.y != 0 ? ps.y : 1),
                           scaleBefore.z / (ps.z != 0 ? ps.z : 1)};
        }
        SetPosition(Vec3{world.t, world.z});
        SetYaw(worldYaw);
        SetRoll(worldRoll);
    }
}

// Descends one name at a time and takes the first live child that matches, without backtracking:
// with two children "A", "A/B" looks only in the first. An empty path returns this object.
Object* Object::FindChild(std::string_view path) const {
    const Object* cur = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Object* next = nullptr;
        for (Object* c : cur->children_)
            if (!c->destroyed_ && c->name_ == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Object*>(cur);
}

std::string Object::Path() const {
    if (!parent_) return name_;
    return parent_->Path() + "/" + name_;
}

bool Object::IsDescendantOf(const Object* ancestor) const {
    for (const Object* o = parent_; o; o = o->parent_)
        if (o == ancestor) return true;
    return false;
}

Affine2 Object::LocalToWorld() const {
    Affine2 m = local.Matrix();
    return parent_ ? parent_->LocalToWorld() * m : m;
}

Vec3 Object::position() const {
    if (!parent_) return local.position;
    Affine2 p = parent_->LocalToWorld();
    return Vec3{p.Apply(local.position.xy()), p.z + local.position.z};
}

void Object::SetPosition(Vec3 w) {
    if (!parent_) {
        local.position = w;
        return;
    }
    Affine2 inv = parent_->LocalToWorld().Inverse();
    Vec2 l = inv.Apply(w.xy());
    local.position = {l.x, l.y, w.z - parent_->position().z};
}

// fmod keeps the sign of its input, hence the added turn: -90 becomes 270, and 450 becomes 90.
static float WrapDegrees(float d) {
    d = std::fmod(d, 360.f);
    if (d < 0) d += 360.f;
    return d;
}

float Object::yaw() const {
    return WrapDegrees(local.yaw + (parent_ ? parent_->yaw() : 0.f));
}
void Object::SetYaw(float w) {
    local.yaw = WrapDegrees(w - (parent_ ? parent_->yaw() : 0.f));
}

float Object::roll() const {
    if (!parent_) return local.roll;
    // A mirrored parent turns its children's roll the other way.
    bool mirrored = std::cos(parent_->yaw() * kDegToRad) < 0;
    return parent_->roll() + (mirrored ? -local.roll : local.roll);
}
// The inverse of roll(): with a parent at yaw 180 and roll 10, a world roll of 30 stores -20,
// which reads back as 10 + 20.
void Object::SetRoll(float w) {
    if (!parent_) {
        local.roll = w;
        return;
    }
    bool mirrored = std::cos(parent_->yaw() * kDegToRad) < 0;
    float rel = w - parent_->roll();
    local.roll = mirrored ? -rel : rel;
}

Vec3 Object::worldScale() const {
    Vec3 s = local.scale;
    if (parent_) {
        Vec3 p = parent_->worldScale();
        s = {s.x * p.x, s.y * p.y, s.z * p.z};
    }
    return s;
}

Component* Object::AddComponent(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    // The owner is set before the world hears of the component, so OnComponentAdded can already
    // use it.
    raw->object_ = this;
    components_.push_back(std::move(c));
    world_->OnComponentAdded(raw);
    return raw;
}

}  // namespace tovek
