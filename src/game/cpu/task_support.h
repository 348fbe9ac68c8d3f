// What the CPU's condition tasks share: the comparison operations of the tree assets and reading a
// target position from either of two tree variables.
#pragma once

#include <string>

#include "engine/bt/variables.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/scene/object.h"

namespace tovek::game {

/// The comparison a task asset names; the same members for every comparing task.
enum class Operation : int {
    LessThan = 0,
    LessThanOrEqualTo = 1,
    EqualTo = 2,
    NotEqualTo = 3,
    GreaterThanOrEqualTo = 4,
    GreaterThan = 5
};

/// Reads an enumeration of a task asset by member name ("LessThan") or by number (0).
template <class E, int N>
void ReadNamedEnum(const Json& j, E& out, const char* const (&names)[N]) {
    if (j.is_number_integer()) {
        out = static_cast<E>(j.get<int>());  // out-of-range numbers stay so, and make the task fail
        return;
    }
    if (j.is_string())
        for (int i = 0; i < N; ++i)
            if (j.get<std::string>() == names[i]) {
                out = static_cast<E>(i);
                return;
            }
    std::string expected;
    for (int i = 0; i < N; ++i) expected += (i ? ", " : "") + std::string(names[i]);
    throw std::runtime_error("expected one of " + expected + " (or its number)");
}

inline constexpr const char* kOperationNames[] = {"LessThan",   "LessThanOrEqualTo",    "EqualTo",
                                                  "NotEqualTo", "GreaterThanOrEqualTo", "GreaterThan"};

/// a OP b, exact for floats; false for an operation outside 0..5.
inline bool Compare(Operation op, float a, float b) {
    switch (op) {
        case Operation::LessThan:
            return a < b;
        case Operation::LessThanOrEqualTo:
            return a <= b;
        case Operation::EqualTo:
            return a == b;
        case Operation::NotEqualTo:
            return a != b;
        case Operation::GreaterThanOrEqualTo:
            return a >= b;
        case Operation::GreaterThan:
            return a > b;
    }
    return false;
}
inline bool IsValid(Operation op) {
    return static_cast<int>(op) >= 0 && static_cast<int>(op) <= 5;
}

/// Updates `position` from the target the asset set: a transform or an object, not both. With both
/// set the complaint is logged at `level` and the last position kept; with neither it is kept too.
inline void ReadTargetPosition(const bt::Var<Object*>& targetTransform, const bt::Var<Object*>& targetGo,
                               Vec3& position, const char* complaint, LogLevel level, const Object* context) {
    Object* transform = targetTransform.Get();
    Object* go = targetGo.Get();
    if (transform && go) {
        Log::Write(level, complaint, context);
        return;
    }
    if (transform)
        position = transform->position();
    else if (go)
        position = go->position();
}

/// The direction the object faces in the stage plane: its transform's right, mirrored by the yaw.
inline Vec2 FacingRight(const Object& o) {
    const Vec2 right = o.LocalToWorld().ApplyVector({1.f, 0.f});
    return right.Normalized();
}

}  // namespace tovek::game

namespace tovek {
template <>
struct FieldCodec<game::Operation> {
    static void Read(const Json& j, game::Operation& v, LoadContext&) {
        game::ReadNamedEnum(j, v, game::kOperationNames);
    }
};
}  // namespace tovek
