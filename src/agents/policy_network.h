// A trained policy as the game plays it: a small network of dense layers read from the JSON the
// trainer exports, with its observation normalisation and, per output head, the action number of
// each output. Loading sizes every buffer, so deciding allocates nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovek::game {

class PolicyNetwork {
  public:
    /// Reads an exported policy; false with `error` naming the key or the mismatch.
    bool Load(const nlohmann::json& policy, std::string& error);
    /// Reads a policy by asset name (under the assets folder) or, failing that, by file path.
    bool LoadFile(const std::string& name, std::string& error);

    bool loaded() const { return !heads_.empty(); }
    size_t stateSize() const { return stateSize_; }
    size_t headCount() const { return heads_.size(); }
    /// The logits of head `h` after the last `Decide`.
    const std::vector<float>& Logits(size_t h) const { return heads_[h].out; }
    const std::string& label() const { return label_; }
    /// The physics steps its trainer skipped between two decisions ("trainedWith"/"frameToSkip");
    /// -1 when the file does not say.
    int trainedFrameToSkip() const { return trainedFrameToSkip_; }

    /// Writes one action number per head (the highest logit's) into `actions`; `state` holds
    /// `stateSize()` numbers. Non-finite inputs count as 0 so that one bad number cannot poison
    /// every output.
    void Decide(const float* state, float* actions);

  private:
    struct Layer {
        size_t inputs = 0, outputs = 0;
        bool tanh = false;
        std::vector<float> weights;  ///< row-major, outputs x inputs
        std::vector<float> columns;  ///< the same, inputs x outputs
        std::vector<float> bias;
        std::vector<float> out;
        std::vector<float> actions;  ///< heads only: the action number of each output
    };
    static bool ReadLayer(const nlohmann::json& j, const std::string& where, bool head, Layer& layer,
                          std::string& error);
    static void Forward(Layer& layer, const float* in);

    size_t stateSize_ = 0;
    std::vector<float> mean_, std_;
    float clip_ = 0.f;
    std::vector<Layer> layers_, heads_;
    std::vector<float> input_;
    std::string label_;
    int trainedFrameToSkip_ = -1;
};

}  // namespace tovek::game
