// The one name hash of the platform: animator parameters, state names, full paths and tags.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovek {

/// 32-bit FNV-1a of the name's bytes, read as a signed integer. Equal names hash equal in every run.
constexpr int32_t NameHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return static_cast<int32_t>(h);
}

}  // namespace tovek
