// Project-wide settings read from assets/settings/project.json: the physics step, gravity, the
// named layers, which layer pairs never collide, and the order of the step hooks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/math.h"

namespace tovek {

class World;

struct ProjectSettings {
    float fixedDeltaTime = 0.02f;
    Vec2 gravity{0.f, -9.81f};
    std::vector<std::string> layers{"Default"};
    /// Layer pairs that never collide; every other pair does (the collision matrix).
    std::vector<std::pair<std::string, std::string>> ignoredCollisions;
    /// Component type name -> order of its step hooks; lower runs first, unnamed types at 0.
    std::unordered_map<std::string, int> executionOrder;
    /// Layers whose colliders the debug view fills, not just outlines ("debugHighlightLayers").
    uint32_t debugHighlightMask = 0;

    static ProjectSettings& Get();
    /// Reads the file into Get() and publishes the layer names; false with a message on bad data.
    static bool Load(const std::string& assetName, std::string& error);
    /// Counts successful loads, so that what is derived from the settings (the collision matrix)
    /// is rebuilt only when they change.
    static uint64_t LoadCount();
    /// Sets the world's clock step and execution order from Get().
    static void ApplyTo(World& world);
};

}  // namespace tovek
