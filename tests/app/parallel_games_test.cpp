// Games in one process, each in a context of its own, played on threads side by side: each gives
// exactly the trace and state hash it gives alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/game_tools.h"
#include "app/options.h"
#include "app/state_hash.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_context.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/scene/world.h"
#include "support/temp_dir.h"

namespace tovek::app {
namespace {

struct Played {
    int status = -1;
    uint64_t hash = 0;
    std::string trace;
    std::string error;
};

struct Game {
    std::string scene;
    int seed;
    int frames;
};

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Plays `game` headless through the executable's own set-up in a fresh context bound to this thread.
Played Play(const Game& game, const std::filesystem::path& folder) {
    GameContext context;
    GameContext::Scope bound(context);
    Log::SetLevel(LogLevel::Off);
    Played out;
    const std::filesystem::path trace = folder / (game.scene + "-" + std::to_string(game.seed) + ".jsonl");
    std::vector<std::string> args = {"--headless",
                                     "--scene",
                                     game.scene,
                                     "--seed",
                                     std::to_string(game.seed),
                                     "--fps",
                                     "50",
                                     "--frames",
                                     std::to_string(game.frames),
                                     "--data-dir",
                                     folder.string(),
                                     "--no-analytics",
                                     "--trace",
                                     trace.string()};
    auto options = ParseOptions(args, out.error);
    if (!options) return out;
    Application app(*options);
    GameTools tools;
    if (!tools.Install(app, out.error)) return out;
    out.status = app.Run();
    if (tools.Failed()) out.error = tools.error();
    out.hash = StateHash(app.world());
    out.trace = ReadAll(trace);
    std::filesystem::remove(trace);
    return out;
}

TEST(ParallelGames, EachGameOnItsOwnThreadPlaysAsItDoesAlone) {
    Audio::SetOutputEnabled(false);
    const std::vector<Game> games = {
        {"CpuVsCpu", 3, 900}, {"CpuVsCpu", 4, 900}, {"Arena", 5, 600}, {"BranchlyPersonVSAI", 6, 600}};
    tovek::testing::TempDir alone("parallel_games_alone"), together("parallel_games_together");
    std::vector<Played> expected;
    for (const Game& g : games) {
        expected.push_back(Play(g, alone.path()));
        ASSERT_EQ(expected.back().status, 0) << g.scene << ": " << expected.back().error;
        ASSERT_GT(expected.back().trace.size(), 1000u) << g.scene;
    }
    // The seeds matter, so equal results below are not a matter of every run being the same.
    EXPECT_NE(expected[0].hash, expected[1].hash);
    EXPECT_NE(expected[0].trace, expected[1].trace);

    std::vector<Played> got(games.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < games.size(); ++i)
        threads.emplace_back([&, i] { got[i] = Play(games[i], together.path()); });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < games.size(); ++i) {
        SCOPED_TRACE(games[i].scene + " seed " + std::to_string(games[i].seed));
        EXPECT_EQ(got[i].status, 0) << got[i].error;
        EXPECT_EQ(FormatStateHash(got[i].hash), FormatStateHash(expected[i].hash));
        EXPECT_TRUE(got[i].trace == expected[i].trace) << "the traces differ";
    }
}

TEST(ParallelGames, AContextKeepsItsOwnRandomSourceAndLogLevel) {
    GameContext a, b;
    {
        GameContext::Scope bound(a);
        Random::Seed(7);
        Log::SetLevel(LogLevel::Error);
    }
    const LogLevel processLevel = Log::Level();
    const uint64_t processState = Random::State();
    uint32_t drawnInA, drawnInB;
    {
        GameContext::Scope bound(b);
        Random::Seed(7);
        drawnInB = Random::NextU32();
        EXPECT_EQ(Log::Level(), LogLevel::Info) << "a fresh context logs from info up";
    }
    {
        GameContext::Scope bound(a);
        drawnInA = Random::NextU32();
        EXPECT_EQ(Log::Level(), LogLevel::Error);
        {
            GameContext::Scope nested(b);
            EXPECT_EQ(World::Current(), nullptr);
        }
        EXPECT_EQ(&GameContext::Current(), &a) << "a scope gives back the binding it replaced";
    }
    EXPECT_EQ(drawnInA, drawnInB);
    EXPECT_EQ(Random::State(), processState);
    EXPECT_EQ(Log::Level(), processLevel);
    EXPECT_EQ(&GameContext::Current(), &GameContext::Process());
}

}  // namespace
}  // namespace tovek::app
