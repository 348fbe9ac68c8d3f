// Small helpers every part of the game uses.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/scene/object.h"
#include "engine/scene/sequence.h"

namespace tovek {
class Animator;
}

namespace tovek::game {

class MyUtils {
  public:
    /// True (with the warning "{name} IS NULL") when `obj` is absent or destroyed.
    template <class T>
    static bool IsNull(const T* obj, const std::string& name, const Object* context = nullptr) {
        bool missing = obj == nullptr;
        if constexpr (std::is_base_of_v<Trackable, T>) missing = missing || !obj->IsAlive();
        if (missing) Log::Warning(name + " IS NULL", context);
        return missing;
    }

    /// The name hash of `paramName` when the animator has such a parameter; else logs an error and 0.
    static int HashAnimatorParam(const Animator& animator, const std::string& paramName);

    /// Ends at the first physics step at which the clock is strictly past its start + timeToWait:
    /// every wait lasts whole steps, at least one.
    static TimedSequence WaitForSecondsFixed(float timeToWait);

    /// Pairs the i-th key with the i-th value; the values must be at least as many as the keys and the
    /// keys distinct.
    template <class K, class V>
    static std::map<K, V> Array2Dict(const std::vector<K>& keys, const std::vector<V>& values) {
        if (values.size() < keys.size())
            throw std::invalid_argument("Array2Dict: " + std::to_string(keys.size()) + " keys but only " +
                                        std::to_string(values.size()) + " values");
        std::map<K, V> out;
        for (size_t i = 0; i < keys.size(); ++i)
            if (!out.emplace(keys[i], values[i]).second)
                throw std::invalid_argument("Array2Dict: duplicate key at index " + std::to_string(i));
        return out;
    }
    template <class K, class V>
    static std::map<K, V> List2Dict(const std::vector<K>& keys, const std::vector<V>& values) {
        return Array2Dict(keys, values);
    }
};

}  // namespace tovek::game
