/*
 * Maps layer names to indices and bit masks through a table kept in the current GameContext, where
 * "Default" is layer 0 even before SetNames is called.
 */
#include "engine/scene/layers.h"

#include "engine/core/game_context.h"

#include <cstdint>

namespace tovek {
namespace {
struct Names {
    std::vector<std::string> names{"Default"};
};
std::vector<std::string>& Table() {
    return GameContext::Current().Get<Names>().names;
}
}  // namespace

void Layers::SetNames(std::vector<std::string> names) {
    // {"Stage"} becomes {"Default", "Stage"}, making Stage layer 1; names beyond kMaxLayers are
    // then dropped.
    if (names.empty() || names.front() != "Default") names.insert(names.begin(), "Default");
    if (names.size() > kMaxLayers) names.resize(kMaxLayers);
    Table() = std::move(names);
}
int Layers::NameToLayer(std::string_view name) {
    const auto& t = Table();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == name) return static_cast<int>(i);
    return -1;
}
std::string Layers::LayerToName(int layer) {
    const auto& t = Table();
    return layer >= 0 && layer < static_cast<int>(t.size()) ? t[layer] : std::string();
}
uint32_t Layers::GetMask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    // Unknown names add no bit; layers 1 and 3 give 2 | 8 = 10.
    for (auto n : names)
        if (int l = NameToLayer(n); l >= 0) mask |= 1u << l;
    return mask;
}
const std::vector<std::string>& Layers::Names() {
    return Table();
}

}  // namespace tovek
