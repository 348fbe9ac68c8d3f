/*
 * Reads a policy from JSON and runs it on an agent's state. Loading checks the whole document
 * before it fills the network: ReadLayer checks one layer's arrays against its sizes, and Load
 * checks that the layers chain from the state size through to the heads. Decide relies on those
 * checks and indexes without any of its own; it normalises the state, runs the hidden layers in
 * order and then gives their last output to each head. Input and layer outputs live in the
 * network's own buffers, so one network cannot serve two Decide calls at the same time.
 */
#include "agents/policy_network.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/io/assets.h"
#include "engine/io/json_text.h"

namespace tovek::game {

namespace {

// Reads exactly `count` finite numbers. `out` is untouched when the key or the length is wrong,
// but may be partly filled when an element is refused, so callers must drop it on false.
bool ReadFloats(const nlohmann::json& j, const char* key, size_t count, std::vector<float>& out,
                const std::string& where, std::string& error) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) {
        error = where + ": " + QuoteText(key) + " is missing or not an array";
        return false;
    }
    if (it->size() != count) {
        error = where + ": " + QuoteText(key) + " holds " + std::to_string(it->size()) + " numbers, expected " +
                std::to_string(count);
        return false;
    }
    out.assign(count, 0.f);
    for (size_t i = 0; i < count; ++i) {
        const auto& v = (*it)[i];
        if (!v.is_number() || !std::isfinite(v.get<double>())) {
            error = where + ": " + QuoteText(key) + "[" + std::to_string(i) + "] is not a finite number";
            return false;
        }
        out[i] = v.get<float>();
    }
    return true;
}

// Accepts JSON integers only, so 3.0 is refused. An unsigned value too large for int64_t turns
// negative in the conversion and fails the lower bound.
bool ReadSize(const nlohmann::json& j, const char* key, size_t& out, const std::string& where, std::string& error) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > 1 << 16) {
        error = where + ": " + QuoteText(key) + " must be an integer from 1 to 65536";
        return false;
    }
    out = static_cast<size_t>(it->get<int64_t>());
    return true;
}

}  // namespace

bool PolicyNetwork::ReadLayer(const nlohmann::json& j, const std::string& where, bool head, Layer& layer,
                              std::string& error) {
    if (!j.is_object()) {
        error = where + " is not an object";
        return false;
    }
    // The sizes come first because they fix the lengths demanded of the arrays below.
    if (!ReadSize(j, "inputs", layer.inputs, where, error) || !ReadSize(j, "outputs", layer.outputs, where, error))
        return false;
    const std::string activation = j.value("activation", std::string());
    if (activation != "tanh" && activation != "none") {
        error = where + ": \"activation\" must be \"tanh\" or \"none\", got " + QuoteText(activation);
        return false;
    }
    layer.tanh = activation == "tanh";
    if (!ReadFloats(j, "weights", layer.inputs * layer.outputs, layer.weights, where, error) ||
        !ReadFloats(j, "bias", layer.outputs, layer.bias, where, error))
        return false;
    if (head && !ReadFloats(j, "actions", layer.outputs, layer.actions, where, error)) return false;
    layer.out.assign(layer.outputs, 0.f);
    layer.columns.resize(layer.weights.size());
    // Reorders the weights so that those of one input lie together, as Forward walks them. With 3
    // inputs and 2 outputs, the weight of output 1 for input 0 moves from index 3 to index 1.
    for (size_t o = 0; o < layer.outputs; ++o)
        for (size_t i = 0; i < layer.inputs; ++i)
            layer.columns[i * layer.outputs + o] = layer.weights[o * layer.inputs + i];
    return true;
}

// Starts by emptying the network and sets its members only after the last check, so a failed load
// leaves loaded() false and never a mix of two policies.
bool PolicyNetwork::Load(const nlohmann::json& p, std::string& error) {
    *this = PolicyNetwork();
    if (!p.is_object() || p.value("format", std::string()) != "tovek-policy") {
        error = "not a policy: \"format\" must be \"tovek-policy\"";
        return false;
    }
    if (!p.contains("version") || p["version"] != 1) {
        error = "policy version " + (p.contains("version") ? QuoteJson(p["version"]) : std::string("(none)")) +
                " is not supported (expected 1)";
        return false;
    }
    size_t size = 0;
    if (!ReadSize(p, "stateSize", size, "policy", error)) return false;
    const auto obs = p.find("observation");
    if (obs == p.end() || !obs->is_object()) {
        error = "policy: \"observation\" is missing or not an object";
        return false;
    }
    std::vector<float> mean, std;
    if (!ReadFloats(*obs, "mean", size, mean, "policy observation", error) ||
        !ReadFloats(*obs, "std", size, std, "policy observation", error))
        return false;
    // Decide divides by these values. The stored float is tested, so a number too small for a
    // float, which becomes 0, is refused too.
    for (size_t i = 0; i < size; ++i)
        if (!(std[i] > 0.f)) {
            error = "policy observation: \"std\"[" + std::to_string(i) + "] must be above 0";
            return false;
        }
    const auto clip = obs->find("clip");
    if (clip == obs->end() || !clip->is_number() || !(clip->get<double>() > 0)) {
        error = "policy observation: \"clip\" must be a number above 0";
        return false;
    }
    std::vector<Layer> layers, heads;
    // Numbers flowing out of the last layer read. With 8 states and hidden layers 8 to 64 and 64
    // to 32, it goes 8, 64, 32, and each head must then take 32.
    size_t width = size;
    for (const char* key : {"layers", "heads"}) {
        const auto list = p.find(key);
        // An empty "layers" list is allowed, and the heads then read the normalised state
        // directly. At least one head is needed, since loaded() goes by the heads.
        if (list == p.end() || !list->is_array() || (std::string(key) == "heads" && list->empty())) {
            error = std::string("policy: \"") + key + "\" is missing or not a" +
                    (std::string(key) == "heads" ? " non-empty" : "n") + " array";
            return false;
        }
        const bool head = std::string(key) == "heads";
        for (size_t i = 0; i < list->size(); ++i) {
            Layer l;
            const std::string where = std::string("policy ") + key + "[" + std::to_string(i) + "]";
            if (!ReadLayer((*list)[i], where, head, l, error)) return false;
            if (l.inputs != width) {
                error = where + " takes " + std::to_string(l.inputs) + " inputs, the layer before gives " +
                        std::to_string(width);
                return false;
            }
            // Heads stand side by side on the last hidden layer, so they do not change the width.
            if (!head) width = l.outputs;
            (head ? heads : layers).push_back(std::move(l));
        }
    }
    // Stays -1 when the key is absent; a key that is present with a bad value fails the load.
    int trainedSkip = -1;
    if (const auto with = p.find("trainedWith");
        with != p.end() && with->is_object() && with->contains("frameToSkip")) {
        const nlohmann::json& k = (*with)["frameToSkip"];
        if (!k.is_number_integer() || k.get<int64_t>() < 0 || k.get<int64_t>() > 1000) {
            error = "policy trainedWith: \"frameToSkip\" must be a whole number from 0 to 1000, got " + QuoteJson(k);
            return false;
        }
        trainedSkip = k.get<int>();
    }
    stateSize_ = size;
    trainedFrameToSkip_ = trainedSkip;
    mean_ = std::move(mean);
    std_ = std::move(std);
    clip_ = clip->get<float>();
    layers_ = std::move(layers);
    heads_ = std::move(heads);
    input_.assign(size, 0.f);
    return true;
}

bool PolicyNetwork::LoadFile(const std::string& name, std::string& error) {
    std::filesystem::path asset;
    std::string resolveError;
    const nlohmann::json* j = nullptr;
    // Declared out here because `j` may point to it until Load has finished.
    nlohmann::json fromFile;
    std::error_code ec;
    // An existing asset wins over a file path of the same name, and one that cannot be read is an
    // error without a second try as a path.
    if (Assets::Resolve(name, asset, resolveError) && std::filesystem::is_regular_file(asset, ec)) {
        j = Assets::LoadJson(name, error);
        if (!j) return false;
    } else {
        if (!std::filesystem::is_regular_file(name, ec)) {
            error = "policy " + QuoteText(name) + " is neither an asset nor a file";
            return false;
        }
        if (!Assets::ParseFile(name, fromFile, error)) return false;
        j = &fromFile;
    }
    if (!Load(*j, error)) {
        error = name + ": " + error;
        return false;
    }
    // Set last, because Load clears the label along with the rest.
    label_ = name;
    return true;
}

// `in` must not be this layer's own output buffer, which is zeroed before the input is read.
void PolicyNetwork::Forward(Layer& layer, const float* in) {
    // Input by input over all outputs at once, which the compiler turns into vector operations;
    // each output still sums its products in input order, so the result is that of a dot product
    // per output to the last bit.
    float* out = layer.out.data();
    const size_t outputs = layer.outputs;
    std::fill(out, out + outputs, 0.f);
    const float* column = layer.columns.data();
    // For one output with weights 0.5 and 0.25, bias 1 and inputs 1 and 2, the sum goes 0.5, then
    // 1.0, and the bias makes it 2.0 before any tanh.
    for (size_t i = 0; i < layer.inputs; ++i, column += outputs) {
        const float x = in[i];
        for (size_t o = 0; o < outputs; ++o) out[o] += column[o] * x;
    }
    for (size_t o = 0; o < outputs; ++o) {
        const float sum = out[o] + layer.bias[o];
        out[o] = layer.tanh ? std::tanh(sum) : sum;
    }
}

void PolicyNetwork::Decide(const float* state, float* actions) {
    for (size_t i = 0; i < stateSize_; ++i) {
        // Replaced before normalising, so with mean 4 and std 2 a NaN enters as -2, clip
        // permitting, and not as 0.
        const float v = std::isfinite(state[i]) ? state[i] : 0.f;
        // A state of 7 with mean 1 and std 2 gives 3, which a clip of 2.5 cuts to 2.5.
        input_[i] = std::clamp((v - mean_[i]) / std_[i], -clip_, clip_);
    }
    const float* x = input_.data();
    // `x` moves on to the buffer just written, so each layer reads the one before it.
    for (Layer& l : layers_) {
        Forward(l, x);
        x = l.out.data();
    }
    for (size_t h = 0; h < heads_.size(); ++h) {
        Layer& head = heads_[h];
        Forward(head, x);
        // Scores 0.1, 0.9, 0.3 with action numbers 0, 2, 5 give 2. On a tie the first output wins.
        actions[h] =
            head.actions[static_cast<size_t>(std::max_element(head.out.begin(), head.out.end()) - head.out.begin())];
    }
}

}  // namespace tovek::game
