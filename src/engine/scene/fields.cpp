/*
 * Loads JSON values into a component by matching keys to the fields its type declares and running
 * their readers; problems are logged and counted in the load context, and the load goes on. It
 * also resolves the object paths that references name, and checks the float lists behind vectors
 * and colours.
 */
#include "engine/scene/fields.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/scene/world.h"

namespace tovek {

void detail::ReadFloats(const Json& j, float* out, int n, int required, const char* what) {
    // With n 4 and required 3, [1, 0, 0] passes and writes three floats, leaving out[3] as it was;
    // two or five elements throw.
    if (!j.is_array() || static_cast<int>(j.size()) < required || static_cast<int>(j.size()) > n)
        throw std::runtime_error(std::string("expected ") + what);
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) throw std::runtime_error(std::string("expected numbers in ") + what);
        out[i] = j[i].get<float>();
    }
}

void LoadContext::Fail(const std::string& field, const std::string& message) {
    ++errors;
    std::string text = where;
    if (!field.empty()) text += "." + field;
    Log::Error(text + ": " + message);
}

Object* LoadContext::ResolvePath(const std::string& path) const {
    if (path == ".") return root;
    if (!path.empty() && path.front() == '/') return world ? world->FindByPath(path) : nullptr;
    if (!root) return world ? world->FindByPath(path) : nullptr;
    // A relative path first looks under the instance's root, then names a scene path.
    if (Object* o = root->FindChild(path)) return o;
    return world ? world->FindByPath(path) : nullptr;
}

void ApplyFields(Component& c, const Json& values, LoadContext& ctx) {
    if (!values.is_object()) {
        ctx.Fail("", "component fields must be an object");
        return;
    }
    const ComponentType& type = c.GetType();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == "type" || it.key() == "enabled") continue;
        const FieldInfo* f = type.FindField(it.key());
        if (!f) {
            ctx.Fail(it.key(), "unknown field of " + type.name);
            continue;
        }
        // Catching per key means one bad value is reported and the remaining fields still load.
        try {
            f->read(c, it.value(), ctx);
        } catch (const std::exception& e) {
            ctx.Fail(it.key(), e.what());
        }
    }
    // Handled after the loop so that SetEnabled runs once the other fields hold their loaded
    // values.
    if (auto en = values.find("enabled"); en != values.end()) {
        if (en->is_boolean())
            c.SetEnabled(en->get<bool>());
        else
            ctx.Fail("enabled", "expected true or false");
    }
}

}  // namespace tovek
