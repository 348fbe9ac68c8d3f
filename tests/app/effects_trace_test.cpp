// What is drawn to sell the game must not change the game: the same touch script gives the same
// trace, byte for byte, with effects on and off, while the pictures show that they were on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/application.h"
#include "app/game_tools.h"
#include "app/options.h"
#include "engine/core/log.h"
#include "game/common/game_settings.h"
#include "game/hud/effects_switch.h"

namespace tovek::app {
namespace {

// Plays each touch script twice through a headless application, once with effects and once
// without, and compares what the two runs left on disk. RunScript fills in the options, runs the
// game, reads the trace and the screenshot back into an Outcome and deletes both files. The first
// test then wants equal traces but unequal pictures, while the last one checks only how the
// command line sets the option. The effects switch outlives an application, so RunScript turns it
// back on after each run.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
    std::string trace;
    std::string picture;
};

Outcome RunScript(const char* scene, const char* script, int fps, int64_t frames, double shotAt, bool effects) {
    const std::string stem =
        (std::filesystem::temp_directory_path() / (std::string("tovek_fx_") + script + (effects ? "_on" : "_off")))
            .string();
    Options o;
    o.headless = true;
    o.scene = scene;
    o.fps = fps;
    o.frames = frames;
    o.touchScript = std::string(TOVEK_TEST_DATA) + "/" + script;
    o.trace = stem + ".jsonl";
    o.screenshot = stem + ".png";
    o.screenshotAt = shotAt;
    o.width = 320;
    o.height = 180;
    o.effects = effects;
    LogCapture logs;
    Outcome run;
    {
        Application app(o);
        GameTools tools;
        std::string error;
        EXPECT_TRUE(tools.Install(app, error)) << error;
        EXPECT_EQ(app.Run(), 0);
    }
    game::GameSettings::Current().effects = true;
    run.trace = Slurp(o.trace);
    run.picture = Slurp(o.screenshot);
    std::remove(o.trace.c_str());
    std::remove(o.screenshot.c_str());
    return run;
}

TEST(EffectsTrace, TheSameScriptGivesTheSameTraceWithEffectsOnAndOff) {
    struct Case {
        const char* scene;
        const char* script;
        int fps;
        int64_t frames;
        double shotAt;  ///< while sparks, dust or the smash cue show
    };
    const Case cases[] = {
        {"Sandbox", "sandbox_smash.jsonl", 60, 260, 3.3},
        {"Sandbox", "sandbox_moves.jsonl", 50, 200, 2.5},
        {"SandboxKen", "sandbox_ken_specials.jsonl", 50, 330, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome on = RunScript(c.scene, c.script, c.fps, c.frames, c.shotAt, true);
        const Outcome off = RunScript(c.scene, c.script, c.fps, c.frames, c.shotAt, false);
        // Slurp gives an empty string for a file it cannot open, so two missing traces would
        // compare equal without this check.
        ASSERT_FALSE(on.trace.empty());
        // Compared as a bool, so a failure prints the short message and not two whole traces.
        EXPECT_TRUE(on.trace == off.trace) << "the trace changed with effects on";
        ASSERT_FALSE(on.picture.empty());
        EXPECT_NE(on.picture, off.picture) << "the effects were not drawn";
    }
}

// A headless run without a picture skips the looks' work; a fighter's agent resets in the Arena
// (its fighters come back and their badges take their colours again) trace as they do on screen.
TEST(EffectsTrace, AHeadlessRunWithoutAPictureTracesWhatARunWithOneDoes) {
    std::string traces[2];
    for (int shot = 0; shot < 2; ++shot) {
        Options o;
        o.headless = true;
        o.scene = "Arena";
        o.fps = 50;
        o.frames = 1800;
        const std::string stem = (std::filesystem::temp_directory_path() / "tovek_fx_arena").string();
        o.trace = stem + ".jsonl";
        if (shot) {
            o.screenshot = stem + ".png";
            o.width = 320;
            o.height = 180;
        }
        LogCapture logs;
        {
            Application app(o);
            GameTools tools;
            std::string error;
            EXPECT_TRUE(tools.Install(app, error)) << error;
            EXPECT_EQ(app.Run(), 0);
            EXPECT_EQ(app.world().presented(), shot == 1) << "only a run with a picture works on its looks";
        }
        traces[shot] = Slurp(o.trace);
        std::remove(o.trace.c_str());
        if (shot) std::remove(o.screenshot.c_str());
    }
    ASSERT_FALSE(traces[0].empty());
    EXPECT_TRUE(traces[0] == traces[1]) << "the trace changed with the picture";
}

TEST(EffectsTrace, NoEffectsIsAnOption) {
    std::string error;
    auto with = ParseOptions({"--headless"}, error);
    auto without = ParseOptions({"--headless", "--no-effects"}, error);
    ASSERT_TRUE(with && without) << error;
    EXPECT_TRUE(with->effects);
    EXPECT_FALSE(without->effects);
}

}  // namespace
}  // namespace tovek::app
