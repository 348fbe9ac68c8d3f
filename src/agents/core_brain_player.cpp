/*
 * Turns the keys held down into one action vector and gives that same vector to every agent of the
 * brain, so they all act in unison. Loading resolves key names and checks types up front, which
 * leaves the decision with nothing to do but poll the bindings in list order. That order matters
 * when several bound keys are held, and it works differently for continuous and discrete actions.
 */
#include "agents/core_brain_player.h"

#include <nlohmann/json.hpp>

#include "agents/agent.h"
#include "agents/brain.h"
#include "engine/io/json_text.h"

namespace tovek::game {

// Matching is exact and case-sensitive. `out` is written only on success, so a caller's initial
// value survives a failed parse.
bool ParseKeyName(const std::string& name, Key& out) {
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
        // Relies on the letters being consecutive in `Key`: "D" is `Key::A` + 3. The digits and
        // function keys below rest on the same assumption.
        out = static_cast<Key>(static_cast<int>(Key::A) + (name[0] - 'A'));
        return true;
    }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        out = static_cast<Key>(static_cast<int>(Key::Num0) + (name[0] - '0'));
        return true;
    }
    // A lone "F" was already taken as a letter above. For "F12", n goes 1, then 12, giving
    // `Key::F1` + 11, while "F0" and "F13" are refused. Returning at the first non-digit is fine
    // because no name in the table below starts with F.
    if (name.size() >= 2 && name[0] == 'F') {
        int n = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return false;
            n = n * 10 + (name[i] - '0');
        }
        if (n < 1 || n > 12) return false;
        out = static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
        return true;
    }
    static const std::pair<const char*, Key> kNamed[] = {
        {"Space", Key::Space},
        {"Enter", Key::Enter},
        {"Escape", Key::Escape},
        {"Tab", Key::Tab},
        {"Backspace", Key::Backspace},
        {"Left", Key::Left},
        {"Right", Key::Right},
        {"Up", Key::Up},
        {"Down", Key::Down},
        {"LeftShift", Key::LeftShift},
        {"RightShift", Key::RightShift},
        {"LeftCtrl", Key::LeftCtrl},
        {"RightCtrl", Key::RightCtrl},
    };
    for (const auto& [n, k] : kNamed)
        if (name == n) {
            out = k;
            return true;
        }
    return false;
}

namespace {

using Json = nlohmann::json;

// Callers pass a JSON null when the entry has no key, so a missing key and a misspelt one give the
// same error.
Key ReadKey(const Json& j) {
    Key k = Key::Unknown;
    if (!j.is_string() || !ParseKeyName(j.get<std::string>(), k))
        throw std::runtime_error("unknown key " + QuoteJson(j) +
                                 " (use a letter, a digit, F1 to F12, Space, Enter, "
                                 "Escape, Tab, Backspace, Left, Right, Up, Down, LeftShift, RightShift, LeftCtrl or "
                                 "RightCtrl)");
    return k;
}

template <class T>
T Number(const Json& entry, const char* key) {
    // This check must come before the lookup, since `operator[]` on a const JSON object requires
    // the key to exist.
    if (!entry.contains(key))
        throw std::runtime_error(std::string("an entry has no \"") + key + "\": " + QuoteJson(entry));
    const Json& v = entry[key];
    // An integer field refuses 2.0 as well as 2.5, whereas a float field takes 2 or 2.5.
    if constexpr (std::is_integral_v<T>) {
        if (!v.is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" must be an integer");
    } else if (!v.is_number()) {
        throw std::runtime_error(std::string("\"") + key + "\" must be a number");
    }
    return v.get<T>();
}

}  // namespace

void CoreBrainPlayer::ReadSettings(const nlohmann::json& settings) {
    if (!settings.is_object()) throw std::runtime_error("expected an object");
    for (const auto& [key, v] : settings.items()) {
        if (key == "continuousPlayerActions") {
            if (!v.is_array()) throw std::runtime_error("continuousPlayerActions must be an array");
            // A list in the settings replaces the earlier bindings and is not appended to them.
            continuousPlayerActions.clear();
            for (const auto& e : v) {
                if (!e.is_object()) throw std::runtime_error("each continuous player action must be an object");
                ContinuousPlayerAction a;
                a.key = ReadKey(e.value("key", Json()));
                a.index = Number<int32_t>(e, "index");
                a.value = Number<float>(e, "value");
                // Only the lower bound can be checked here. The upper one depends on the brain's
                // `actionSize`, so `DecideAction` tests it and skips bindings beyond it.
                if (a.index < 0) throw std::runtime_error("a continuous player action's index must not be negative");
                continuousPlayerActions.push_back(a);
            }
        } else if (key == "discretePlayerActions") {
            if (!v.is_array()) throw std::runtime_error("discretePlayerActions must be an array");
            discretePlayerActions.clear();
            for (const auto& e : v) {
                if (!e.is_object()) throw std::runtime_error("each discrete player action must be an object");
                DiscretePlayerAction a;
                a.key = ReadKey(e.value("key", Json()));
                a.value = Number<int32_t>(e, "value");
                discretePlayerActions.push_back(a);
            }
        } else if (key == "defaultAction") {
            if (!v.is_number_integer()) throw std::runtime_error("defaultAction must be an integer");
            defaultAction = v.get<int32_t>();
        } else {
            throw std::runtime_error("unknown setting " + QuoteText(key));
        }
    }
}

std::unique_ptr<CoreBrain> CoreBrainPlayer::Clone() const {
    auto c = std::make_unique<CoreBrainPlayer>(*this);
    // The bindings are kept but the brain is not, so the copy decides nothing until `SetBrain` is
    // called.
    c->brain = nullptr;
    return c;
}

void CoreBrainPlayer::DecideAction() {
    if (!brain) return;
    const BrainParameters& p = brain->brainParameters;
    std::vector<float>& action = action_;
    if (p.actionSpaceType == StateType::continuous) {
        // Every number starts at 0 on each decision, so releasing a key clears its effect. Held
        // keys that share an index do not add up, the later binding wins: with W giving 1 and then
        // S giving -1 at index 0, holding both yields -1.
        action.assign(static_cast<size_t>(p.actionSize), 0.f);
        for (const auto& a : continuousPlayerActions)
            if (Input::GetKey(a.key) && a.index < p.actionSize) action[static_cast<size_t>(a.index)] = a.value;
    } else {
        // The default stands when no bound key is held. Here the first held binding wins: with
        // Left as 1 listed before Right as 2, holding both yields 1.
        action.assign(1, static_cast<float>(defaultAction));
        for (const auto& a : discretePlayerActions)
            if (Input::GetKey(a.key)) {
                action[0] = static_cast<float>(a.value);
                break;
            }
    }
    for (const auto& [id, agent] : brain->agents) agent->UpdateAction(action);
}

}  // namespace tovek::game
