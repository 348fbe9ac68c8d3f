// The field registry: a component declares its fields once, and templates and scenes set them from
// JSON. Each field type has a codec; references to other objects are resolved by path after the
// whole template or scene has been built.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/math.h"
#include "engine/core/quote.h"
#include "engine/scene/component.h"
#include "engine/scene/object.h"

namespace tovek {

using Json = nlohmann::json;

/// What building from data needs: where we are (for error messages) and the deferred reference fixes.
struct LoadContext {
    World* world = nullptr;
    Object* root = nullptr;  ///< the template instance's root; relative paths start here
    Object* self = nullptr;  ///< the object of the component being read
    std::string where;       ///< "file.json: objects[1].components[0]" for messages
    std::vector<std::function<void()>> deferred;
    int errors = 0;

    /// Logs an error that names the file, the place and the field, and counts it.
    void Fail(const std::string& field, const std::string& message);
    /// Resolves "/A/B" from the scene root, "." as the root, anything else relative to the root.
    Object* ResolvePath(const std::string& path) const;
};

template <class T, class Enable = void>
struct FieldCodec;  // specialised per supported type

namespace detail {
void ReadFloats(const Json& j, float* out, int n, int required, const char* what);
}

template <>
struct FieldCodec<bool> {
    static void Read(const Json& j, bool& v, LoadContext&) { v = j.get<bool>(); }
};
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Read(const Json& j, T& v, LoadContext&) {
        if (!j.is_number_integer()) throw std::runtime_error("expected an integer");
        v = j.get<T>();
    }
};
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static void Read(const Json& j, T& v, LoadContext&) {
        if (!j.is_number_integer()) throw std::runtime_error("expected an integer");
        v = static_cast<T>(j.get<int>());
    }
};
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void Read(const Json& j, T& v, LoadContext&) {
        if (!j.is_number()) throw std::runtime_error("expected a number");
        v = j.get<T>();
    }
};
template <>
struct FieldCodec<std::string> {
    static void Read(const Json& j, std::string& v, LoadContext&) { v = j.get<std::string>(); }
};
template <>
struct FieldCodec<Vec2> {
    static void Read(const Json& j, Vec2& v, LoadContext&) { detail::ReadFloats(j, &v.x, 2, 2, "[x, y]"); }
};
template <>
struct FieldCodec<Vec3> {
    static void Read(const Json& j, Vec3& v, LoadContext&) { detail::ReadFloats(j, &v.x, 3, 2, "[x, y, z]"); }
};
template <>
struct FieldCodec<Color> {
    static void Read(const Json& j, Color& v, LoadContext&) { detail::ReadFloats(j, &v.r, 4, 3, "[r, g, b, a]"); }
};
template <class T>
struct FieldCodec<std::vector<T>> {
    static void Read(const Json& j, std::vector<T>& v, LoadContext& ctx) {
        if (!j.is_array()) throw std::runtime_error("expected an array");
        v.clear();
        v.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) FieldCodec<T>::Read(j[i], v[i], ctx);
    }
};
/// A reference to an object or a component, written as a path; null or "" is none.
template <class T>
struct FieldCodec<Ref<T>> {
    static void Read(const Json& j, Ref<T>& v, LoadContext& ctx) {
        if (j.is_null()) {
            v = nullptr;
            return;
        }
        std::string path = j.get<std::string>();
        if (path.empty()) {
            v = nullptr;
            return;
        }
        LoadContext* c = &ctx;
        std::string where = ctx.where;
        ctx.deferred.push_back([c, &v, path, where] {
            Object* o = c->ResolvePath(path);
            std::string saved = c->where;
            c->where = where;
            if (!o) {
                c->Fail("", "no object at path " + QuoteText(path));
            } else if constexpr (std::is_same_v<T, Object>) {
                v = o;
            } else {
                T* comp = o->GetComponent<T>();
                if (!comp) c->Fail("", "object " + QuoteText(path) + " has no " + T::StaticType().name);
                v = comp;
            }
            c->where = saved;
        });
    }
};

namespace detail {
template <class F>
struct ChannelTraits;  // how a member type splits into animatable float channels
template <>
struct ChannelTraits<float> {
    static constexpr int count = 1;
    static const char* Suffix(int) { return ""; }
    static float& At(float& v, int) { return v; }
};
template <>
struct ChannelTraits<Vec2> {
    static constexpr int count = 2;
    static const char* Suffix(int i) { return i == 0 ? ".x" : ".y"; }
    static float& At(Vec2& v, int i) { return i == 0 ? v.x : v.y; }
};
template <>
struct ChannelTraits<Vec3> {
    static constexpr int count = 3;
    static const char* Suffix(int i) { return i == 0 ? ".x" : i == 1 ? ".y" : ".z"; }
    static float& At(Vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
};
template <>
struct ChannelTraits<Color> {
    static constexpr int count = 4;
    static const char* Suffix(int i) { return i == 0 ? ".r" : i == 1 ? ".g" : i == 2 ? ".b" : ".a"; }
    static float& At(Color& v, int i) { return i == 0 ? v.r : i == 1 ? v.g : i == 2 ? v.b : v.a; }
};
}  // namespace detail

/// Declares the fields (and animatable channels) of class T; `Owner` is the registry's base class.
template <class T, class Owner>
class FieldBuilder {
  public:
    FieldBuilder(std::vector<BasicFieldInfo<Owner>>& fields, std::vector<BasicChannel<Owner>>* channels,
                 std::vector<BasicMethod<Owner>>* methods = nullptr)
        : fields_(fields), channels_(channels), methods_(methods) {}

    template <class F>
    FieldBuilder& Field(const char* name, F T::*member) {
        fields_.push_back({name, [member](Owner& o, const Json& j, LoadContext& ctx) {
                               FieldCodec<F>::Read(j, static_cast<T&>(o).*member, ctx);
                           }});
        return *this;
    }
    /// A field read by a custom function, for values that need more than a codec.
    FieldBuilder& Custom(const char* name, std::function<void(T&, const Json&, LoadContext&)> fn) {
        fields_.push_back({name, [fn](Owner& o, const Json& j, LoadContext& ctx) { fn(static_cast<T&>(o), j, ctx); }});
        return *this;
    }
    /// A field that animation curves may also drive: floats, Vec2/Vec3 (".x", ".y", ".z"), bools, ints.
    template <class F>
    FieldBuilder& Animated(const char* name, F T::*member) {
        Field(name, member);
        if (!channels_) return *this;
        if constexpr (std::is_same_v<F, bool>) {
            channels_->push_back({name, [member](Owner& o, float v) { static_cast<T&>(o).*member = v > 0.5f; },
                                  [member](const Owner& o) { return static_cast<const T&>(o).*member ? 1.f : 0.f; }});
        } else if constexpr (std::is_integral_v<F>) {
            channels_->push_back(
                {name, [member](Owner& o, float v) { static_cast<T&>(o).*member = static_cast<F>(std::lround(v)); },
                 [member](const Owner& o) { return static_cast<float>(static_cast<const T&>(o).*member); }});
        } else {
            using Tr = detail::ChannelTraits<F>;
            for (int i = 0; i < Tr::count; ++i)
                channels_->push_back({std::string(name) + Tr::Suffix(i),
                                      [member, i](Owner& o, float v) { Tr::At(static_cast<T&>(o).*member, i) = v; },
                                      [member, i](const Owner& o) {
                                          return Tr::At(const_cast<F&>(static_cast<const T&>(o).*member), i);
                                      }});
        }
        return *this;
    }
    /// An animated field that only changes how the component looks, never what the game steps on
    /// (see `BasicChannel::look`).
    template <class F>
    FieldBuilder& AnimatedLook(const char* name, F T::*member) {
        const size_t before = channels_ ? channels_->size() : 0;
        Animated(name, member);
        if (channels_)
            for (size_t i = before; i < channels_->size(); ++i) (*channels_)[i].look = true;
        return *this;
    }
    /// A channel with its own setter, for values behind an operation (a collider's size, say).
    FieldBuilder& Channel(const char* name, std::function<void(T&, float)> set, std::function<float(const T&)> get) {
        if (channels_)
            channels_->push_back({name, [set](Owner& o, float v) { set(static_cast<T&>(o), v); },
                                  [get](const Owner& o) { return get(static_cast<const T&>(o)); }});
        return *this;
    }

    /// An operation that data files may call by name, e.g. a button's "onClick" entry.
    FieldBuilder& Method(const char* name, void (T::*method)()) {
        if (methods_) methods_->push_back({name, [method](Owner& o) { (static_cast<T&>(o).*method)(); }});
        return *this;
    }

  private:
    std::vector<BasicFieldInfo<Owner>>& fields_;
    std::vector<BasicChannel<Owner>>* channels_;
    std::vector<BasicMethod<Owner>>* methods_;
};

namespace detail {
template <class T>
ComponentType MakeComponentType(const char* name) {
    ComponentType t;
    t.name = name;
    t.base = &T::Base::StaticType();
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        t.factory = [] {
            auto c = std::unique_ptr<Component>(new T());
            c->SetSteppedHooks(SteppedHooksOf<T>());
            return c;
        };
    FieldBuilder<T, Component> builder(t.fields, &t.channels, &t.methods);
    T::DescribeFields(builder);
    return t;
}
}  // namespace detail

/// Sets the fields named in `values` on component `c`; unknown names and bad values are reported.
void ApplyFields(Component& c, const Json& values, LoadContext& ctx);

}  // namespace tovek
