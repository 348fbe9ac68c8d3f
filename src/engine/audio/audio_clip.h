// Sound clips, synthesised when first asked for from small descriptions in assets/audio/<name>.json,
// so the game ships no recorded sound. A description is one voice or a mix of voices:
//   {"wave": "noise"|"square"|"sine"|"saw"|"triangle", "frequency": Hz, "sweep": Hz per second,
//    "duration": s, "attack": s, "decay": s, "volume": 0..1}
//   {"duration": s, "volume": 0..1, "voices": [ {voice}, ... ]}
// "attack" is the linear fade-in, "decay" the linear fade-out at the end; for noise, "frequency" is
// how often the noise takes a new value (lower is duller).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/fields.h"

namespace tovek {

class AudioClip {
  public:
    static constexpr int kSampleRate = 44100;

    /// The clip named `name` (assets/audio/<name>.json), synthesised on first use and kept for the
    /// run; null with `error` naming the file and the place when the description is wrong.
    static const AudioClip* Get(const std::string& name, std::string& error);
    /// Builds a clip from a description; `where` labels errors.
    static bool Synthesize(const nlohmann::json& description, const std::string& where, AudioClip& out,
                           std::string& error);

    const std::string& name() const { return name_; }
    /// Seconds.
    float length() const { return static_cast<float>(samples_.size()) / kSampleRate; }
    int sampleRate() const { return kSampleRate; }
    /// Mono, 16-bit.
    const std::vector<int16_t>& samples() const { return samples_; }

    /// The device's buffer for this clip, made on first use by the audio module (0: none).
    mutable uint32_t deviceBuffer = 0;

  private:
    std::string name_;
    std::vector<int16_t> samples_;
};

/// A clip field in scenes and templates: the clip's name, or null / "" for none.
template <>
struct FieldCodec<const AudioClip*> {
    static void Read(const Json& j, const AudioClip*& v, LoadContext& ctx);
};

}  // namespace tovek
