/*
 * Checks touch scripts, one JSON object per line, on their way from text to samples, and then the
 * parsing of command-line options. Parse or Load reads a script, and Feed then hands out the
 * samples of one frame, which the tests ask for in ascending order. Each finger's last position
 * carries over from one Feed to the next, so a line that gives only a position or only a delta can
 * be completed. World positions become pixels through a callback passed to Feed, and a second
 * callback finds named objects. Bad input gives a false or empty result and a message in the error
 * string.
 */
#include <gtest/gtest.h>

#include "app/options.h"
#include "app/touch_script.h"

namespace tovek::app {
namespace {

TEST(TouchScript, FillsMissingPositionsAndDeltasFromTheFingersPreviousSample) {
    TouchScript script;
    std::string error;
    // The script mixes the ways to place a finger: pixels (x, y), a pixel delta (dx, dy) and a
    // world point (wx, wy). Two lines may share a frame, and the blank line before the last sample
    // is skipped.
    ASSERT_TRUE(script.Parse(R"({"frame": 0, "finger": 3, "phase": "Began", "x": 100, "y": 200}
{"frame": 1, "finger": 3, "phase": "Moved", "dx": 0, "dy": 25}
{"frame": 1, "finger": 4, "phase": "Began", "wx": 1, "wy": 2}
{"frame": 2, "finger": 3, "phase": "Moved", "x": 130, "y": 225}

{"frame": 3, "finger": 3, "phase": "Ended", "dx": 0, "dy": 0}
)",
                             "t.jsonl", error))
        << error;
    // Ten pixels per world unit and no offset, so the world point (1, 2) of finger 4 has to come
    // out as pixel (10, 20).
    auto toScreen = [](Vec2 w) { return Vec2{w.x * 10.f, w.y * 10.f}; };
    std::vector<TouchSample> f0, f1, f2, f3;
    script.Feed(0, toScreen, f0);
    script.Feed(1, toScreen, f1);
    script.Feed(2, toScreen, f2);
    script.Feed(3, toScreen, f3);
    ASSERT_EQ(f0.size(), 1u);
    EXPECT_EQ(f0[0].deltaPosition, (Vec2{0, 0}));
    ASSERT_EQ(f1.size(), 2u);
    // Finger 3 began at (100, 200) and moved by (0, 25). Finger 4 begins in the same frame and
    // must not disturb that sum.
    EXPECT_EQ(f1[0].position, (Vec2{100, 225}));
    EXPECT_EQ(f1[1].position, (Vec2{10, 20}));
    EXPECT_EQ(f1[1].phase, FingerPhase::Began);
    ASSERT_EQ(f2.size(), 1u);
    // Here the position is given and the delta is derived: (130, 225) minus (100, 225) is (30, 0).
    EXPECT_EQ(f2[0].deltaPosition, (Vec2{30, 0}));
    ASSERT_EQ(f3.size(), 1u);
    EXPECT_EQ(f3[0].phase, FingerPhase::Ended);
    EXPECT_EQ(f3[0].position, (Vec2{130, 225}));
    // Frame 3 holds the last line, so nothing is left to feed.
    EXPECT_TRUE(script.Finished());
}

TEST(TouchScript, RejectsMalformedLinesWithTheLineNumber) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"x\": 1, \"y\": 2}\n{oops", "t.jsonl:2: not valid JSON"},
        {"{\"frame\": -1, \"finger\": 0, \"phase\": \"Began\", \"x\": 1, \"y\": 2}", "t.jsonl:1: \"frame\" must be"},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Pressed\", \"x\": 1, \"y\": 2}",
         "t.jsonl:1: unknown phase \"Pressed\""},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"x\": 1}", "t.jsonl:1: a pixel position needs both"},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"dx\": 1, \"dy\": 1}",
         "t.jsonl:1: a Began sample needs a position"},
        {"{\"frame\": 5, \"finger\": 0, \"phase\": \"Began\", \"x\": 1, \"y\": 2}\n{\"frame\": 4, \"finger\": 0, "
         "\"phase\": \"Ended\", \"dx\": 0, \"dy\": 0}",
         "t.jsonl:2: frame 4 comes after frame 5"},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"x\": 1, \"y\": 2, \"wx\": 1, \"wy\": 1}",
         "t.jsonl:1: give the position"},
        {"{\"frame\": 0, \"fingr\": 0}", "t.jsonl:1: unknown key \"fingr\""},
        {"[1, 2]", "t.jsonl:1: each line must be a JSON object"},
        {"{\"frame\": 3, \"key\": \"Q\"}", "t.jsonl:1: \"key\" must be \"R\", the restart key"},
        {"{\"frame\": 3, \"key\": \"R\", \"finger\": 0}", "t.jsonl:1: a key line has only \"frame\" and \"key\""},
        {"{\"frame\": 5, \"key\": \"R\"}\n{\"frame\": 4, \"finger\": 0, \"phase\": \"Began\", \"x\": 1, \"y\": 2}",
         "t.jsonl:2: frame 4 comes after frame 5"},
        {"{\"frame\": 0, \"finger\": 99999999999, \"phase\": \"Began\", \"x\": 1, \"y\": 2}",
         "t.jsonl:1: \"finger\" must be a 32-bit"},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"wx\": 1e39, \"wy\": 2}",
         "t.jsonl:1: \"wx\" is out of range"},
        {"{\"frame\": 0, \"press\": 3}", "t.jsonl:1: \"press\" must be the object path"},
        {"{\"frame\": 0, \"press\": \"\"}", "t.jsonl:1: \"press\" must be the object path"},
        {"{\"frame\": 0, \"press\": \"A/B\", \"finger\": 1}", "t.jsonl:1: a press line takes only"},
        {"{\"press\": \"A/B\"}", "t.jsonl:1: \"frame\" must be"},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"at\": \"\"}",
         "t.jsonl:1: \"at\" must be the name of an object"},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"at\": 3}",
         "t.jsonl:1: \"at\" must be the name of an object"},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"at\": \"P0 Jony\", \"x\": 1, \"y\": 2}",
         "t.jsonl:1: give the position as x/y or as \"at\""},
        {"{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"at\": \"P0 Jony\", \"wy\": \"up\"}",
         "t.jsonl:1: \"wx\" and \"wy\" must be numbers"},
        {"\n{\"frame\": 0, \"finger\": 0, \"phase\": \"Began\", \"wx\": 1e400, \"wy\": 2}",
         "t.jsonl:2: not valid JSON (column 55: number overflow parsing '1e400' (field \"wx\"))"},
    };
    for (const Case& c : cases) {
        TouchScript script;
        std::string error;
        EXPECT_FALSE(script.Parse(c.text, "t.jsonl", error)) << c.text;
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test and the rest of the message stays free to change.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error;
        // A failed parse keeps nothing, not even the good first line of the cases whose second
        // line is wrong.
        EXPECT_TRUE(script.entries().empty());
    }
}

TEST(TouchScript, AnAtSampleTouchesTheNamedObjectsScreenPointPlusItsWorldOffsetWhenFed) {
    TouchScript script;
    std::string error;
    // With "at", wx and wy are a world offset from the named object instead of a position, and one
    // left out counts as 0, as wx does in the first line.
    ASSERT_TRUE(script.Parse(R"({"frame": 0, "finger": 1, "phase": "Began", "at": "P0 Jony", "wy": 0.7}
{"frame": 1, "finger": 1, "phase": "Moved", "at": "P0 Jony Badge/Icon", "wx": -1, "wy": 2}
{"frame": 2, "finger": 1, "phase": "Ended", "at": "Nobody"}
)",
                             "t.jsonl", error))
        << error;
    auto toScreen = [](Vec2 w) { return Vec2{w.x * 10.f, w.y * 10.f}; };
    std::vector<std::string> asked;
    // Plays the world's object lookup and notes every name it is asked for. An empty optional
    // means that no such object exists; otherwise the answer is already in pixels, with the offset
    // added before the conversion.
    auto objects = [&](const std::string& name, Vec2 offset) -> std::optional<Vec2> {
        asked.push_back(name);
        if (name == "Nobody") return std::nullopt;
        const Vec2 base = name == "P0 Jony" ? Vec2{1.f, 0.f} : Vec2{5.f, 6.f};
        return toScreen(base + offset);
    };
    std::vector<TouchSample> f0, f1, f2;
    EXPECT_TRUE(script.Feed(0, toScreen, objects, f0, error));
    EXPECT_TRUE(script.Feed(1, toScreen, objects, f1, error));
    ASSERT_EQ(f0.size(), 1u);
    // The object at (1, 0) plus the offset (0, 0.7) is (1, 0.7) in world units, which is pixel
    // (10, 7).
    EXPECT_EQ(f0[0].position, (Vec2{10.f, 7.f}));
    ASSERT_EQ(f1.size(), 1u);
    // (5, 6) plus (-1, 2) is (4, 8), or pixel (40, 80). The delta is taken from the finger's
    // previous pixel (10, 7) even though the two samples name different objects.
    EXPECT_EQ(f1[0].position, (Vec2{40.f, 80.f}));
    EXPECT_EQ(f1[0].deltaPosition, (Vec2{30.f, 73.f}));
    // The missing object comes to light only now, because Parse accepted the line. Feed adds no
    // sample for it, and the error gives both the script line and the frame.
    EXPECT_FALSE(script.Feed(2, toScreen, objects, f2, error));
    EXPECT_TRUE(f2.empty());
    EXPECT_EQ(error, "t.jsonl:3: no active object named \"Nobody\" at frame 2");
    // One lookup for each sample, in feeding order, and none made ahead of time while parsing.
    EXPECT_EQ(asked, (std::vector<std::string>{"P0 Jony", "P0 Jony Badge/Icon", "Nobody"}));
}

TEST(TouchScript, ARecordingReplaysAsTheSamplesThatWereRecorded) {
    const std::string path = ::testing::TempDir() + "tovek_recording.jsonl";
    // The coordinates are multiples of 1/8, which binary floats hold exactly, so the comparisons
    // below can ask for equality. The deltas in frame3 agree with the positions: 650.125 - 640.5
    // is 9.625 and 391 - 360.25 is 30.75.
    std::vector<TouchSample> frame0{{1000, FingerPhase::Began, {640.5f, 360.25f}, {0.f, 0.f}}};
    std::vector<TouchSample> frame3{{1000, FingerPhase::Moved, {650.125f, 391.f}, {9.625f, 30.75f}},
                                    {2, FingerPhase::Began, {10.f, 20.f}, {0.f, 0.f}}};
    {
        TouchRecorder rec;
        std::string error;
        ASSERT_TRUE(rec.Open(path, error)) << error;
        rec.Write(0, frame0);
        // A frame without touches must not upset the replay, nor may the restart that is written
        // between two frames of samples.
        rec.Write(1, {});
        rec.WriteRestart(2);
        rec.Write(3, frame3);
        // Close comes before the script is loaded from the same path, and it reports failure
        // through its own result and error.
        ASSERT_TRUE(rec.Close(error)) << error;
    }
    TouchScript script;
    std::string error;
    ASSERT_TRUE(script.Load(path, error)) << error;
    auto identity = [](Vec2 w) { return w; };
    std::vector<TouchSample> got0, got3;
    script.Feed(0, identity, got0);
    script.Feed(3, identity, got3);
    ASSERT_EQ(got0.size(), 1u);
    ASSERT_EQ(got3.size(), 2u);
    // Both samples of frame 3 are compared by index, so their order within the frame has to
    // survive as well.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got3[i].fingerId, frame3[i].fingerId);
        EXPECT_EQ(got3[i].phase, frame3[i].phase);
        EXPECT_EQ(got3[i].position, frame3[i].position);
        EXPECT_EQ(got3[i].deltaPosition, frame3[i].deltaPosition);
    }
    EXPECT_EQ(got0[0].position, frame0[0].position);
    // Restarts are kept apart from the touch samples and are asked for by frame.
    EXPECT_EQ(script.restartFrames(), (std::vector<int64_t>{2}));
    EXPECT_TRUE(script.RestartsAt(2));
    EXPECT_FALSE(script.RestartsAt(3));
    std::remove(path.c_str());
    // With the file gone, loading fails and the error must name it.
    EXPECT_FALSE(script.Load(path, error));
    EXPECT_NE(error.find("tovek_recording.jsonl"), std::string::npos) << error;
}

TEST(Options, ParsesValuesAndRejectsBadOnesNamingTheOption) {
    std::string error;
    auto o =
        ParseOptions({"--headless", "--scene", "Sandbox", "--seed", "42", "--seconds", "2.5", "--fps", "30"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->scene, "Sandbox");
    EXPECT_EQ(o->seed, 42u);
    EXPECT_DOUBLE_EQ(o->seconds, 2.5);
    EXPECT_EQ(o->fps, 30);
    // The result is assigned to the same variable, yet nothing carries over from the first call:
    // each parse starts from the defaults, which is why humanPort is still -1 below.
    o = ParseOptions({"--mode", "doubles", "--cpu-level", "4", "--score", "0-1", "--no-analytics"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->mode, "doubles");
    EXPECT_EQ(o->cpuLevel, 4);
    EXPECT_EQ(o->scoreWon, 0);
    EXPECT_EQ(o->scoreLost, 1);
    EXPECT_TRUE(o->noAnalytics);
    EXPECT_EQ(o->humanPort, -1) << "drawn unless given";
    for (int port : {0, 1}) {
        auto forced = ParseOptions({"--human-port", std::to_string(port)}, error);
        ASSERT_TRUE(forced) << error;
        EXPECT_EQ(forced->humanPort, port);
    }
    // Ranges are tried just outside their ends, such as 0 and 6 for a CPU level from 1 to 5. A
    // following word that starts with a dash is still taken as the value, so "-3" is reported as a
    // bad seed. A score of "1-01" fails although its numbers would read as 1 and 1. The -1 that
    // stands for a port not given cannot be passed by hand.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--seed"}, "option --seed needs a value"},
        {{"--seed", "-3"}, "option --seed expects a non-negative integer"},
        {{"--fps", "0"}, "option --fps expects an integer from 1 to 1000"},
        {{"--seconds", "abc"}, "option --seconds expects a number"},
        {{"--log-level", "loud"}, "option --log-level expects info, warning, error or off"},
        {{"--screenshot-at", "1"}, "option --screenshot-at needs --screenshot FILE"},
        {{"--mode", "triples"}, "option --mode expects singles, doubles or training, got \"triples\""},
        {{"--cpu-level", "6"}, "option --cpu-level expects an integer from 1 to 5"},
        {{"--cpu-level", "0"}, "option --cpu-level expects an integer from 1 to 5"},
        {{"--score", "2-0"}, "option --score expects W-L"},
        {{"--score", "1:0"}, "option --score expects W-L"},
        {{"--score", "1-01"}, "option --score expects W-L"},
        {{"--human-port", "2"}, "option --human-port expects an integer from 0 to 1, got \"2\""},
        {{"--human-port", "-1"}, "option --human-port expects an integer from 0 to 1"},
        {{"--human-port", "left"}, "option --human-port expects an integer from 0 to 1"},
        {{"--human-port"}, "option --human-port needs a value"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseOptions(c.args, error));
        // The message may stand anywhere in the error here, unlike the prefix test for scripts.
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    }
}

}  // namespace
}  // namespace tovek::app
