// Tree variables: typed values that the tasks of a tree share, or that many trees share through the
// world's global variables. Types are checked when a tree loads; reading and writing a variable while
// the tree runs is a plain member access, with no lookup and no allocation.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/math.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"
#include "engine/scene/ref.h"

namespace tovek::bt {

enum class VarType { Bool, Int, Float, Vec2, Object };

/// "bool", "int", "float", "vec2", "object"; false for anything else.
bool ParseVarType(std::string_view name, VarType& out);
const char* VarTypeName(VarType type);

template <class T>
struct VarTypeOf;
template <>
struct VarTypeOf<bool> {
    static constexpr VarType value = VarType::Bool;
};
template <>
struct VarTypeOf<int32_t> {
    static constexpr VarType value = VarType::Int;
};
template <>
struct VarTypeOf<float> {
    static constexpr VarType value = VarType::Float;
};
template <>
struct VarTypeOf<Vec2> {
    static constexpr VarType value = VarType::Vec2;
};
template <>
struct VarTypeOf<Object*> {
    static constexpr VarType value = VarType::Object;
};

/// The storage of one variable. An object variable counts as set while it holds a live object; the
/// others once they have been given a value.
struct VarSlot {
    VarType type = VarType::Float;
    bool hasValue = false;
    bool b = false;
    int32_t i = 0;
    float f = 0.f;
    Vec2 v{};
    Ref<Object> o;

    bool IsSet() const { return type == VarType::Object ? o.Get() != nullptr : hasValue; }
    void Clear() {
        hasValue = false;
        b = false, i = 0, f = 0.f, v = {};
        o = nullptr;
    }
    /// Copies the value of a slot of the same type.
    void Assign(const VarSlot& from) {
        hasValue = from.hasValue;
        b = from.b, i = from.i, f = from.f, v = from.v;
        o = from.o.Get();
    }
    template <class T>
    T Get() const {
        if constexpr (std::is_same_v<T, bool>)
            return b;
        else if constexpr (std::is_same_v<T, int32_t>)
            return i;
        else if constexpr (std::is_same_v<T, float>)
            return f;
        else if constexpr (std::is_same_v<T, Vec2>)
            return v;
        else
            return o.Get();
    }
    template <class T>
    void Set(T value) {
        hasValue = true;
        if constexpr (std::is_same_v<T, bool>)
            b = value;
        else if constexpr (std::is_same_v<T, int32_t>)
            i = value;
        else if constexpr (std::is_same_v<T, float>)
            f = value;
        else if constexpr (std::is_same_v<T, Vec2>)
            v = value;
        else
            o = value;
    }
};

/// Reads a constant of `type` from JSON into `slot` (null leaves it unset; objects take only null); throws with a
/// message on a value of another type. No silent conversion: 1 is not a bool, 0.5 is not an int.
void ReadVarValue(const Json& j, VarType type, VarSlot& slot);
/// The value as JSON, for traces and messages (objects by name, unset as null).
Json VarValueToJson(const VarSlot& slot);

/// A task setting that is either a constant from the tree asset or bound to a tree variable by name
/// (`{"var": "targetGo"}`). Tasks read it with Get() and write a bound one with Set().
template <class T>
class Var {
  public:
    Var() { local_.type = VarTypeOf<T>::value; }
    /// A default that stands until the asset gives a constant or binds a variable.
    explicit Var(T initial) : Var() { local_.Set(initial); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;

    T Get() const { return slot_->template Get<T>(); }
    void Set(T value) { slot_->Set(value); }
    /// Bound to a variable, or given a constant in the asset.
    bool IsSet() const { return slot_->IsSet(); }
    /// The asset named this setting at all (a constant or a variable).
    bool given() const { return given_; }
    bool bound() const { return slot_ != &local_; }

    void SetConstant(const Json& j) {
        ReadVarValue(j, local_.type, local_);
        slot_ = &local_;
        given_ = true;
    }
    void Bind(VarSlot* slot) {
        slot_ = slot;
        given_ = true;
    }

  private:
    VarSlot local_;
    VarSlot* slot_ = &local_;
    bool given_ = false;
};

/// Finds the tree variable a setting binds to while a tree loads; the loader installs one.
class VarResolver {
  public:
    virtual ~VarResolver() = default;
    /// The slot of tree variable `name`; throws with a message when there is none or its type differs.
    virtual VarSlot* Resolve(const std::string& name, VarType expected) = 0;
    /// The slot of tree variable `name` whatever its type; throws when there is none.
    virtual VarSlot* ResolveAny(const std::string& name) = 0;
    static thread_local VarResolver* current;  ///< per thread: set while one tree loads
};

/// The world's global tree variables. Each is declared once with its type (from trees/globals.json
/// or by code); trees bind to them by name when they load, and publishers set them by name.
class GlobalVariables {
  public:
    /// Declares a global, or returns the existing one; false (and no change) when it exists with
    /// another type.
    VarSlot* Declare(const std::string& name, VarType type);
    VarSlot* Find(std::string_view name);
    const VarSlot* Find(std::string_view name) const;

    /// Sets a declared global. An unknown name is a warning and a value of the wrong type an error;
    /// either way the value is ignored.
    template <class T>
    bool Set(std::string_view name, T value) {
        VarSlot* slot = CheckedSlot(name, VarTypeOf<T>::value);
        if (!slot) return false;
        slot->Set(value);
        return true;
    }
    bool Set(std::string_view name, int value) { return Set<int32_t>(name, static_cast<int32_t>(value)); }
    bool Set(std::string_view name, double value) = delete;  // a float global takes a float
    bool Set(std::string_view name, const char* value) = delete;

    /// Reads declarations {"name": "type", ...} from a JSON object; errors name `where`.
    bool LoadDeclarations(const Json& declarations, const std::string& where, std::string& error);
    /// Names in declaration order.
    const std::deque<std::string>& names() const { return order_; }
    size_t size() const { return order_.size(); }

  private:
    VarSlot* CheckedSlot(std::string_view name, VarType type);
    std::deque<VarSlot> slots_;  // stable addresses: trees keep pointers into it
    std::deque<std::string> order_;
    std::map<std::string, VarSlot*, std::less<>> byName_;
};

}  // namespace tovek::bt

namespace tovek {
/// A task setting: a constant, or {"var": "name"} for a variable of the tree.
template <class T>
struct FieldCodec<bt::Var<T>> {
    static void Read(const Json& j, bt::Var<T>& v, LoadContext&) {
        if (j.is_object()) {
            auto name = j.find("var");
            if (j.size() != 1 || name == j.end() || !name->is_string())
                throw std::runtime_error("expected a constant or {\"var\": \"name\"}");
            if (!bt::VarResolver::current) throw std::runtime_error("tree variables exist only in trees");
            v.Bind(bt::VarResolver::current->Resolve(name->get<std::string>(), bt::VarTypeOf<T>::value));
            return;
        }
        v.SetConstant(j);
    }
};
}  // namespace tovek
