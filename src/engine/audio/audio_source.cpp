#include "engine/audio/audio_source.h"

#include <mutex>

#include <AL/al.h>
#include <AL/alc.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/log.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"

namespace tovek {
namespace {

/// While it lives, what is written to the standard error goes nowhere: the audio library and the
/// ALSA library it probes print their own lines (nine on a machine without a sound card) for what
/// the game says in one. Someone who sets ALSOFT_LOGLEVEL asked for the library's lines and gets them.
class QuietStderr {
  public:
    QuietStderr() {
        if (std::getenv("ALSOFT_LOGLEVEL")) return;
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ >= 0) ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

/// The one output device of the process, opened when the first sound wants it.
struct Device {
    bool enabled = true;
    bool tried = false;
    bool silenceReported = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    /// Bumped when the device closes, so sources drop their stale voice names.
    uint32_t generation = 1;
    struct PoolVoice {
        ALuint source = 0;
        const AudioSource* owner = nullptr;
    };
    // One-shots take these voices in turn, so the 17th reuses the first even if that is still
    // sounding.
    static constexpr int kPool = 16;
    std::vector<PoolVoice> pool;
    size_t nextPool = 0;
    std::vector<const AudioClip*> buffered;
    Vec3 listener{0.f, 0.f, 10.f};

    /// `expected`: nothing was asked to play aloud (a headless run, the null driver chosen), so it
    /// is no news; otherwise a player expecting sound is told once why there is none.
    void ReportSilence(bool expected) {
        if (silenceReported) return;
        silenceReported = true;
        Log::Write(expected ? LogLevel::Info : LogLevel::Warning, "Audio: no output device; running silent");
    }

    bool Open() {
        if (tried) return context != nullptr;
        tried = true;
        if (!enabled) {
            ReportSilence(true);
            return false;
        }
        bool nullDriver = false;
        {
            QuietStderr quiet;
            device = alcOpenDevice(nullptr);
            // The null driver opens a device that plays nowhere; it counts as none.
            if (device && alcIsExtensionPresent(device, "ALC_ENUMERATE_ALL_EXT")) {
                const char* name = alcGetString(device, alcGetEnumValue(device, "ALC_ALL_DEVICES_SPECIFIER"));
                if (name && std::strcmp(name, "No Output") == 0) {
                    nullDriver = true;
                    alcCloseDevice(device);
                    device = nullptr;
                }
            }
            if (device) {
                context = alcCreateContext(device, nullptr);
                if (!context || !alcMakeContextCurrent(context)) {
                    if (context) alcDestroyContext(context);
                    context = nullptr;
                    alcCloseDevice(device);
                    device = nullptr;
                }
            }
        }
        if (!context) {
            ReportSilence(nullDriver);
            return false;
        }
        // Sounds pan with the stage but never fade with distance: the whole stage is on screen.
        alDistanceModel(AL_NONE);
        alListener3f(AL_POSITION, listener.x, listener.y, listener.z);
        pool.resize(kPool);
        for (PoolVoice& v : pool) alGenSources(1, &v.source);
        return true;
    }

    ALuint Buffer(const AudioClip& clip) {
        // Samples are uploaded once per clip and shared by the voices that play it; the buffered
        // list lets Close find the clip again.
        if (clip.deviceBuffer == 0) {
            ALuint b = 0;
            alGenBuffers(1, &b);
            alBufferData(b, AL_FORMAT_MONO16, clip.samples().data(),
                         static_cast<ALsizei>(clip.samples().size() * sizeof(int16_t)), clip.sampleRate());
            clip.deviceBuffer = b;
            buffered.push_back(&clip);
        }
        return clip.deviceBuffer;
    }

    void Close() {
        if (context) {
            for (PoolVoice& v : pool) alDeleteSources(1, &v.source);
            for (const AudioClip* c : buffered) {
                ALuint b = c->deviceBuffer;
                alDeleteBuffers(1, &b);
                // The clip can outlive the device, so clearing the name makes the next Buffer call
                // upload it again.
                c->deviceBuffer = 0;
            }
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
            alcCloseDevice(device);
        }
        pool.clear();
        buffered.clear();
        context = nullptr;
        device = nullptr;
        tried = false;
        silenceReported = false;
        ++generation;
    }
};

Device& D() {
    static Device d;
    return d;
}
// Games on several threads share the one device.
std::recursive_mutex& DeviceMutex() {
    static std::recursive_mutex m;
    return m;
}

float DevicePitch(float pitch) {
    return Clamp(pitch, 0.01f, 8.f);
}

void Place(ALuint voice, const Object& o) {
    const Vec3 p = o.position();
    alSource3f(voice, AL_POSITION, p.x, p.y, p.z);
}

}  // namespace

TOVEK_DEFINE_COMPONENT(AudioSource, "AudioSource") {
    fields.Field("clip", &AudioSource::clip)
        .Animated("pitch", &AudioSource::pitch)
        .Animated("volume", &AudioSource::volume)
        .Field("loop", &AudioSource::loop)
        .Field("playOnStart", &AudioSource::playOnStart)
        .Field("time", &AudioSource::time)
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop);
}

void AudioSource::onStart() {
    if (playOnStart) Play();
}

void AudioSource::onDisable() {
    Stop();
}
AudioSource::~AudioSource() {
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    Device& d = D();
    if (voice_ && voiceGeneration_ == d.generation && d.context) {
        alSourceStop(voice_);
        alSourcei(voice_, AL_BUFFER, 0);
        alDeleteSources(1, &voice_);
    }
    voice_ = 0;
}

void AudioSource::onDestroy() {
    Stop();
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    Device& d = D();
    if (voice_ && voiceGeneration_ == d.generation && d.context) alDeleteSources(1, &voice_);
    voice_ = 0;
}

void AudioSource::Play() {
    if (!clip) return;
    playing_ = true;
    if (!(time >= 0.f) || time >= clip->length()) time = 0.f;
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    Device& d = D();
    if (!d.Open()) return;
    if (voiceGeneration_ != d.generation) voice_ = 0;
    if (!voice_) {
        alGenSources(1, &voice_);
        voiceGeneration_ = d.generation;
    }
    alSourceStop(voice_);
    alSourcei(voice_, AL_BUFFER, static_cast<ALint>(d.Buffer(*clip)));
    alSourcei(voice_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(voice_, AL_PITCH, DevicePitch(pitch));
    alSourcef(voice_, AL_GAIN, Clamp01(volume));
    alSourcef(voice_, AL_SEC_OFFSET, time);
    Place(voice_, object());
    alSourcePlay(voice_);
    sentPitch_ = pitch;
    sentVolume_ = volume;
}

void AudioSource::PlayOneShot(const AudioClip* oneShot, float volumeScale) {
    if (!oneShot) return;
    // A full set of one-shots gives up the one nearest its end.
    size_t slot = 0;
    for (size_t i = 1; i < oneShotLeft_.size(); ++i)
        if (oneShotLeft_[i] < oneShotLeft_[slot]) slot = i;
    oneShotLeft_[slot] = oneShot->length() / std::max(pitch, 0.01f);
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    Device& d = D();
    if (!d.Open()) return;
    Device::PoolVoice& v = d.pool[d.nextPool];
    d.nextPool = (d.nextPool + 1) % d.pool.size();
    v.owner = this;
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, static_cast<ALint>(d.Buffer(*oneShot)));
    alSourcei(v.source, AL_LOOPING, AL_FALSE);
    alSourcef(v.source, AL_PITCH, DevicePitch(pitch));
    alSourcef(v.source, AL_GAIN, Clamp01(volume * volumeScale));
    Place(v.source, object());
    alSourcePlay(v.source);
}

void AudioSource::Stop() {
    playing_ = false;
    time = 0.f;
    oneShotLeft_.fill(0.f);
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    Device& d = D();
    if (!d.context) return;
    if (voice_ && voiceGeneration_ == d.generation) alSourceStop(voice_);
    for (Device::PoolVoice& v : d.pool)
        if (v.owner == this) {
            alSourceStop(v.source);
            v.owner = nullptr;
        }
}

bool AudioSource::isPlaying() const {
    if (playing_) return true;
    for (float left : oneShotLeft_)
        if (left > 0.f) return true;
    return false;
}

void AudioSource::onFrame() {
    // Game time, so a paused or slowed clock pauses or slows the tracked playback too.
    const float dt = world().clock().FrameDelta();
    for (float& left : oneShotLeft_) left = std::max(0.f, left - dt);
    if (playing_) {
        if (!clip || clip->length() <= 0.f) {
            playing_ = false;
            time = 0.f;
        } else {
            // A negative pitch counts as 0, so tracked time stands still rather than running
            // backwards.
            time += dt * std::max(pitch, 0.f);
            if (time >= clip->length()) {
                if (loop) {
                    // The remainder keeps the overshoot and copes with frames longer than the
                    // clip: at length 2, time 4.5 becomes 0.5.
                    time = std::fmod(time, clip->length());
                } else {
                    playing_ = false;
                    time = 0.f;
                }
            }
        }
    }
    SyncVoice();
}

void AudioSource::SyncVoice() {
    // Without a voice there is nothing to send, and the device's lock is shared by every game of
    // the process: a source that never played (as in headless games) does not take it each frame.
    // Only this source's own calls, on its game's thread, set `voice_`.
    if (!voice_) return;
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    Device& d = D();
    if (!d.context || !voice_ || voiceGeneration_ != d.generation) return;
    if (pitch != sentPitch_) alSourcef(voice_, AL_PITCH, DevicePitch(pitch));
    if (volume != sentVolume_) alSourcef(voice_, AL_GAIN, Clamp01(volume));
    sentPitch_ = pitch;
    sentVolume_ = volume;
    Place(voice_, object());
}

void Audio::SetOutputEnabled(bool enabled) {
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    Device& d = D();
    if (d.enabled == enabled) return;
    d.enabled = enabled;
    if (!enabled && d.context) d.Close();
    d.tried = false;
}

bool Audio::HasOutput() {
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    return D().Open();
}

void Audio::SetListenerPosition(float x, float y, float z) {
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    Device& d = D();
    d.listener = {x, y, z};
    if (d.context) alListener3f(AL_POSITION, x, y, z);
}

void Audio::Shutdown() {
    std::lock_guard<std::recursive_mutex> lock(DeviceMutex());
    D().Close();
}

}  // namespace tovek
