// Named layers of objects (a project setting). Physics filters by them; touch routing and the
// renderer read them too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tovek {

class Layers {
  public:
    static constexpr int kMaxLayers = 32;
    /// Replaces the names; index i is layer i. "Default" is always layer 0.
    static void SetNames(std::vector<std::string> names);
    /// The layer's index, or -1 for an unknown name.
    static int NameToLayer(std::string_view name);
    static std::string LayerToName(int layer);
    /// A mask of the named layers; unknown names are skipped.
    static uint32_t GetMask(std::initializer_list<std::string_view> names);
    static const std::vector<std::string>& Names();
};

}  // namespace tovek
