// The state hash of `--hash`: equal for two runs with the same seed and touches, different as soon
// as one touch sample or the seed differs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/application.h"
#include "app/game_tools.h"
#include "app/options.h"
#include "app/state_hash.h"
#include "engine/core/log.h"

namespace tovek::app {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The hash at the end of a headless Sandbox run of 260 frames fed by `script`.
uint64_t RunHash(const std::string& script, uint64_t seed) {
    Options o;
    o.headless = true;
    o.scene = "Sandbox";
    o.frames = 260;
    o.seed = seed;
    o.seedGiven = true;
    o.touchScript = script;
    LogCapture quiet;
    Application app(o);
    GameTools tools;
    std::string error;
    EXPECT_TRUE(tools.Install(app, error)) << error;
    EXPECT_EQ(app.Run(), 0);
    return StateHash(app.world());
}

TEST(StateHash, SameSeedAndTouchesGiveTheSameHashAndOneChangedSampleOrSeedAnother) {
    const std::string moves = std::string(TOVEK_TEST_DATA) + "/sandbox_moves.jsonl";
    // The same script with one move sample turned the other way.
    std::string text = ReadFile(moves);
    const std::string from = "\"frame\": 12, \"finger\": 0, \"phase\": \"Moved\", \"dx\": 30";
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "\"frame\": 12, \"finger\": 0, \"phase\": \"Moved\", \"dx\": -30");
    const std::string changed = (std::filesystem::temp_directory_path() / "tovek_hash_changed.jsonl").string();
    std::ofstream(changed) << text;

    const uint64_t first = RunHash(moves, 7);
    EXPECT_EQ(RunHash(moves, 7), first);
    EXPECT_NE(RunHash(changed, 7), first);
    EXPECT_NE(RunHash(moves, 8), first);
    std::filesystem::remove(changed);
}

TEST(StateHash, IsAskedForWithHashAndPrintedAsSixteenHexDigits) {
    std::string error;
    auto o = ParseOptions({"--headless", "--hash"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->hash);
    EXPECT_FALSE(ParseOptions({"--headless"}, error)->hash);
    EXPECT_EQ(FormatStateHash(0x00ab00cd00ef0012ull), "00ab00cd00ef0012");
}

}  // namespace
}  // namespace tovek::app
