/*
 * Checks sound from the synthesis of a clip out of a JSON description up to the play state of a
 * source in a running world. The synthesis tests compare samples and error texts directly. The
 * source tests run without an output device, so they watch isPlaying and time, which advance with
 * the game's steps and not with real playback. The audio output is shared by the whole program,
 * and the fixture shuts it down before and after each test.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

// The word "test" is the place that error messages start from, as in "test.wave". On failure the
// check prints the error and the clip is still returned, so callers check its size first.
AudioClip Synth(const char* text) {
    AudioClip clip;
    std::string error;
    EXPECT_TRUE(AudioClip::Synthesize(Json::parse(text), "test", clip, error)) << error;
    return clip;
}

TEST(AudioClipSynthesis, LengthEnvelopeAndVolumeFollowTheDescription) {
    AudioClip c =
        Synth(R"({"wave": "square", "frequency": 441, "duration": 0.5, "attack": 0.1, "decay": 0.1, "volume": 0.5})");
    // At 44100 samples per second, 0.5 s make 22050 samples.
    ASSERT_EQ(c.samples().size(), 22050u);
    EXPECT_FLOAT_EQ(c.length(), 0.5f);
    // Silent at the very start, full half volume on the plateau, back to silence at the end.
    EXPECT_EQ(c.samples().front(), 0);
    int peak = 0;
    // The attack covers the first 4410 samples and the decay the last 4410, from 17640 on. The
    // range from 5000 to 17000 lies wholly on the plateau between them, where half of full scale
    // is about 16384.
    for (size_t i = 5000; i < 17000; ++i) peak = std::max(peak, std::abs(static_cast<int>(c.samples()[i])));
    EXPECT_NEAR(peak, 16384, 2);
    EXPECT_LE(std::abs(static_cast<int>(c.samples().back())), 20);
    // A 441 Hz square wave changes sign every 50 samples on the plateau.
    EXPECT_GT(c.samples()[10000 + 10], 0);
    // One cycle takes 44100 / 441 = 100 samples, so sample 10000 begins a new cycle. An offset of
    // 10 falls in its positive half and 60 in its negative half.
    EXPECT_LT(c.samples()[10000 + 60], 0);
}

TEST(AudioClipSynthesis, VoicesMixAndNoiseIsTheSameEveryTime) {
    const char* text = R"({"duration": 0.2, "voices": [
        {"wave": "noise", "frequency": 8000, "duration": 0.1},
        {"wave": "sine", "frequency": 200, "start": 0.1, "duration": 0.1}]})";
    AudioClip a = Synth(text), b = Synth(text);
    ASSERT_EQ(a.samples().size(), 8820u);
    EXPECT_EQ(a.samples(), b.samples());
    int nonzero = 0;
    for (int16_t s : a.samples()) nonzero += s != 0;
    // Each voice covers 4410 of the 8820 samples. More than 8000 samples other than zero are
    // possible only if both voices reached the mix, the second one at its start time.
    EXPECT_GT(nonzero, 8000);
}

TEST(AudioClipSynthesis, BadDescriptionsNameThePlace) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"wave": "organ", "duration": 1})", "test.wave: unknown wave \"organ\""},
        {R"({"wave": "sine"})", "test: the clip needs a \"duration\""},
        {R"({"wave": "sine", "duration": 1, "frequncy": 3})", "test.frequncy: unknown key"},
        {R"({"wave": "sine", "duration": 1, "volume": 3})", "test.volume: "},
        {R"({"duration": 1, "voices": [{"wave": "sine"}, {"frequency": 2}]})", "test.voices[1].wave: expected"},
        {R"([1, 2])", "test: expected a clip description object"},
    };
    for (const Case& c : cases) {
        AudioClip clip;
        std::string error;
        EXPECT_FALSE(AudioClip::Synthesize(Json::parse(c.json), "test", clip, error)) << c.json;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.json << " -> " << error;
    }
}

class AudioSourceTest : public testing::WorldTest {
  protected:
    void SetUp() override {
        // The null driver plays nowhere: the same as having no device.
        setenv("ALSOFT_DRIVERS", "null", 1);
        // Closes any output that an earlier test left open, so that the driver chosen above
        // applies when audio is next opened.
        Audio::Shutdown();
        std::string error;
        clip = AudioClip::Get("countdown", error);  // 0.18 s
        ASSERT_NE(clip, nullptr) << error;
    }
    void TearDown() override { Audio::Shutdown(); }
    AudioSource* MakeSource() {
        auto* s = world.CreateObject("Speaker")->AddComponent<AudioSource>();
        s->clip = clip;
        return s;
    }
    const AudioClip* clip = nullptr;
};

TEST_F(AudioSourceTest, WithoutADeviceTheGameRunsSilentSaysSoOnceAndKeepsPlayState) {
    LogCapture log;
    AudioSource* a = MakeSource();
    AudioSource* b = MakeSource();
    a->Play();
    b->Play();
    a->PlayOneShot(clip, 0.5f);
    EXPECT_FALSE(Audio::HasOutput());
    int said = 0;
    // Three sounds are started on two sources, but the message must appear once for the whole
    // program and not once per source or sound.
    for (const auto& m : log.Messages()) said += m.text == "Audio: no output device; running silent";
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(a->isPlaying());
    EXPECT_TRUE(b->isPlaying());

    // A step lasts 0.02 s. Ten steps make 0.2 s, which is past the end of the clip, and the time
    // then returns to 0.
    Steps(5);  // 0.1 s of game time
    EXPECT_NEAR(a->time, 0.1f, 1e-4f);
    EXPECT_TRUE(a->isPlaying());
    Steps(5);  // past the clip's 0.18 s
    EXPECT_FALSE(a->isPlaying());
    EXPECT_FLOAT_EQ(a->time, 0.f);
}

TEST_F(AudioSourceTest, HeadlessRunsKeepTheOutputClosed) {
    LogCapture log;
    Audio::SetOutputEnabled(false);
    AudioSource* a = MakeSource();
    a->Play();
    EXPECT_TRUE(a->isPlaying());
    EXPECT_TRUE(log.Contains("Audio: no output device; running silent", LogLevel::Info));
    // The switch is global, so it has to be turned on again or later tests would run with the
    // output disabled.
    Audio::SetOutputEnabled(true);
}

TEST_F(AudioSourceTest, PitchSpeedsPlaybackAndLoopingWraps) {
    AudioSource* a = MakeSource();
    a->pitch = 2.f;
    a->loop = true;
    // A time set before Play is the position in the clip where playback begins. Each step then
    // adds its length times the pitch, here 0.04 s.
    a->time = 0.05f;
    a->Play();
    Steps(3);  // 0.06 s at double speed: 0.05 + 0.12 = 0.17
    EXPECT_NEAR(a->time, 0.17f, 1e-4f);
    Steps(1);  // 0.21 wraps to 0.03
    EXPECT_NEAR(a->time, 0.03f, 1e-4f);
    EXPECT_TRUE(a->isPlaying());
    a->Stop();
    EXPECT_FALSE(a->isPlaying());
    EXPECT_FLOAT_EQ(a->time, 0.f);
}

TEST_F(AudioSourceTest, OneShotsSoundWithoutChangingTheClip) {
    std::string error;
    const AudioClip* ko = AudioClip::Get("ko", error);  // 0.9 s
    AudioSource* a = MakeSource();
    a->PlayOneShot(ko, 1.f);
    EXPECT_EQ(a->clip, clip);
    EXPECT_TRUE(a->isPlaying());
    // Forty steps are 0.8 s, short of the 0.9 s of the clip. Six more make 0.92 s, so isPlaying
    // also covers one-shots until they have run out.
    Steps(40);
    EXPECT_TRUE(a->isPlaying());
    Steps(6);
    EXPECT_FALSE(a->isPlaying());
    a->PlayOneShot(nullptr);
    EXPECT_FALSE(a->isPlaying());
}

TEST_F(AudioSourceTest, DeactivatingTheObjectStopsItsSound) {
    AudioSource* a = MakeSource();
    a->Play();
    a->object().SetActive(false);
    EXPECT_FALSE(a->isPlaying());
}

TEST_F(AudioSourceTest, PlayOnStartStartsWithTheFirstStepAndACliplessPlayDoesNothing) {
    AudioSource* a = MakeSource();
    a->playOnStart = true;
    AudioSource* none = world.CreateObject("Mute")->AddComponent<AudioSource>();
    // Play without a clip is harmless and leaves the source stopped.
    none->Play();
    EXPECT_FALSE(none->isPlaying());
    Steps(1);
    EXPECT_TRUE(a->isPlaying());
}

TEST_F(AudioSourceTest, ClipFieldsReadNamesAndReportUnknownOnes) {
    AudioSource* a = MakeSource();
    LoadContext ctx;
    ctx.world = &world;
    // This text is put in front of the field name in messages, which is how the expected place
    // ends in ".clip".
    ctx.where = "scene.json: objects[0].components[0]";
    LogCapture log;
    ApplyFields(*a, Json::parse(R"({"clip": "go", "pitch": 1.5})"), ctx);
    EXPECT_EQ(ctx.errors, 0);
    ASSERT_NE(a->clip, nullptr);
    EXPECT_EQ(a->clip->name(), "go");
    ApplyFields(*a, Json::parse(R"({"clip": "gong"})"), ctx);
    // The context keeps adding up errors over several calls: the first gave none, the unknown name
    // gives one.
    EXPECT_EQ(ctx.errors, 1);
    EXPECT_TRUE(log.ContainsSubstring("scene.json: objects[0].components[0].clip: audio clip \"gong\""));
    // A JSON null is a valid value that clears the field, whereas an unknown name is an error.
    ApplyFields(*a, Json::parse(R"({"clip": null})"), ctx);
    EXPECT_EQ(a->clip, nullptr);
}

}  // namespace
}  // namespace tovek
