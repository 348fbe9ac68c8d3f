/*
 * Reads the project settings from JSON, checks them and publishes them for the current game
 * context. Load fills a local copy and replaces the shared settings only after each check has
 * passed, so a failed load leaves the earlier ones in force. ApplyTo is a separate step that
 * copies the clock step and the execution order into a world, so a world needs it again after a
 * reload.
 */
#include "engine/scene/project_settings.h"

#include "engine/core/game_context.h"
#include "engine/core/quote.h"
#include "engine/io/assets.h"
#include "engine/scene/component.h"
#include "engine/scene/layers.h"
#include "engine/scene/world.h"

namespace tovek {

namespace {
struct Loaded {
    ProjectSettings settings;
    uint64_t count = 0;
};
}  // namespace

ProjectSettings& ProjectSettings::Get() {
    return GameContext::Current().Get<Loaded>().settings;
}

uint64_t ProjectSettings::LoadCount() {
    return GameContext::Current().Get<Loaded>().count;
}

bool ProjectSettings::Load(const std::string& assetName, std::string& error) {
    const Json* j = Assets::LoadJson(assetName, error);
    if (!j) return false;
    // Starts from the defaults, so a key missing from the file gets its default and not the value
    // of an earlier load.
    ProjectSettings s;
    // Holds the key being read, so the catch below can name it, as in "gravity: expected [x, y]".
    std::string field;
    try {
        field = "fixedDeltaTime";
        if (j->contains(field)) s.fixedDeltaTime = j->at(field).get<float>();
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // steps.
        if (!(s.fixedDeltaTime > 0.f)) throw std::runtime_error("must be above 0");
        field = "gravity";
        if (j->contains(field)) {
            const Json& g = j->at(field);
            if (!g.is_array() || g.size() != 2) throw std::runtime_error("expected [x, y]");
            s.gravity = {g[0].get<float>(), g[1].get<float>()};
        }
        field = "layers";
        if (j->contains(field)) s.layers = j->at(field).get<std::vector<std::string>>();
        // Layer masks have 32 bits; this limit also keeps the shift for debugHighlightMask below
        // in range.
        if (s.layers.size() > 32) throw std::runtime_error("at most 32 layers");
        field = "ignoredCollisions";
        if (j->contains(field))
            for (const Json& pair : j->at(field)) {
                auto names = pair.get<std::vector<std::string>>();
                if (names.size() != 2) throw std::runtime_error("each entry is a pair of layer names");
                for (auto& n : names) {
                    bool known = false;
                    for (auto& l : s.layers) known |= l == n;
                    // "Default" is accepted even when the list leaves it out, since it exists as
                    // layer 0 in any case.
                    if (!known && n != "Default") throw std::runtime_error("unknown layer " + QuoteText(n));
                }
                s.ignoredCollisions.emplace_back(names[0], names[1]);
            }
        field = "debugHighlightLayers";
        if (j->contains(field))
            for (const auto& name : j->at(field).get<std::vector<std::string>>()) {
                int index = -1;
                for (size_t i = 0; i < s.layers.size(); ++i)
                    if (s.layers[i] == name) index = static_cast<int>(i);
                if (index < 0) throw std::runtime_error("unknown layer " + QuoteText(name));
                s.debugHighlightMask |= 1u << index;
            }
        field = "executionOrder";
        // Component types must be registered before the settings load, or their names are refused
        // here.
        if (j->contains(field)) s.executionOrder = j->at(field).get<std::unordered_map<std::string, int>>();
        // A key that names no component type would order nothing, silently.
        for (const auto& [type, order] : s.executionOrder)
            if (!ComponentRegistry::Find(type))
                throw std::runtime_error(QuoteText(type) + " names no registered component type");
    } catch (const std::exception& e) {
        error = assetName + ": " + field + ": " + e.what();
        return false;
    }
    Get() = std::move(s);
    Layers::SetNames(Get().layers);
    // Read back because SetNames may differ from the list it was given, for instance over
    // "Default".
    Get().layers = Layers::Names();
    // Counted last and only on success, so a changed count means the new settings are in place.
    ++GameContext::Current().Get<Loaded>().count;
    return true;
}

void ProjectSettings::ApplyTo(World& world) {
    world.clock().fixedDeltaTime = Get().fixedDeltaTime;
    world.SetExecutionOrder(Get().executionOrder);
}

}  // namespace tovek
