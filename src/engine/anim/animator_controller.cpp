/*
 * Turns the JSON of an animator controller into parameters, clips, channels and layers of states
 * that refer to one another by index, and holds the maths that samples curves and weighs blend
 * trees. Load looks in a process-wide cache and, on a miss, hands the document to Parse, which
 * runs a Parser over it. The Parser reads parameters, then clips, then layers, since later parts
 * look up names from earlier ones; within a layer it lists states, settles defaults, then attaches
 * transitions. Problems are collected as messages, and a file with even one yields no controller.
 */
#include "engine/anim/animator_controller.h"

#include <mutex>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>

#include "engine/anim/state_hook.h"
#include "engine/core/hash.h"
#include "engine/core/quote.h"
#include "engine/io/assets.h"
#include "engine/scene/component.h"

namespace tovek {

// ---- Curves and blend weights --------------------------------------------------------------------

float AnimCurve::Sample(float time) const {
    // A curve without keys reads as 0, and times outside the keys hold the first or last value.
    // The two end tests also protect the search below: a number that passes both lies strictly
    // between the first and last key, so the key found has a neighbour before it and is not the
    // end iterator.
    if (keys.empty()) return 0.f;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // First key strictly after `time`; the one before it is at or before `time`.
    auto next = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const AnimKey& k) { return t < k.time; });
    const AnimKey& b = *next;
    const AnimKey& a = *(next - 1);
    // A step curve holds the earlier key until the next key's time is reached. Where two keys
    // share a time, the search has already moved past both, so the later one is a: with keys (0,
    // 0), (1, 10), (1, 20), (2, 20), a time just under 1 gives almost 10 and exactly 1 gives 20.
    if (interp == AnimInterp::Step || b.time <= a.time) return a.value;
    float u = (time - a.time) / (b.time - a.time);
    // Between keys (1, 10) and (3, 20), time 1.5 gives u = 0.25 and a value of 12.5.
    return a.value + (b.value - a.value) * u;
}

// Writes one weight per child, so weights must have room for children.size() floats; with no
// children it writes nothing. Each child's raw weight falls with the progress of p towards its
// siblings, and the raw weights are then scaled to add up to 1. For children at (0, 0), (1, 0) and
// (0, 1) and p = (0.5, 0.5), each raw weight is 0.5, the sum is 1.5 and each child ends with a
// third.
void BlendWeights2D(const std::vector<AnimBlendChild>& children, Vec2 p, float* weights) {
    const size_t n = children.size();
    if (n == 0) return;
    if (n == 1) {
        weights[0] = 1.f;
        return;
    }
    float sum = 0.f;
    for (size_t i = 0; i < n; ++i) {
        Vec2 pi = children[i].position;
        float h = std::numeric_limits<float>::max();
        for (size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            Vec2 d{children[j].position.x - pi.x, children[j].position.y - pi.y};
            float dd = d.x * d.x + d.y * d.y;
            // Projects p onto the line from child i to sibling j: t is 1 at child i, 0 at the
            // sibling and negative beyond it. Motion refuses two children at one position, which
            // would make dd 0 here.
            float t = 1.f - ((p.x - pi.x) * d.x + (p.y - pi.y) * d.y) / dd;
            // The sibling that p has moved furthest towards decides, so a child has no influence
            // once p is level with or past any one of its siblings.
            h = std::min(h, t);
        }
        weights[i] = std::max(h, 0.f);
        sum += weights[i];
    }
    if (sum > 0.f) {
        // The raw weights need not add up to 1, as the three-child case shows, so they are scaled
        // by their sum.
        for (size_t i = 0; i < n; ++i) weights[i] /= sum;
        return;
    }
    // Unreachable for distinct positions, but never leave the pose without a source.
    size_t nearest = 0;
    // Picks one child by squared distance, which orders the children as the true distance would;
    // on a tie the earlier child stays, because the test is a strict less-than.
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i < n; ++i) {
        float dx = p.x - children[i].position.x, dy = p.y - children[i].position.y;
        float d = dx * dx + dy * dy;
        if (d < best) best = d, nearest = i;
        weights[i] = 0.f;
    }
    weights[nearest] = 1.f;
}

// Weighs at most two neighbouring children and sets the others to 0; weights needs children.size()
// floats. The thresholds must strictly increase, which Motion enforces: the first and last are
// taken as the ends of the range, and values outside it go wholly to the end child.
void BlendWeights1D(const std::vector<AnimBlendChild>& children, float x, float* weights) {
    const size_t n = children.size();
    if (n == 0) return;
    for (size_t i = 0; i < n; ++i) weights[i] = 0.f;
    if (x <= children.front().threshold) {
        weights[0] = 1.f;
        return;
    }
    if (x >= children.back().threshold) {
        weights[n - 1] = 1.f;
        return;
    }
    // With thresholds 0, 2 and 6, x = 3 falls between the last two: u = (3 - 2) / (6 - 2) = 0.25,
    // so the weights are 0, 0.75 and 0.25. The increasing thresholds keep b - a above 0.
    for (size_t i = 0; i + 1 < n; ++i) {
        float a = children[i].threshold, b = children[i + 1].threshold;
        if (x >= a && x <= b) {
            float u = (x - a) / (b - a);
            weights[i] = 1.f - u;
            weights[i + 1] = u;
            return;
        }
    }
}

// ---- Lookups -------------------------------------------------------------------------------------

int AnimatorController::FindParam(int hash) const {
    // The first match is the sole match in a parsed controller, because Parameters refuses a
    // second name with the same hash. The result is an index into params, or -1 for an unknown
    // hash.
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].hash == hash) return static_cast<int>(i);
    return -1;
}

// Finds a state by its full path or by its path inside the layer, and gives -1 for a bad layer or
// an unknown path. In layer "Base Layer", both "Base Layer.Air.Fall" and "Air.Fall" find the same
// state, but "Fall" alone does not, nor does the path of a sub-machine.
int AnimatorController::FindState(int layer, std::string_view path) const {
    if (layer < 0 || layer >= static_cast<int>(layers.size())) return -1;
    const AnimLayer& l = layers[static_cast<size_t>(layer)];
    for (size_t i = 0; i < l.states.size(); ++i) {
        // The length test of the relative form comes first and guards the index that follows: for
        // "Base Layer.Idle" and "Idle", 15 = 10 + 1 + 4, so position 10 exists and must hold the
        // dot.
        const std::string& full = l.states[i].fullPath;
        if (full == path) return static_cast<int>(i);
        // Relative to the layer: the full path without "Layer Name.".
        if (full.size() == l.name.size() + 1 + path.size() && full.compare(0, l.name.size(), l.name) == 0 &&
            full[l.name.size()] == '.' && full.compare(l.name.size() + 1, std::string::npos, path) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// ---- Parsing -------------------------------------------------------------------------------------

namespace {

using Json = nlohmann::json;

// Built in place: GCC 12 at -O3 reports a false overlap inside "literal" + temporary string.
std::string Quote(std::string_view s) {
    return QuoteText(s);
}

/// Sub-state machines inside each other in one layer: the shipped fighters use one; deeper files
/// are refused before their paths and defaults are walked.
constexpr int kMaxMachineDepth = 16;

// Reads one document into one controller. It keeps references to the file name, the output and the
// error list, so all three must outlive it. Reading goes on after most errors so that one load can
// report many of them, which means the output may be half filled when any were added.
class Parser {
  public:
    Parser(const std::string& file, AnimatorController& out, std::vector<std::string>& errors)
        : file_(file), c_(out), errors_(errors) {}

    // The order of the three sections is fixed here and does not depend on their order in the
    // file. Parameters and clips may be missing, since a file that names none needs none, but a
    // controller without a layer is refused.
    void Run(const Json& root) {
        c_.file = file_;
        if (!root.is_object()) {
            Fail("", "a controller must be a JSON object");
            return;
        }
        CheckKeys(root, "", {"parameters", "clips", "layers"});
        if (auto it = root.find("parameters"); it != root.end()) Parameters(*it);
        if (auto it = root.find("clips"); it != root.end()) Clips(*it);
        auto layers = root.find("layers");
        if (layers == root.end() || !layers->is_array() || layers->empty()) {
            Fail("layers", "expected a non-empty array of layers");
            return;
        }
        for (size_t i = 0; i < layers->size(); ++i) Layer((*layers)[i], "layers[" + std::to_string(i) + "]");
        // Numbers the states through all layers once every layer is complete. With 3 states in the
        // first layer and 2 in the second, the second layer's states get 3 and 4 and stateCount is
        // 5, so globalIndex can index one array of stateCount entries.
        int global = 0;
        for (AnimLayer& l : c_.layers)
            for (AnimState& s : l.states) s.globalIndex = global++;
        c_.stateCount = global;
    }

  private:
    // The layer itself or a sub-state machine in it, needed only while the layer is read. The json
    // pointer refers into the document being parsed, which must stay alive and unchanged until Run
    // returns.
    struct Machine {
        std::string fullPath;
        int parent = -1;
        int firstState = 0, endState = 0;  ///< its states, sub-machines included, are contiguous
        const Json* json = nullptr;
        std::string where;
        // An index into the layer's states, not into the machine's own range; -1 until Defaults
        // finds it, and still -1 if it cannot.
        int defaultState = -1;
    };
    /// A name a transition may use: a state (index >= 0) or a machine (-1 - machine index).
    struct Target {
        // A Target from Resolve has at most one of the two set: siblings cannot share a name, so a
        // full path means one thing, and a short name that fits both a state and a machine is
        // refused as ambiguous.
        int state = -1;
        int machine = -1;
        bool ok() const { return state >= 0 || machine >= 0; }
    };

    // Only records the message and does not stop the parse, so the caller must return, skip the
    // entry or clear its own ok flag. Parse judges success by whether the list grew, so one call
    // here is enough to refuse the whole file.
    void Fail(const std::string& where, const std::string& message) {
        errors_.push_back(file_ + ": " + (where.empty() ? std::string() : where + ": ") + message);
    }

    // An unknown key is an error and not ignored, so a misspelt optional key cannot silently leave
    // its default in place.
    void CheckKeys(const Json& obj, const std::string& where, std::initializer_list<const char*> allowed) {
        if (!obj.is_object()) return;
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            bool known = false;
            for (const char* a : allowed)
                if (it.key() == a) known = true;
            if (!known) Fail(where, "unknown key " + Quote(it.key()));
        }
    }

    static std::string Join(const std::string& where, const std::string& key) {
        return where.empty() ? key : where + "." + key;
    }

    // Returns false both for a missing key and for a wrong value, but adds an error only for the
    // wrong value. Callers with an optional number can therefore ignore the result and keep their
    // default, while those that require one add their own message.
    bool ReadNumber(const Json& obj, const char* key, float& out, const std::string& where) {
        auto it = obj.find(key);
        if (it == obj.end()) return false;
        if (!it->is_number()) {
            Fail(Join(where, key), "expected a number");
            return false;
        }
        out = it->get<float>();
        // A value such as 1e39 is finite as JSON's double but too large for a float, so the test
        // is made after the conversion. In this case out has already been overwritten, although
        // the result is false.
        if (!std::isfinite(out)) {
            Fail(Join(where, key), "expected a finite number");
            return false;
        }
        return true;
    }
    // Follows the same contract as ReadNumber, with out untouched whenever the result is false. An
    // empty string counts as read, so callers that need a real name also test for empty.
    bool ReadString(const Json& obj, const char* key, std::string& out, const std::string& where) {
        auto it = obj.find(key);
        if (it == obj.end()) return false;
        if (!it->is_string()) {
            Fail(Join(where, key), "expected a string");
            return false;
        }
        out = it->get<std::string>();
        return true;
    }
    bool ReadBool(const Json& obj, const char* key, bool& out, const std::string& where) {
        auto it = obj.find(key);
        if (it == obj.end()) return false;
        if (!it->is_boolean()) {
            Fail(Join(where, key), "expected true or false");
            return false;
        }
        out = it->get<bool>();
        return true;
    }

    // Compares names and not hashes, so a misspelt name in the file cannot pass for a parameter
    // that happens to share its hash. Parameters are only appended during parsing, so the index
    // returned stays valid.
    int ParamByName(const std::string& name) const {
        for (size_t i = 0; i < c_.params.size(); ++i)
            if (c_.params[i].name == name) return static_cast<int>(i);
        return -1;
    }

    // A parameter's position in c_.params is what conditions, blend trees and speed parameters
    // store. An entry that is skipped here takes no position, and later uses of its name are
    // reported as unknown too.
    void Parameters(const Json& list) {
        if (!list.is_array()) {
            Fail("parameters", "expected an array");
            return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& p = list[i];
            std::string where = "parameters[" + std::to_string(i) + "]";
            if (!p.is_object()) {
                Fail(where, "expected an object");
                continue;
            }
            CheckKeys(p, where, {"name", "type", "default"});
            AnimParam param;
            std::string type;
            if (!ReadString(p, "name", param.name, where) || param.name.empty()) {
                Fail(where, "a parameter needs a \"name\"");
                continue;
            }
            // The name is compared before the hash so that a plain repeat gets its own message.
            // Two different names with one hash are refused as well, because lookups by hash would
            // reach only the first of them.
            if (ParamByName(param.name) >= 0) {
                Fail(where, "duplicate parameter " + Quote(param.name));
                continue;
            }
            param.hash = NameHash(param.name);
            if (c_.FindParam(param.hash) >= 0) {
                Fail(where, "parameter " + Quote(param.name) + " has the same hash as another parameter");
                continue;
            }
            if (!ReadString(p, "type", type, where)) {
                Fail(where, "parameter " + Quote(param.name) + " needs a \"type\": \"bool\", \"int\" or \"float\"");
                continue;
            }
            // A wrong default is reported but the parameter is still added, so the places that use
            // it do not each add an unknown-parameter error.
            auto def = p.find("default");
            if (type == "bool") {
                param.type = AnimParamType::Bool;
                if (def != p.end() && !def->is_boolean())
                    Fail(where + ".default", "expected true or false");
                else if (def != p.end())
                    param.defaultBool = def->get<bool>();
            } else if (type == "int") {
                // An int default must be written as an integer: 2 is accepted and 2.0 is refused.
                // The float case below takes both.
                param.type = AnimParamType::Int;
                if (def != p.end() && !def->is_number_integer())
                    Fail(where + ".default", "expected an integer");
                else if (def != p.end())
                    param.defaultInt = def->get<int>();
            } else if (type == "float") {
                param.type = AnimParamType::Float;
                if (def != p.end() && !def->is_number())
                    Fail(where + ".default", "expected a number");
                else if (def != p.end())
                    param.defaultFloat = def->get<float>();
            } else {
                Fail(where + ".type", "unknown parameter type " + Quote(type) + " (bool, int or float)");
                continue;
            }
            c_.params.push_back(std::move(param));
        }
    }

    // Gives each distinct combination of path, component and channel one index for the whole
    // controller, adding it on first use. Curves in different clips that drive the same target
    // therefore carry the same index.
    int ChannelOf(const std::string& path, const std::string& component, const std::string& channel,
                  const std::string& where) {
        for (size_t i = 0; i < c_.channels.size(); ++i) {
            const AnimChannelKey& k = c_.channels[i];
            if (k.path == path && k.component == component && k.channel == channel) return static_cast<int>(i);
        }
        // The place stored with the channel is that of the first curve that used it; later curves
        // on the same channel leave it alone.
        c_.channels.push_back({path, component, channel, file_ + ": " + where});
        return static_cast<int>(c_.channels.size() - 1);
    }

    void Clips(const Json& clips) {
        if (!clips.is_object()) {
            Fail("clips", "expected an object of clips by name");
            return;
        }
        // The JSON library keeps object members sorted by key, so clip indices follow the order of
        // the names and not the order in the file.
        for (auto it = clips.begin(); it != clips.end(); ++it) {
            std::string where = "clips." + it.key();
            const Json& j = it.value();
            AnimClip clip;
            clip.name = it.key();
            if (!j.is_object()) {
                Fail(where, "expected an object");
                // The broken clip is still added under its name, so states that use it do not
                // report an unknown clip on top of the real error.
                c_.clips.push_back(std::move(clip));
                continue;
            }
            CheckKeys(j, where, {"length", "loop", "curves"});
            if (!ReadNumber(j, "length", clip.length, where) || clip.length <= 0.f) {
                Fail(where + ".length", "a clip needs a length in seconds above 0");
                // A positive length stands in so that the rest of the clip can still be checked;
                // the error above already keeps the controller from being used.
                clip.length = 1.f;
            }
            ReadBool(j, "loop", clip.loop, where);
            if (auto curves = j.find("curves"); curves != j.end()) {
                if (!curves->is_array()) {
                    Fail(where + ".curves", "expected an array");
                } else {
                    for (size_t i = 0; i < curves->size(); ++i)
                        Curve((*curves)[i], where + ".curves[" + std::to_string(i) + "]", clip);
                }
            }
            c_.clips.push_back(std::move(clip));
        }
    }

    // Adds the curve to the clip only after every check has passed. A refused curve leaves nothing
    // behind, neither a partial key list nor an entry in the channel table.
    void Curve(const Json& j, const std::string& where, AnimClip& clip) {
        if (!j.is_object()) {
            Fail(where, "expected an object");
            return;
        }
        CheckKeys(j, where, {"path", "component", "channel", "interp", "keys"});
        std::string path, component, channel, interp = "linear";
        ReadString(j, "path", path, where);
        if (!ReadString(j, "component", component, where) || component.empty()) {
            Fail(where, "a curve needs a \"component\" (a component type, or \"Object\")");
            return;
        }
        if (!ReadString(j, "channel", channel, where) || channel.empty()) {
            Fail(where, "a curve needs a \"channel\"");
            return;
        }
        // "Object" is handled before the registry lookup because it names the object itself and
        // not a component type. Any other name must already be registered, with that channel, when
        // the file is parsed, so registration has to come before loading.
        if (component == "Object") {
            if (channel != "active") {
                Fail(where + ".channel", "an Object curve drives only \"active\", not " + Quote(channel));
                return;
            }
        } else {
            const ComponentType* type = ComponentRegistry::Find(component);
            if (!type) {
                Fail(where + ".component", "unknown component type " + Quote(component));
                return;
            }
            if (!type->FindChannel(channel)) {
                Fail(where + ".channel", component + " has no animated channel " + Quote(channel));
                return;
            }
        }
        AnimCurve curve;
        ReadString(j, "interp", interp, where);
        if (interp == "linear")
            curve.interp = AnimInterp::Linear;
        else if (interp == "step")
            curve.interp = AnimInterp::Step;
        else {
            Fail(where + ".interp", "unknown interpolation " + Quote(interp) + " (step or linear)");
            return;
        }
        auto keys = j.find("keys");
        if (keys == j.end() || !keys->is_array() || keys->empty()) {
            Fail(where + ".keys", "expected a non-empty array of [time, value] keys");
            return;
        }
        for (size_t i = 0; i < keys->size(); ++i) {
            const Json& k = (*keys)[i];
            std::string kw = where + ".keys[" + std::to_string(i) + "]";
            if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_number()) {
                Fail(kw, "expected [time, value]");
                return;
            }
            AnimKey key{k[0].get<float>(), k[1].get<float>()};
            if (!std::isfinite(key.time) || !std::isfinite(key.value)) {
                Fail(kw, "expected finite numbers");
                return;
            }
            // AnimCurve::Sample searches the keys by halves and needs them in order of time. Equal
            // times are allowed and make a jump: keys at 0, 1, 1 pass, while 0, 2, 1 are refused.
            if (!curve.keys.empty() && key.time < curve.keys.back().time) {
                Fail(kw, "key times must not decrease");
                return;
            }
            curve.keys.push_back(key);
        }
        // The channel is looked up last, since ChannelOf may add an entry that could not be taken
        // back if a later check failed.
        curve.channel = ChannelOf(path, component, channel, where);
        clip.curves.push_back(std::move(curve));
    }

    int ClipByName(const std::string& name) const {
        for (size_t i = 0; i < c_.clips.size(); ++i)
            if (c_.clips[i].name == name) return static_cast<int>(i);
        return -1;
    }

    // Reports its own error whenever it returns -1, so callers only have to note the failure. Bool
    // and int parameters are refused, not converted.
    int FloatParam(const Json& name, const std::string& where) {
        if (!name.is_string()) {
            Fail(where, "expected a parameter name");
            return -1;
        }
        int p = ParamByName(name.get<std::string>());
        if (p < 0) {
            Fail(where, "unknown parameter " + Quote(name.get<std::string>()));
            return -1;
        }
        if (c_.params[static_cast<size_t>(p)].type != AnimParamType::Float) {
            Fail(where, "parameter " + Quote(name.get<std::string>()) + " must be a float");
            return -1;
        }
        return p;
    }

    // Reads either a clip name or a blend tree; null leaves the motion as it was passed in. The
    // kind of a tree is set at the very end, so a tree with an error is never marked as a blend.
    void Motion(const Json& j, const std::string& where, AnimMotion& m) {
        if (j.is_null()) return;
        if (j.is_string()) {
            m.kind = AnimMotionKind::Clip;
            m.clip = ClipByName(j.get<std::string>());
            if (m.clip < 0) {
                Fail(where, "unknown clip " + Quote(j.get<std::string>()));
                m.kind = AnimMotionKind::None;
            }
            return;
        }
        if (!j.is_object()) {
            Fail(where, "expected a clip name or a blend tree");
            return;
        }
        CheckKeys(j, where, {"blend1d", "blend2d", "children"});
        bool is2d = j.contains("blend2d");
        // The two flags are equal when both keys are present or both are absent, and either case
        // is an error.
        if (is2d == j.contains("blend1d")) {
            Fail(where, "a blend tree needs exactly one of \"blend1d\" and \"blend2d\"");
            return;
        }
        if (is2d) {
            const Json& ps = j["blend2d"];
            if (!ps.is_array() || ps.size() != 2) {
                Fail(where + ".blend2d", "expected [x parameter, y parameter]");
                return;
            }
            m.paramX = FloatParam(ps[0], where + ".blend2d[0]");
            m.paramY = FloatParam(ps[1], where + ".blend2d[1]");
        } else {
            m.paramX = FloatParam(j["blend1d"], where + ".blend1d");
        }
        auto children = j.find("children");
        if (children == j.end() || !children->is_array() || children->empty()) {
            Fail(where + ".children", "expected a non-empty array of children");
            return;
        }
        // A bad parameter does not end the work here: the children are still read so that their
        // errors appear in the same run, and ok remembers that the tree must be dropped.
        bool ok = m.paramX >= 0 && (!is2d || m.paramY >= 0);
        for (size_t i = 0; i < children->size(); ++i) {
            const Json& cj = (*children)[i];
            std::string cw = where + ".children[" + std::to_string(i) + "]";
            if (!cj.is_object()) {
                Fail(cw, "expected an object");
                ok = false;
                continue;
            }
            // The key that belongs to the other kind of tree counts as unknown, so a "threshold"
            // in a 2D tree is reported instead of being ignored.
            CheckKeys(cj, cw, {"clip", is2d ? "position" : "threshold"});
            AnimBlendChild child;
            std::string clipName;
            if (!ReadString(cj, "clip", clipName, cw) || (child.clip = ClipByName(clipName)) < 0) {
                Fail(cw + ".clip", "unknown clip " + Quote(clipName));
                ok = false;
                continue;
            }
            if (is2d) {
                auto pos = cj.find("position");
                if (pos == cj.end() || !pos->is_array() || pos->size() != 2 || !(*pos)[0].is_number() ||
                    !(*pos)[1].is_number()) {
                    Fail(cw + ".position", "expected [x, y]");
                    ok = false;
                    continue;
                }
                child.position = {(*pos)[0].get<float>(), (*pos)[1].get<float>()};
                // BlendWeights2D divides by the squared distance between children, which would be
                // 0 for a shared position. The comparison is on exact equality, so positions that
                // are merely close are accepted.
                for (const AnimBlendChild& other : m.children)
                    if (other.position.x == child.position.x && other.position.y == child.position.y) {
                        Fail(cw + ".position", "two children of a blend tree share a position");
                        ok = false;
                    }
            } else {
                if (!ReadNumber(cj, "threshold", child.threshold, cw)) {
                    Fail(cw + ".threshold", "expected a number");
                    ok = false;
                    continue;
                }
                // BlendWeights1D divides by the gap between neighbours and treats the first and
                // last child as the ends of the range, so 0, 2, 2 and 0, 3, 1 are both refused.
                // The file must list the children in order, as they are not sorted here.
                if (!m.children.empty() && child.threshold <= m.children.back().threshold) {
                    Fail(cw + ".threshold", "thresholds must increase");
                    ok = false;
                }
            }
            // A child with a clashing position or threshold is still added, so that the children
            // after it are compared with it; the whole list is cleared below if anything failed.
            m.children.push_back(child);
        }
        if (!ok) {
            m.children.clear();
            return;
        }
        m.kind = is2d ? AnimMotionKind::Blend2D : AnimMotionKind::Blend1D;
        // The blend functions write one float per child, so a buffer of this size fits each blend
        // tree in the controller. Trees that failed have returned before this point and do not
        // count.
        c_.maxBlendChildren = std::max(c_.maxBlendChildren, static_cast<int>(m.children.size()));
    }

    // Keeps the hooks of a state in file order. Types are looked up in the registry while parsing,
    // so a hook type must be registered before a controller that uses it is loaded.
    void Hooks(const Json& list, const std::string& where, AnimState& s) {
        if (!list.is_array()) {
            Fail(where, "expected an array of hooks");
            return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& h = list[i];
            std::string hw = where + "[" + std::to_string(i) + "]";
            std::string type;
            if (!h.is_object() || !ReadString(h, "type", type, hw)) {
                Fail(hw, "a hook needs a \"type\"");
                continue;
            }
            const StateHookType* t = StateHookRegistry::Find(type);
            // A type may be registered without a factory; it is then known but cannot be created,
            // and the message tells the two cases apart.
            if (!t || !t->factory) {
                Fail(hw + ".type",
                     t ? "hook type " + Quote(type) + " cannot be made" : "unknown hook type " + Quote(type));
                continue;
            }
            bool ok = true;
            // Checks only that each setting names a field of the hook type, not that its value
            // fits. All the unknown settings are reported before the hook is dropped.
            for (auto it = h.begin(); it != h.end(); ++it)
                if (it.key() != "type" && !t->FindField(it.key())) {
                    Fail(hw + "." + it.key(), "unknown setting of " + type);
                    ok = false;
                }
            if (ok) s.hooks.push_back({t, h, file_ + ": " + hw});
        }
    }

    // Pass one: every state and machine with its full path, in depth-first file order.
    void Entries(const Json& list, const std::string& where, int machine, AnimLayer& layer) {
        if (!list.is_array() || list.empty()) {
            Fail(where, "expected a non-empty array of states");
            return;
        }
        // Holds the names of this list alone, shared by states and sub-machines. The same short
        // name may appear in another machine, where its full path differs.
        std::vector<std::string> names;
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& e = list[i];
            std::string ew = where + "[" + std::to_string(i) + "]";
            std::string name;
            if (!e.is_object() || !ReadString(e, "name", name, ew) || name.empty()) {
                Fail(ew, "a state needs a \"name\"");
                continue;
            }
            // The dot separates the parts of a path, so a state called "Air.Fall" could not be
            // told from a state "Fall" inside a machine "Air".
            if (name.find('.') != std::string::npos) {
                Fail(ew + ".name", "a state name must not contain '.': " + Quote(name));
                continue;
            }
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                Fail(ew + ".name", "duplicate state " + Quote(name));
                continue;
            }
            names.push_back(name);
            std::string full = machines_[static_cast<size_t>(machine)].fullPath + "." + name;
            // The presence of "states" is what makes an entry a sub-machine; keys of a plain
            // state, such as "motion", are then reported as unknown.
            if (e.contains("states")) {
                int depth = 1;
                // Counts the levels from this entry up to the layer, which is machine 0 and ends
                // the walk. An entry directly in the layer has depth 1, so sixteen nested machines
                // pass and the seventeenth is refused before the recursion goes further.
                for (int m = machine; m > 0; m = machines_[static_cast<size_t>(m)].parent) ++depth;
                if (depth > kMaxMachineDepth) {
                    Fail(ew, "sub-state machines nest deeper than the limit of " + std::to_string(kMaxMachineDepth) +
                                 " levels");
                    continue;
                }
                CheckKeys(e, ew, {"name", "states", "default", "transitions"});
                Machine m;
                m.fullPath = full;
                m.parent = machine;
                m.json = &e;
                m.where = ew;
                // The recursion adds all states of the sub-machine before the next sibling is
                // read, which keeps them contiguous. With Idle, then Air holding Jump and Fall,
                // then Land, the states are 0 to 3 and Air covers 1 up to but not including 3.
                m.firstState = static_cast<int>(layer.states.size());
                machines_.push_back(m);
                // The machine is reached by index after the nested call, because that call may
                // grow machines_ and move its elements, which would leave a reference dangling.
                int index = static_cast<int>(machines_.size() - 1);
                Entries(e["states"], ew + ".states", index, layer);
                machines_[static_cast<size_t>(index)].endState = static_cast<int>(layer.states.size());
                continue;
            }
            CheckKeys(e, ew, {"name", "motion", "speed", "speedParam", "tag", "hooks"});
            AnimState s;
            s.fullPath = full;
            s.shortName = name;
            // These use the same NameHash that AnimStateInfo::IsName and IsTag apply to their
            // argument, so a state can be recognised by comparing integers.
            s.fullPathHash = NameHash(s.fullPath);
            s.shortNameHash = NameHash(s.shortName);
            ReadString(e, "tag", s.tag, ew);
            s.tagHash = NameHash(s.tag);
            ReadNumber(e, "speed", s.speed, ew);
            std::string speedParam;
            if (ReadString(e, "speedParam", speedParam, ew))
                s.speedParam = FloatParam(e["speedParam"], ew + ".speedParam");
            if (auto m = e.find("motion"); m != e.end()) Motion(*m, ew + ".motion", s.motion);
            if (auto h = e.find("hooks"); h != e.end()) Hooks(*h, ew + ".hooks", s);
            layer.states.push_back(std::move(s));
        }
    }

    /// Names resolve inside the machine where they are written, then in each machine above it, then as
    /// a full path, then as a short name unique in the layer.
    Target Resolve(const std::string& name, int machine, const AnimLayer& layer, std::string& problem) const {
        // Looks for one exact full path among the layer's states and machines. Machine 0 is
        // included, so the bare name of the layer also resolves and stands for the layer as a
        // whole.
        auto find = [&](const std::string& full) {
            Target t;
            for (size_t i = 0; i < layer.states.size(); ++i)
                if (layer.states[i].fullPath == full) t.state = static_cast<int>(i);
            for (size_t i = 0; i < machines_.size(); ++i)
                if (machines_[i].fullPath == full) t.machine = static_cast<int>(i);
            return t;
        };
        // The innermost match wins: "Fall" written inside Base Layer.Air is tried as "Base
        // Layer.Air.Fall" and then as "Base Layer.Fall". The name may itself be a path, such as
        // "Air.Fall". The layer's parent is -1, which ends the loop.
        for (int m = machine; m >= 0; m = machines_[static_cast<size_t>(m)].parent) {
            Target t = find(machines_[static_cast<size_t>(m)].fullPath + "." + name);
            if (t.ok()) return t;
        }
        Target t = find(name);
        if (t.ok()) return t;
        int matches = 0;
        for (size_t i = 0; i < layer.states.size(); ++i)
            if (layer.states[i].shortName == name) ++matches, t.state = static_cast<int>(i);
        // Machine 0 is left out because the layer's name is a full path and was tried above. A
        // machine matches when its path ends in a dot followed by the name, so "Air" fits "Base
        // Layer.Air" but "ir" does not; the size test keeps the index of that dot in range.
        for (size_t i = 1; i < machines_.size(); ++i) {
            const std::string& p = machines_[i].fullPath;
            if (p.size() > name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0 &&
                p[p.size() - name.size() - 1] == '.')
                ++matches, t.machine = static_cast<int>(i), t.state = -1;
        }
        // One match is taken wherever in the layer it lies. With more than one, file order is not
        // used to choose, and the writer must give a path.
        if (matches == 1) return t;
        problem = matches == 0 ? "unknown state " + Quote(name) : "ambiguous state " + Quote(name) + ": write its path";
        return {};
    }

    /// The state that entering a target means: a state itself, or a machine's default, all the way down.
    int EntryState(const Target& t) const {
        // One step is enough, because Defaults has already followed nested machines down to a
        // state. It must have run before any transition is read; a machine whose default could not
        // be found gives -1.
        return t.state >= 0 ? t.state : machines_[static_cast<size_t>(t.machine)].defaultState;
    }

    // Sets the machine's defaultState from its "default" or, failing that, its first entry. The
    // name is taken relative to this machine only, unlike the wider search in Resolve, and may be
    // a path into a sub-machine. A name that means a sub-machine takes over that machine's own
    // default.
    void Defaults(int machine, const AnimLayer& layer) {
        Machine& m = machines_[static_cast<size_t>(machine)];
        const Json& j = *m.json;
        // Reading a missing key of a constant JSON object is undefined, so this relies on Layer
        // and Entries, which make a machine only when "states" is present.
        const Json& list = j["states"];
        std::string name;
        if (!ReadString(j, "default", name, m.where)) {
            // The first entry, as it is written.
            if (list.is_array() && !list.empty() && list[0].is_object() && list[0].contains("name") &&
                list[0]["name"].is_string())
                name = list[0]["name"].get<std::string>();
        }
        if (name.empty()) return;
        std::string full = m.fullPath + "." + name;
        for (size_t i = 0; i < layer.states.size(); ++i)
            if (layer.states[i].fullPath == full) {
                m.defaultState = static_cast<int>(i);
                return;
            }
        for (size_t i = 0; i < machines_.size(); ++i)
            if (machines_[i].fullPath == full) {
                // Sub-machines come after their parent, so resolve them first.
                if (machines_[i].defaultState < 0) Defaults(static_cast<int>(i), layer);
                m.defaultState = machines_[i].defaultState;
                return;
            }
        Fail(Join(m.where, "default"), "unknown state " + Quote(name));
    }

    // The contents of out mean something only when the result is true; on false an error has been
    // added and the caller drops the transition.
    bool Condition(const Json& j, const std::string& where, AnimCondition& out) {
        if (!j.is_object()) {
            Fail(where, "expected an object");
            return false;
        }
        CheckKeys(j, where, {"param", "op", "value"});
        std::string name, op;
        if (!ReadString(j, "param", name, where)) {
            Fail(where, "a condition needs a \"param\"");
            return false;
        }
        out.param = ParamByName(name);
        if (out.param < 0) {
            Fail(where, "unknown parameter " + Quote(name));
            return false;
        }
        if (!ReadString(j, "op", op, where)) {
            Fail(where, "a condition needs an \"op\"");
            return false;
        }
        const AnimParam& p = c_.params[static_cast<size_t>(out.param)];
        auto value = j.find("value");
        // The type of the parameter decides which operators are allowed and which kind of value is
        // read. Floats have no equality test, and an int must be compared with a JSON integer, so
        // 3 is accepted and 3.0 is refused.
        switch (p.type) {
            case AnimParamType::Bool:
                if (op == "true")
                    out.op = AnimConditionOp::True;
                else if (op == "false")
                    out.op = AnimConditionOp::False;
                else {
                    Fail(where + ".op",
                         "bool parameter " + Quote(name) + " takes \"true\" or \"false\", not " + Quote(op));
                    return false;
                }
                // The operator already says which state of the bool is wanted, so a value would be
                // redundant or would contradict it.
                if (value != j.end()) {
                    Fail(where + ".value", "a bool condition takes no value");
                    return false;
                }
                return true;
            case AnimParamType::Int:
                if (op == "equals")
                    out.op = AnimConditionOp::Equals;
                else if (op == "notEqual")
                    out.op = AnimConditionOp::NotEqual;
                else if (op == "greater")
                    out.op = AnimConditionOp::Greater;
                else if (op == "less")
                    out.op = AnimConditionOp::Less;
                else {
                    Fail(where + ".op", "int parameter " + Quote(name) +
                                            " takes \"equals\", \"notEqual\", \"greater\" or \"less\", not " +
                                            Quote(op));
                    return false;
                }
                if (value == j.end() || !value->is_number_integer()) {
                    Fail(where + ".value", "expected an integer");
                    return false;
                }
                // Int conditions fill intValue and float conditions fill value, so code that tests
                // a condition must choose the field by the parameter's type.
                out.intValue = value->get<int>();
                return true;
            case AnimParamType::Float:
                if (op == "greater")
                    out.op = AnimConditionOp::Greater;
                else if (op == "less")
                    out.op = AnimConditionOp::Less;
                else {
                    Fail(where + ".op",
                         "float parameter " + Quote(name) + " takes \"greater\" or \"less\", not " + Quote(op));
                    return false;
                }
                if (value == j.end() || !value->is_number()) {
                    Fail(where + ".value", "expected a number");
                    return false;
                }
                out.value = value->get<float>();
                return true;
        }
        return false;
    }

    /// Reads one transition; appends it to every state it leaves from (or to the layer's any-state list).
    void Transition(const Json& j, const std::string& where, int machine, bool any, AnimLayer& layer) {
        if (!j.is_object()) {
            Fail(where, "expected an object");
            return;
        }
        // An any-state transition has no "from", since it does not leave from one named place, and
        // it alone may set canTransitionToSelf.
        if (any)
            CheckKeys(j, where, {"to", "conditions", "exitTime", "duration", "offset", "canTransitionToSelf"});
        else
            CheckKeys(j, where, {"from", "to", "conditions", "exitTime", "duration", "offset"});
        AnimTransition t;
        bool ok = true;
        std::string to, from, problem;
        if (!ReadString(j, "to", to, where)) {
            Fail(where, "a transition needs a \"to\"");
            return;
        }
        Target toTarget = Resolve(to, machine, layer, problem);
        if (!toTarget.ok()) {
            Fail(where + ".to", problem);
            ok = false;
        } else {
            // A machine named as the goal is replaced by its entry state here, so a finished
            // transition always leads to a state index of the same layer.
            t.to = EntryState(toTarget);
            if (t.to < 0) ok = false;  // its machine's default was already reported
        }
        Target fromTarget;
        if (!any) {
            if (!ReadString(j, "from", from, where)) {
                Fail(where, "a transition needs a \"from\"");
                ok = false;
            } else {
                // Unlike "to", a machine is kept as a machine here, because leaving from it means
                // leaving from any state inside it, not just from its default.
                fromTarget = Resolve(from, machine, layer, problem);
                if (!fromTarget.ok()) {
                    Fail(where + ".from", problem);
                    ok = false;
                }
            }
        }
        if (auto conds = j.find("conditions"); conds != j.end()) {
            if (!conds->is_array()) {
                Fail(where + ".conditions", "expected an array");
                ok = false;
            } else {
                for (size_t i = 0; i < conds->size(); ++i) {
                    AnimCondition c;
                    if (Condition((*conds)[i], where + ".conditions[" + std::to_string(i) + "]", c))
                        t.conditions.push_back(c);
                    else
                        ok = false;
                }
            }
        }
        // ReadNumber gives false both for a missing and for a wrong exitTime, so the second test
        // separates them: missing is fine, wrong drops the transition.
        if (ReadNumber(j, "exitTime", t.exitTime, where))
            t.hasExitTime = true;
        else if (j.contains("exitTime"))
            ok = false;
        if (ReadNumber(j, "duration", t.duration, where) && t.duration < 0.f) {
            Fail(where + ".duration", "expected seconds, 0 or more");
            ok = false;
        }
        if (ReadNumber(j, "offset", t.offset, where) && t.offset < 0.f) {
            Fail(where + ".offset", "expected a normalised time, 0 or more");
            ok = false;
        }
        if (any) ReadBool(j, "canTransitionToSelf", t.canTransitionToSelf, where);
        // With neither conditions nor an exit time nothing would say when to take the transition.
        // This is tested only while ok holds, so a transition whose one condition was refused does
        // not get a second, misleading message.
        if (ok && t.conditions.empty() && !t.hasExitTime) {
            Fail(where, "a transition needs \"conditions\" or an \"exitTime\"");
            ok = false;
        }
        if (!ok) return;
        if (any) {
            layer.anyState.push_back(std::move(t));
        } else if (fromTarget.state >= 0) {
            // The transition is moved here because a single state receives it; the loop for
            // machines below copies it, since several states may need their own.
            layer.states[static_cast<size_t>(fromTarget.state)].transitions.push_back(std::move(t));
        } else {
            const Machine& m = machines_[static_cast<size_t>(fromTarget.machine)];
            // The range includes states of nested machines. With Air covering states 1 and 2, a
            // transition from "Air" is appended to both.
            for (int s = m.firstState; s < m.endState; ++s)
                layer.states[static_cast<size_t>(s)].transitions.push_back(t);
        }
    }

    // Names in the list are resolved from the machine that owns it, so the same short name can
    // mean different states in different machines. A missing list is allowed.
    void Transitions(const Json& owner, const std::string& where, int machine, AnimLayer& layer) {
        if (auto list = owner.find("transitions"); list != owner.end()) {
            if (!list->is_array())
                Fail(where + ".transitions", "expected an array");
            else
                for (size_t i = 0; i < list->size(); ++i)
                    Transition((*list)[i], where + ".transitions[" + std::to_string(i) + "]", machine, false, layer);
        }
    }

    // Entries must finish before Defaults, so that a default can name any state, and Defaults
    // before the transitions, whose goals may be machines. The finished layer is appended at the
    // end; one without a usable name or without "states" is left out.
    void Layer(const Json& j, const std::string& where) {
        AnimLayer layer;
        if (!j.is_object()) {
            Fail(where, "expected an object");
            return;
        }
        CheckKeys(j, where, {"name", "default", "states", "anyState", "transitions"});
        if (!ReadString(j, "name", layer.name, where) || layer.name.empty()) {
            Fail(where, "a layer needs a \"name\"");
            return;
        }
        if (layer.name.find('.') != std::string::npos) {
            Fail(where + ".name", "a layer name must not contain '.'");
            return;
        }
        for (const AnimLayer& other : c_.layers)
            if (other.name == layer.name) Fail(where + ".name", "duplicate layer " + Quote(layer.name));
        if (!j.contains("states")) {
            Fail(where, "a layer needs \"states\"");
            return;
        }
        // The machine list is reused from layer to layer and starts again with the layer at index
        // 0, which Entries, Resolve and Defaults all count on.
        machines_.clear();
        Machine root;
        root.fullPath = layer.name;
        root.json = &j;
        root.where = where;
        machines_.push_back(root);
        // Remembered so that an empty result gets the general message only when Entries has not
        // already explained it.
        size_t errorsBefore = errors_.size();
        Entries(j["states"], where + ".states", 0, layer);
        machines_[0].endState = static_cast<int>(layer.states.size());
        if (layer.states.empty()) {
            if (errors_.size() == errorsBefore) Fail(where + ".states", "a layer needs at least one state");
            c_.layers.push_back(std::move(layer));
            return;
        }
        // Sub-machines have higher indices than their parent, so going backwards settles the inner
        // defaults first. The index is unsigned, and testing before the decrement lets the loop
        // run from the last machine down to 0 without wrapping inside the body.
        for (size_t m = machines_.size(); m-- > 0;)
            if (machines_[m].defaultState < 0) Defaults(static_cast<int>(m), layer);
        // Falls back to state 0 when no default was found, so the index stays within the layer,
        // which has at least one state at this point.
        layer.defaultState = std::max(machines_[0].defaultState, 0);
        if (auto any = j.find("anyState"); any != j.end()) {
            if (!any->is_array())
                Fail(where + ".anyState", "expected an array");
            else
                for (size_t i = 0; i < any->size(); ++i)
                    Transition((*any)[i], where + ".anyState[" + std::to_string(i) + "]", 0, true, layer);
        }
        // A state's own list: the layer's transitions first, then its machines' from the outside in.
        Transitions(j, where, 0, layer);
        // A machine is listed before the machines inside it, so rising indices go from the outside
        // in. A state Fall in Air has the layer's transitions first and those of Air after them.
        for (size_t m = 1; m < machines_.size(); ++m)
            Transitions(*machines_[m].json, machines_[m].where, static_cast<int>(m), layer);
        c_.layers.push_back(std::move(layer));
    }

    const std::string& file_;
    AnimatorController& c_;
    std::vector<std::string>& errors_;
    std::vector<Machine> machines_;  ///< of the layer being read; [0] is the layer itself
};

struct CacheEntry {
    std::shared_ptr<const AnimatorController> controller;  ///< null when the file is wrong
};

// The map is built on first use, and callers must hold CacheMutex for as long as they use the
// reference.
std::map<std::string, CacheEntry, std::less<>>& Cache() {
    static std::map<std::string, CacheEntry, std::less<>> cache;
    return cache;
}
std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

// Judges success by the growth of errors, so the list may already hold messages from other files.
// Run appends to out, which should therefore be newly made, and on false out may be partly filled
// and should be dropped.
bool AnimatorController::Parse(const Json& json, const std::string& file, AnimatorController& out,
                               std::vector<std::string>& errors) {
    size_t before = errors.size();
    Parser(file, out, errors).Run(json);
    return errors.size() == before;
}

// Returns the shared controller of an asset, or null when it cannot be read or has errors. The
// lock is held while the file is read and parsed, so two threads cannot parse the same asset
// twice; the mutex is not recursive, so nothing called from here may call Load or ClearCache.
std::shared_ptr<const AnimatorController> AnimatorController::Load(const std::string& asset,
                                                                   std::vector<std::string>& errors) {
    // Controllers are shared by every game of the process and never change once parsed.
    std::lock_guard<std::mutex> lock(CacheMutex());
    auto it = Cache().find(asset);
    // A failed asset is found here as a null entry. Only the first attempt adds messages to
    // errors; later calls return null and add none until the cache is cleared.
    if (it != Cache().end()) return it->second.controller;
    std::string error;
    const Json* json = Assets::LoadJson(asset, error);
    std::shared_ptr<AnimatorController> c;
    if (!json) {
        errors.push_back(error);
    } else {
        c = std::make_shared<AnimatorController>();
        // Dropping the object here keeps a half-filled controller from reaching the cache or the
        // caller.
        if (!Parse(*json, asset, *c, errors)) c.reset();
    }
    // Stored for failures as well, so a wrong file is not parsed again each time it is asked for.
    Cache()[asset] = {c};
    return c;
}

// Controllers still held elsewhere stay alive through their shared pointers. The next Load of the
// same asset builds a new object, so old and new holders may then have different controllers for
// one name.
void AnimatorController::ClearCache() {
    std::lock_guard<std::mutex> lock(CacheMutex());
    Cache().clear();
}

}  // namespace tovek
