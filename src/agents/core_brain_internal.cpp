/*
 * Loads a model's settings from JSON and copies them between back-ends. Loading overlays the
 * current values: a key that is absent keeps what was there, a list that is present replaces the
 * old list, and an unknown key or a wrongly typed name throws. Values are stored as they are read,
 * so keys handled before a throw stay applied.
 */
#include "agents/core_brain_internal.h"
#include "engine/core/quote.h"

#include <nlohmann/json.hpp>

namespace tovek::game {

namespace {
// `key` serves only the error text, so that the message names the setting at fault.
std::string Text(const nlohmann::json& v, const std::string& key) {
    if (!v.is_string()) throw std::runtime_error(QuoteText(key) + " must be a string");
    return v.get<std::string>();
}
}  // namespace

void CoreBrainInternal::ReadSettings(const nlohmann::json& settings) {
    if (!settings.is_object()) throw std::runtime_error("expected an object");
    for (const auto& [key, v] : settings.items()) {
        if (key == "graphScope") {
            graphScope = Text(v, key);
        } else if (key == "graphPlaceholders") {
            if (!v.is_array()) throw std::runtime_error("graphPlaceholders must be an array");
            graphPlaceholders.clear();
            for (const auto& e : v) {
                TensorFlowAgentPlaceholder p;
                // A missing name becomes a JSON null, which `Text` rejects, so each placeholder
                // must have one. The other fields are optional.
                p.name = Text(e.value("name", nlohmann::json()), "name");
                const auto t = e.value("valueType", nlohmann::json(1));
                // The integer test is needed besides the comparison, because JSON numbers compare
                // by value: 1.0 equals 1 but is refused here. An absent `valueType` defaults to 1,
                // FloatingPoint.
                if (!t.is_number_integer() || (t != 0 && t != 1))
                    throw std::runtime_error("valueType must be 0 (Integer) or 1 (FloatingPoint)");
                p.valueType = static_cast<tensorType>(t.get<int>());
                p.minValue = e.value("minValue", 0.f);
                p.maxValue = e.value("maxValue", 0.f);
                graphPlaceholders.push_back(p);
            }
        } else if (key == "ObservationPlaceholderName") {
            if (!v.is_array()) throw std::runtime_error("ObservationPlaceholderName must be an array of strings");
            ObservationPlaceholderName.clear();
            for (const auto& n : v) ObservationPlaceholderName.push_back(Text(n, key));
        } else if (key == "BatchSizePlaceholderName") {
            BatchSizePlaceholderName = Text(v, key);
        } else if (key == "StatePlaceholderName") {
            StatePlaceholderName = Text(v, key);
        } else if (key == "RecurrentInPlaceholderName") {
            RecurrentInPlaceholderName = Text(v, key);
        } else if (key == "RecurrentOutPlaceholderName") {
            RecurrentOutPlaceholderName = Text(v, key);
        } else if (key == "ActionPlaceholderName") {
            ActionPlaceholderName = Text(v, key);
        } else if (key == "DonePlaceholderName") {
            DonePlaceholderName = Text(v, key);
        } else {
            throw std::runtime_error("unknown setting " + QuoteText(key));
        }
    }
}

std::unique_ptr<CoreBrain> CoreBrainInternal::Clone() const {
    // The copy constructor brings along every setting, and also the brain pointer, which must be
    // cleared so that the copy does not stay bound to this one's brain.
    auto c = std::make_unique<CoreBrainInternal>(*this);
    c->brain = nullptr;
    return c;
}

}  // namespace tovek::game
