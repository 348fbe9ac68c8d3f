/*
 * Turns a JSON description into 16-bit mono samples and keeps finished clips by name. Synthesize
 * checks the description into Voice records, settles the clip's length, has Render add each voice
 * to one float buffer, then scales and clamps that buffer into samples. Get does this when a name
 * is not yet in the process-wide map, and FieldCodec calls Get when a clip field is read. The
 * helpers stop at the first problem and describe it in `error`; the codec turns that into an
 * exception.
 */
#include "engine/audio/audio_clip.h"

#include <mutex>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

#include "engine/core/quote.h"
#include "engine/io/assets.h"

namespace tovek {
namespace {

enum class Wave { Sine, Square, Saw, Triangle, Noise };

// The initial values are the defaults for keys the description leaves out, since ReadNumber does
// not touch them.
struct Voice {
    Wave wave = Wave::Sine;
    float frequency = 440.f;
    float sweep = 0.f;
    float start = 0.f;
    float duration = -1.f;  ///< -1: to the end of the clip
    float attack = 0.005f;
    float decay = 0.05f;
    float volume = 1.f;
};

// A missing key succeeds and leaves `out` as the caller set it. Both limits are allowed values.
bool ReadNumber(const Json& obj, const char* key, float& out, float lo, float hi, const std::string& where,
                std::string& error) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_number()) {
        error = where + "." + key + ": expected a number";
        return false;
    }
    float v = it->get<float>();
    // Written as a negated test so that NaN fails too.
    if (!(v >= lo && v <= hi)) {
        error = where + "." + key + ": " + std::to_string(v) + " is outside " + std::to_string(lo) + " .. " +
                std::to_string(hi);
        return false;
    }
    out = v;
    return true;
}

// Rejecting unknown keys keeps a misspelt optional setting from silently falling back to its
// default.
bool CheckKeys(const Json& obj, std::initializer_list<const char*> allowed, const std::string& where,
               std::string& error) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (const char* k : allowed) known = known || it.key() == k;
        if (!known) {
            error = where + "." + it.key() + ": unknown key";
            return false;
        }
    }
    return true;
}

bool ReadVoice(const Json& j, const std::string& where, Voice& v, std::string& error) {
    if (!j.is_object()) {
        error = where + ": expected a voice object";
        return false;
    }
    if (!CheckKeys(j, {"wave", "frequency", "sweep", "start", "duration", "attack", "decay", "volume"}, where, error))
        return false;
    // The one required key of a voice.
    auto w = j.find("wave");
    if (w == j.end() || !w->is_string()) {
        error = where + ".wave: expected \"noise\", \"square\", \"sine\", \"saw\" or \"triangle\"";
        return false;
    }
    const std::string name = w->get<std::string>();
    if (name == "sine")
        v.wave = Wave::Sine;
    else if (name == "square")
        v.wave = Wave::Square;
    else if (name == "saw")
        v.wave = Wave::Saw;
    else if (name == "triangle")
        v.wave = Wave::Triangle;
    else if (name == "noise")
        v.wave = Wave::Noise;
    else {
        error = where + ".wave: unknown wave " + QuoteText(name);
        return false;
    }
    // "duration" must be at least 0.001 when given, so a negative `duration` afterwards can only
    // mean the key was absent.
    return ReadNumber(j, "frequency", v.frequency, 1.f, 22050.f, where, error) &&
           ReadNumber(j, "sweep", v.sweep, -100000.f, 100000.f, where, error) &&
           ReadNumber(j, "start", v.start, 0.f, 10.f, where, error) &&
           ReadNumber(j, "duration", v.duration, 0.001f, 10.f, where, error) &&
           ReadNumber(j, "attack", v.attack, 0.f, 10.f, where, error) &&
           ReadNumber(j, "decay", v.decay, 0.f, 10.f, where, error) &&
           ReadNumber(j, "volume", v.volume, 0.f, 1.f, where, error);
}

/// A fixed white-noise sequence: the same clip on every run, and the game's random source untouched.
struct NoiseSequence {
    uint32_t state;
    // An xorshift step scaled to -1 .. 1; a state of 0x80000000 gives 0. The state must not be
    // zero, because zero would repeat forever.
    float Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.f - 1.f;
    }
};

void Render(const Voice& v, int voiceIndex, float clipLength, std::vector<float>& mix) {
    const float sr = static_cast<float>(AudioClip::kSampleRate);
    // A voice starting at 0.2 in a 0.5 s clip gets 0.3 s. One starting after the clip's end gets a
    // negative length, so the loop below does not run.
    const float length = v.duration > 0.f ? v.duration : clipLength - v.start;
    const int first = static_cast<int>(v.start * sr);
    const int count = static_cast<int>(length * sr);
    // The multiplier is odd, so each voice index gives a different seed and two noise voices in a
    // mix differ.
    NoiseSequence noise{0x9E3779B9u ^ (static_cast<uint32_t>(voiceIndex + 1) * 0x85EBCA6Bu)};
    double phase = 0.0;
    float held = noise.Next();
    // A voice that outlasts the clip is cut at the end of the buffer; its fade-out is still timed
    // from its own length.
    for (int i = 0; i < count && first + i < static_cast<int>(mix.size()); ++i) {
        const float t = static_cast<float>(i) / sr;
        // A falling sweep stops at 1 Hz, so the phase keeps moving forward.
        const float f = std::max(1.f, v.frequency + v.sweep * t);
        float s = 0.f;
        switch (v.wave) {
            case Wave::Sine:
                s = static_cast<float>(std::sin(2.0 * 3.14159265358979 * phase));
                break;
            case Wave::Square:
                s = phase < 0.5 ? 1.f : -1.f;
                break;
            case Wave::Saw:
                s = static_cast<float>(2.0 * phase - 1.0);
                break;
            case Wave::Triangle:
                // Runs from 1 at phase 0 down to -1 at phase 0.5 and back up.
                s = static_cast<float>(4.0 * std::fabs(phase - 0.5) - 1.0);
                break;
            case Wave::Noise:
                s = held;
                break;
        }
        // Adding up the phase keeps the wave continuous while the sweep changes its frequency. At
        // 441 Hz each sample advances 0.01 of a cycle.
        phase += f / sr;
        if (phase >= 1.0) {
            // A steep sweep can advance more than one cycle per sample, so all whole cycles are
            // dropped.
            phase -= std::floor(phase);
            if (v.wave == Wave::Noise) held = noise.Next();
        }
        // The lower of the two ramps wins. If they overlap the voice never reaches full level: 0.1
        // s of attack and of decay in a 0.1 s voice peak at 0.5.
        float env = 1.f;
        if (v.attack > 0.f) env = std::min(env, t / v.attack);
        if (v.decay > 0.f) env = std::min(env, (length - t) / v.decay);
        mix[static_cast<size_t>(first + i)] += s * std::max(0.f, env) * v.volume;
    }
}

std::map<std::string, std::unique_ptr<AudioClip>>& Clips() {
    static std::map<std::string, std::unique_ptr<AudioClip>> clips;
    return clips;
}

}  // namespace

// `out` is written only on success, and its name is left for Get to set.
bool AudioClip::Synthesize(const Json& d, const std::string& where, AudioClip& out, std::string& error) {
    if (!d.is_object()) {
        error = where + ": expected a clip description object";
        return false;
    }
    std::vector<Voice> voices;
    float length = -1.f, volume = 1.f;
    if (auto list = d.find("voices"); list != d.end()) {
        if (!CheckKeys(d, {"voices", "duration", "volume"}, where, error)) return false;
        if (!list->is_array() || list->empty()) {
            error = where + ".voices: expected a non-empty list of voices";
            return false;
        }
        for (size_t i = 0; i < list->size(); ++i) {
            Voice v;
            if (!ReadVoice((*list)[i], where + ".voices[" + std::to_string(i) + "]", v, error)) return false;
            voices.push_back(v);
        }
        if (!ReadNumber(d, "volume", volume, 0.f, 1.f, where, error)) return false;
        if (!ReadNumber(d, "duration", length, 0.001f, 10.f, where, error)) return false;
        // Without its own duration the mix lasts until its latest voice ends: voices of 0.2 s at 0
        // and 0.3 s at 0.1 give 0.4 s. An open-ended voice counts only its start.
        if (length < 0.f)
            for (const Voice& v : voices) length = std::max(length, v.start + std::max(v.duration, 0.f));
    } else {
        // The description is itself the voice. Render applies its "volume", so the outer `volume`
        // stays 1 and does not scale it twice.
        Voice v;
        if (!ReadVoice(d, where, v, error)) return false;
        voices.push_back(v);
        length = v.start + v.duration;
    }
    if (!(length > 0.f)) {
        error = where + ": the clip needs a \"duration\"";
        return false;
    }
    std::vector<float> mix(static_cast<size_t>(length * kSampleRate), 0.f);
    for (size_t i = 0; i < voices.size(); ++i) Render(voices[i], static_cast<int>(i), length, mix);
    out.samples_.resize(mix.size());
    // Voices are summed, so the total can pass full scale. Volume comes before the clamp: two
    // peaks of 1 at volume 0.5 still fit, and the clamp keeps the rest within int16_t.
    for (size_t i = 0; i < mix.size(); ++i)
        out.samples_[i] = static_cast<int16_t>(std::lround(Clamp(mix[i] * volume, -1.f, 1.f) * 32767.f));
    return true;
}

const AudioClip* AudioClip::Get(const std::string& name, std::string& error) {
    // Clips are shared by every game of the process and never change once made.
    static std::mutex mutex;
    // Held through loading and synthesis, so two threads asking for the same new name cannot both
    // build it.
    std::lock_guard<std::mutex> lock(mutex);
    auto& clips = Clips();
    if (auto it = clips.find(name); it != clips.end()) return it->second.get();
    const std::string file = "audio/" + name + ".json";
    const Json* d = Assets::LoadJson(file, error);
    if (!d) return nullptr;
    auto clip = std::make_unique<AudioClip>();
    // A failed clip is not stored, so a later request for the name tries again.
    if (!Synthesize(*d, file, *clip, error)) return nullptr;
    clip->name_ = name;
    // The map owns the clip through a pointer and no entry is erased, so the returned address
    // stays valid as more clips are added.
    return clips.emplace(name, std::move(clip)).first->second.get();
}

void FieldCodec<const AudioClip*>::Read(const Json& j, const AudioClip*& v, LoadContext&) {
    if (j.is_null() || (j.is_string() && j.get<std::string>().empty())) {
        v = nullptr;
        return;
    }
    if (!j.is_string()) throw std::runtime_error("expected the name of a clip in assets/audio");
    std::string error;
    v = AudioClip::Get(j.get<std::string>(), error);
    if (!v) throw std::runtime_error("audio clip " + QuoteText(j.get<std::string>()) + ": " + error);
}

}  // namespace tovek
