/*
 * Names the variable types, converts values between JSON and slots, and keeps the global variables
 * by name. LoadDeclarations turns each type name into a slot through ParseVarType and Declare, and
 * CheckedSlot later hands a slot out only when the type agrees. Failures surface differently:
 * ReadVarValue throws, LoadDeclarations fills its error text, and CheckedSlot logs and returns
 * null.
 */
#include "engine/bt/variables.h"

#include <cmath>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/quote.h"

namespace tovek::bt {

// Each thread has its own pointer, null at first, so a resolver set on one thread is not seen by
// another.
thread_local VarResolver* VarResolver::current = nullptr;

namespace {
// Indexed by the numeric value of VarType in both directions, so the order must match the enum,
// and the bound of 5 in ParseVarType must match the number of names.
constexpr const char* kTypeNames[] = {"bool", "int", "float", "vec2", "object"};
}

bool ParseVarType(std::string_view name, VarType& out) {
    for (int i = 0; i < 5; ++i)
        if (name == kTypeNames[i]) {
            out = static_cast<VarType>(i);
            return true;
        }
    return false;
}

const char* VarTypeName(VarType type) {
    return kTypeNames[static_cast<int>(type)];
}

// The type is stored before the value is checked, so a slot keeps the new type even when this
// throws. Null clears a slot of any type.
void ReadVarValue(const Json& j, VarType type, VarSlot& slot) {
    slot.type = type;
    if (j.is_null()) {
        slot.Clear();
        return;
    }
    switch (type) {
        case VarType::Bool:
            if (!j.is_boolean()) throw std::runtime_error("expected true or false for a bool");
            slot.Set(j.get<bool>());
            return;
        case VarType::Int:
            if (!j.is_number_integer()) throw std::runtime_error("expected an integer for an int");
            // Compared as 64 bits because reading an int32_t directly would narrow without an
            // error: 2147483648 is rejected here.
            if (j.get<int64_t>() < INT32_MIN || j.get<int64_t>() > INT32_MAX)
                throw std::runtime_error("integer out of range for an int");
            slot.Set(j.get<int32_t>());
            return;
        case VarType::Float: {
            if (!j.is_number()) throw std::runtime_error("expected a number for a float");
            const float f = j.get<float>();
            // A number that is finite as a double, such as 1e39, can become infinity as a float.
            if (!std::isfinite(f)) throw std::runtime_error("expected a finite number for a float");
            slot.Set(f);
            return;
        }
        case VarType::Vec2: {
            Vec2 v;
            detail::ReadFloats(j, &v.x, 2, 2, "[x, y] for a vec2");
            if (!std::isfinite(v.x) || !std::isfinite(v.y)) throw std::runtime_error("expected finite numbers");
            slot.Set(v);
            return;
        }
        case VarType::Object:
            throw std::runtime_error("an object variable takes no constant but null");
    }
}

// An unset slot becomes null, which ReadVarValue turns back into an unset slot. An object is
// written as its name, which ReadVarValue does not accept.
Json VarValueToJson(const VarSlot& slot) {
    if (!slot.IsSet()) return nullptr;
    switch (slot.type) {
        case VarType::Bool:
            return slot.b;
        case VarType::Int:
            return slot.i;
        case VarType::Float:
            return slot.f;
        case VarType::Vec2:
            return Json::array({slot.v.x, slot.v.y});
        case VarType::Object:
            return slot.o->name();
    }
    return nullptr;
}

VarSlot* GlobalVariables::Declare(const std::string& name, VarType type) {
    // Declaring a name again with the same type returns the existing slot, value untouched; a
    // different type gives null.
    if (VarSlot* existing = Find(name)) return existing->type == type ? existing : nullptr;
    VarSlot& slot = slots_.emplace_back();
    slot.type = type;
    order_.push_back(name);
    // The map points into slots_, so slots must stay at their addresses as more are added.
    byName_.emplace(name, &slot);
    return &slot;
}

VarSlot* GlobalVariables::Find(std::string_view name) {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const VarSlot* GlobalVariables::Find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

VarSlot* GlobalVariables::CheckedSlot(std::string_view name, VarType type) {
    VarSlot* slot = Find(name);
    if (!slot) {
        Log::Warning("global tree variable " + QuoteText(std::string(name)) + " is not declared; value ignored");
        return nullptr;
    }
    if (slot->type != type) {
        Log::Error("global tree variable " + QuoteText(std::string(name)) + " is " + VarTypeName(slot->type) +
                   ", not " + VarTypeName(type) + "; value ignored");
        return nullptr;
    }
    return slot;
}

// Stops at the first bad entry, and the entries declared before it stay declared. Several calls
// may repeat a name as long as its type agrees.
bool GlobalVariables::LoadDeclarations(const Json& declarations, const std::string& where, std::string& error) {
    if (!declarations.is_object()) {
        error = where + ": expected an object of name: type";
        return false;
    }
    for (auto it = declarations.begin(); it != declarations.end(); ++it) {
        VarType type;
        if (!it.value().is_string() || !ParseVarType(it.value().get<std::string>(), type)) {
            error = where + "." + it.key() + ": expected one of bool, int, float, vec2, object";
            return false;
        }
        if (!Declare(it.key(), type)) {
            error = where + "." + it.key() + ": already declared with another type";
            return false;
        }
    }
    return true;
}

}  // namespace tovek::bt
