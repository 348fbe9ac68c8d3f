// Games in one process, each in a context of its own, played on threads side by side: each gives
// exactly the trace and state hash it gives alone.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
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
#include "game/common/game_prefs.h"
#include "game/common/game_settings.h"
#include "game/hud/effects_switch.h"
#include "game/match/initial_spawner.h"
#include "native/native_game.h"
#include "support/temp_dir.h"

namespace tovek::app {
namespace {

struct Played {
    // Stays -1 when parsing or installing fails before the run, so such a game cannot be taken for
    // one that ended with 0.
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

// Binary mode keeps the bytes as they are, since the traces are compared exactly. A file that
// cannot be opened reads as empty.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Plays `game` headless through the executable's own set-up in a fresh context bound to this thread.
Played Play(const Game& game, const std::filesystem::path& folder) {
    GameContext context;
    // Bound before the log level, options and application are touched, so that they work on this
    // context. Locals are destroyed in reverse order, so the tools and the application go first,
    // then the binding, then the context.
    GameContext::Scope bound(context);
    Log::SetLevel(LogLevel::Off);
    Played out;
    // Scene and seed together name the file. Games that share a folder at the same time must
    // therefore differ in at least one of them, as the two CpuVsCpu games do by seed.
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
    // An early return leaves status at -1 and the reason in out.error.
    if (!options) return out;
    Application app(*options);
    GameTools tools;
    if (!tools.Install(app, out.error)) return out;
    out.status = app.Run();
    if (tools.Failed()) out.error = tools.error();
    // The hash is taken while the application, and with it the world, still exists.
    out.hash = StateHash(app.world());
    out.trace = ReadAll(trace);
    std::filesystem::remove(trace);
    return out;
}

TEST(ParallelGames, EachGameOnItsOwnThreadPlaysAsItDoesAlone) {
    Audio::SetOutputEnabled(false);
    const std::vector<Game> games = {
        {"CpuVsCpu", 3, 900}, {"CpuVsCpu", 4, 900}, {"Arena", 5, 600}, {"BranchlyPersonVSAI", 6, 600}};
    // The two rounds get separate folders, so the threaded games start without anything the lone
    // ones stored.
    tovek::testing::TempDir alone("parallel_games_alone"), together("parallel_games_together");
    std::vector<Played> expected;
    for (const Game& g : games) {
        expected.push_back(Play(g, alone.path()));
        // A failed baseline would make the comparison below worthless, so the test stops here.
        ASSERT_EQ(expected.back().status, 0) << g.scene << ": " << expected.back().error;
        // A minimum size rules out that two empty or nearly empty traces are found equal.
        ASSERT_GT(expected.back().trace.size(), 1000u) << g.scene;
    }
    // The seeds matter, so equal results below are not a matter of every run being the same.
    EXPECT_NE(expected[0].hash, expected[1].hash);
    EXPECT_NE(expected[0].trace, expected[1].trace);

    // Sized before a thread starts, so the vector does not reallocate while threads write. Each
    // thread writes only its own element, which needs no lock.
    std::vector<Played> got(games.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < games.size(); ++i)
        threads.emplace_back([&, i] { got[i] = Play(games[i], together.path()); });
    // The results may be read only after the joins. No ASSERT stands between starting and joining,
    // because an early return would destroy a joinable thread and end the process.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < games.size(); ++i) {
        SCOPED_TRACE(games[i].scene + " seed " + std::to_string(games[i].seed));
        EXPECT_EQ(got[i].status, 0) << got[i].error;
        // Formatted hashes are compared so that a failure shows them in their readable form.
        EXPECT_EQ(FormatStateHash(got[i].hash), FormatStateHash(expected[i].hash));
        // EXPECT_TRUE on the comparison keeps a failure from printing both traces in full, as
        // EXPECT_EQ would.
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
    // No scope is bound here, so these two are the process's own values, kept to show at the end
    // that the work in a and b did not touch them.
    const LogLevel processLevel = Log::Level();
    const uint64_t processState = Random::State();
    uint32_t drawnInA, drawnInB;
    {
        GameContext::Scope bound(b);
        // The same seed as in a, set and drawn from between a's seeding and a's first draw.
        Random::Seed(7);
        drawnInB = Random::NextU32();
        EXPECT_EQ(Log::Level(), LogLevel::Info) << "a fresh context logs from info up";
    }
    {
        GameContext::Scope bound(a);
        // This is a's first number after its seed, so it must equal b's first. With a source
        // shared by both, it would be the second number of the sequence.
        drawnInA = Random::NextU32();
        EXPECT_EQ(Log::Level(), LogLevel::Error);
        {
            GameContext::Scope nested(b);
            // b was never given a world, and binding it must show that even when it is nested
            // inside another scope.
            EXPECT_EQ(World::Current(), nullptr);
        }
        EXPECT_EQ(&GameContext::Current(), &a) << "a scope gives back the binding it replaced";
    }
    EXPECT_EQ(drawnInA, drawnInB);
    // Two seedings and two draws have happened since this state was read, all inside scopes.
    EXPECT_EQ(Random::State(), processState);
    EXPECT_EQ(Log::Level(), processLevel);
    EXPECT_EQ(&GameContext::Current(), &GameContext::Process());
}

// The spawner reads the human's port at the first frame and the effects are read at every frame:
// both after the other game was set up on the same thread.
TEST(ParallelGames, TwoGamesOnOneThreadPlayEachWithTheSettingsOfItsOwnCommandLine) {
    Audio::SetOutputEnabled(false);
    tovek::testing::TempDir folder("parallel_games_settings");
    // The context is declared before the application and the tools, so it is destroyed after them
    // even when a failed ASSERT skips the orderly teardown at the end.
    struct Side {
        std::vector<std::string> args;
        GameContext context;
        std::unique_ptr<Application> app;
        std::unique_ptr<GameTools> tools;
    } sides[2];
    // Twenty frames are enough, since what is checked is settings and the spawner's first frame.
    const std::vector<std::string> common = {"--headless", "--scene", "BranchlyPersonVSAI", "--fps",       "50",
                                             "--frames",   "20",      "--no-analytics",     "--log-level", "off"};
    // The two command lines differ in port, level, effects and reload, so a setting that leaked
    // from one game to the other would show in the checks below.
    sides[0].args = {
        "--human-port", "0", "--cpu-level", "2", "--no-effects", "--data-dir", (folder.path() / "a").string()};
    sides[1].args = {
        "--human-port", "1", "--cpu-level", "4", "--reload-on-game-end", "--data-dir", (folder.path() / "b").string()};
    for (Side& side : sides) {
        // The shared arguments go in front of the side's own.
        side.args.insert(side.args.begin(), common.begin(), common.end());
        GameContext::Scope bound(side.context);
        std::string error;
        auto options = ParseOptions(side.args, error);
        ASSERT_TRUE(options) << error;
        side.app = std::make_unique<Application>(*options);
        side.tools = std::make_unique<GameTools>();
        ASSERT_TRUE(side.tools->Install(*side.app, error)) << error;
        // Starting, advancing and finishing are called separately, in place of Run, so that both
        // games are set up before either plays a frame.
        ASSERT_TRUE(side.app->StartHeadless());
    }
    for (Side& side : sides) {
        GameContext::Scope bound(side.context);
        // The call itself plays the frame and returns false once the run is over, so the body
        // stays empty.
        while (side.app->AdvanceHeadless()) {
        }
        EXPECT_EQ(side.app->FinishHeadless(), 0);
    }
    // Follows from the arguments above: side 0 passed --no-effects and no reload option, side 1
    // the reverse.
    const struct {
        int humanPort, cpuLevel;
        bool effects, reload;
    } expected[2] = {{0, 2, false, false}, {1, 4, true, true}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("game " + std::to_string(i));
        GameContext::Scope bound(sides[i].context);
        // Current() answers for whichever context is bound, so the scope above decides whose
        // settings are read.
        const game::GameSettings& s = game::GameSettings::Current();
        EXPECT_EQ(s.humanPort, expected[i].humanPort);
        EXPECT_EQ(s.cpuLevel, expected[i].cpuLevel);
        EXPECT_EQ(s.effects, expected[i].effects);
        EXPECT_EQ(s.reloadOnGameEnd, expected[i].reload);
        EXPECT_EQ(game::Effects::enabled(), expected[i].effects);
        const auto* spawner = sides[i].app->world().FindComponent<game::InitialSpawner>();
        ASSERT_TRUE(spawner);
        // Side 1 was set up last, so a spawner that read shared settings would have used port 1 in
        // both games.
        EXPECT_EQ(spawner->humanPortUsed, expected[i].humanPort);
        ASSERT_TRUE(game::GamePrefs::gamePrefs());
        EXPECT_EQ(game::GamePrefs::gamePrefs()->iCpuLevel, expected[i].cpuLevel);
    }
    EXPECT_EQ(game::GameSettings::Current().humanPort, -1) << "the process's own settings were left alone";
    // Each game is taken down with its own context bound, the tools before the application they
    // were installed into.
    for (Side& side : sides) {
        GameContext::Scope bound(side.context);
        side.tools.reset();
        side.app.reset();
    }
}

/// One game's row of answers, for up to two sides.
struct Answers {
    std::array<float, 2 * native::kStateSize> obs{};
    float reward[2] = {};
    uint8_t terminated[2] = {}, truncated[2] = {}, ended[2] = {}, won[2] = {};
    // The -1 in agentId marks a side without an answer; the test reads it for the game that has
    // one agent.
    int32_t agentId[2] = {-1, -1}, step[2] = {}, hits[2] = {}, kosDealt[2] = {}, kosTaken[2] = {}, length[2] = {};
    double dealt[2] = {}, taken[2] = {}, episodeReturn[2] = {};
    // The row holds pointers into this object, so the object must outlive each call that fills the
    // row. The order has to match the fields of native::Row; several neighbours share a type, so a
    // swap would still compile.
    native::Row Row() {
        return {obs.data(), reward,   terminated, truncated, agentId,       step,   dealt, taken,
                hits,       kosDealt, kosTaken,   ended,     episodeReturn, length, won};
    }
};

// The host gives each of its games its own settings: an Arena against itself (two agents) and one
// against the idle opponent (one), taken in turns on one thread.
TEST(ParallelGames, TheHostsGamesOnOneThreadKeepTheirOwnOpponents) {
    Audio::SetOutputEnabled(false);
    tovek::testing::TempDir folder("parallel_games_host");
    native::GameSettings self, idle;
    self.opponent = "self";
    self.dataDir = (folder.path() / "self").string();
    idle.opponent = "idle";
    idle.dataDir = (folder.path() / "idle").string();
    native::NativeGame a(self, 3, 0), b(idle, 4, 1);
    Answers ra, rb;
    ASSERT_TRUE(a.Reset(std::nullopt, ra.Row())) << a.error();
    ASSERT_TRUE(b.Reset(std::nullopt, rb.Row())) << b.error();
    const int64_t moves[4] = {0, 0, 0, 0};
    // The games take turns step by step, so each step comes right after one of the other game on
    // the same thread.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(a.Step(moves, ra.Row())) << a.error();
        ASSERT_TRUE(b.Step(moves, rb.Row())) << b.error();
    }
    EXPECT_GE(ra.agentId[1], 0) << "the self-play game answers for its second agent";
    // Two different ids show that the second side is an agent of its own and not a copy of the
    // first.
    EXPECT_NE(ra.agentId[0], ra.agentId[1]);
    EXPECT_EQ(rb.agentId[1], -1) << "the game against the idle opponent answers for one side only";
    EXPECT_EQ(game::GameSettings::Current().opponent, "") << "the process's own settings were left alone";
}

}  // namespace
}  // namespace tovek::app
