// A sound emitter on an object: one clip with pitch, volume and looping, plus fire-and-forget one-shots.
// Play state and the playback position follow game time, whether or not a device plays the sound,
// so logic that reads them behaves the same when the game runs silent.
#pragma once

#include <array>
#include <cstdint>

#include "engine/scene/component.h"

namespace tovek {

class AudioClip;

class AudioSource : public Component {
    TOVEK_COMPONENT(AudioSource, Component)
    const AudioClip* clip = nullptr;
    /// Playback speed: 2 plays an octave higher and twice as fast.
    float pitch = 1.f;
    /// 0..1.
    float volume = 1.f;
    bool loop = false;
    bool playOnStart = false;
    /// Seconds into `clip`; set it before `Play` to start part-way.
    float time = 0.f;

    /// Starts `clip` from `time` (restarting it if it was playing).
    void Play();
    /// Plays a clip once over whatever plays, without changing `clip` or `time`.
    void PlayOneShot(const AudioClip* oneShot, float volumeScale = 1.f);
    /// Stops the clip and every one-shot; `time` goes back to 0.
    void Stop();
    /// The clip or a one-shot is still sounding.
    bool isPlaying() const;

    void onStart() override;
    void onDisable() override;
    void onFrame() override;
    void onDestroy() override;
    /// A world torn down as a whole runs no onDestroy: the device's voice is freed here too.
    ~AudioSource() override;

    static constexpr int kMaxOneShots = 8;

  private:
    void SyncVoice();

    bool playing_ = false;
    /// Seconds of each one-shot still to play; 0 = free slot.
    std::array<float, kMaxOneShots> oneShotLeft_{};
    uint32_t voice_ = 0;  ///< the device's source, 0 when silent
    uint32_t voiceGeneration_ = 0;
    float sentPitch_ = -1.f;
    float sentVolume_ = -1.f;
};

/// The process's audio output. It opens the default device on first use; with none (or the null
/// driver, or when disabled for headless runs) the game runs silent and says so once.
class Audio {
  public:
    /// False keeps the output closed (headless runs); call before the first sound.
    static void SetOutputEnabled(bool enabled);
    /// Whether sound reaches a real device; opens it on first call.
    static bool HasOutput();
    /// Where the listener stands (the camera), world units.
    static void SetListenerPosition(float x, float y, float z);
    /// Closes the device and forgets that the silence was reported (tests).
    static void Shutdown();
};

}  // namespace tovek
