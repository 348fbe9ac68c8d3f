// --reload-on-game-end: an unattended CPU-against-CPU run reloads its scene at every game end, the
// end of a set included, always the restart delay after it; without the option a set's end waits
// for the buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/application.h"
#include "app/game_tools.h"
#include "app/options.h"
#include "engine/core/log.h"
#include "engine/scene/world.h"
#include "game/common/game_prefs.h"
#include "game/common/game_settings.h"
#include "game/match/ai_game_controller.h"
#include "support/temp_dir.h"

namespace tovek::app {
namespace {

struct GameEnds {
    std::vector<int64_t> ends;   ///< steps at which a game ended
    std::vector<int64_t> loads;  ///< steps at which a new load began
    std::vector<bool> setEnds;   ///< per game end: the set was over with it (a side had two wins)
    int gamesCounted = 0;
};

GameEnds Play(bool reloadOnGameEnd, int64_t frames) {
    tovek::testing::TempDir dir("reload_on_game_end");
    std::string error;
    std::vector<std::string> args = {
        "--headless",           "--scene",    "CpuVsCpu",          "--fps",         "50", "--frames",
        std::to_string(frames), "--data-dir", dir.path().string(), "--no-analytics"};
    if (reloadOnGameEnd) args.push_back("--reload-on-game-end");
    auto o = ParseOptions(args, error);
    EXPECT_TRUE(o) << error;
    EXPECT_EQ(o->reloadOnGameEnd, reloadOnGameEnd);
    LogCapture logs;
    logs.level = LogLevel::Warning;
    Application app(*o);
    GameTools tools;
    EXPECT_TRUE(tools.Install(app, error)) << error;
    GameEnds r;
    int lastLoad = 0;
    bool wasOver = false;
    int won = 0, lost = 0;
    app.afterFrame.push_back([&](int64_t) {
        World& w = app.world();
        const int64_t step = w.clock().StepCount();
        if (w.sceneLoadCount() != lastLoad) {
            if (lastLoad != 0) r.loads.push_back(step);
            lastLoad = w.sceneLoadCount();
            wasOver = false;
        }
        const auto* game = game::AIGameController::gameController();
        const bool over = game && game->IsOver();
        if (over && !wasOver) {
            r.ends.push_back(step);
            // The set's end resets the score at once; a game within it adds one win.
            const auto* prefs = game::GamePrefs::gamePrefs();
            r.setEnds.push_back(prefs && prefs->numGamesPlayerWon == 0 && prefs->numGamesAIWon == 0 && won + lost > 0);
        }
        wasOver = over;
        if (const auto* prefs = game::GamePrefs::gamePrefs()) {
            won = prefs->numGamesPlayerWon;
            lost = prefs->numGamesAIWon;
        }
    });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_FALSE(tools.Failed()) << tools.error();
    EXPECT_EQ(logs.Count(LogLevel::Error), 0);
    r.gamesCounted = game::AIGameController::numGamesEnded();
    game::GameSettings::Current() = game::GameSettings{};
    return r;
}

TEST(ReloadOnGameEnd, EveryGameEndReloadsTheSceneTheSetsLastToo) {
    const GameEnds r = Play(true, 30000);
    ASSERT_GE(r.ends.size(), 3u) << "a set of two or three games ended, and a game of the next";
    EXPECT_EQ(r.gamesCounted, static_cast<int>(r.ends.size()));
    bool sawSetEnd = false;
    // The load takes effect at the end of the frame in which the delay ran out, so the new scene's
    // first step is one later.
    const auto delay = std::lround(game::AIGameController::kRestartDelay / 0.02f) + 1;
    for (size_t i = 0; i < r.ends.size(); ++i) {
        sawSetEnd = sawSetEnd || r.setEnds[i];
        if (i >= r.loads.size()) break;  // the run stopped within the last delay
        EXPECT_EQ(r.loads[i] - r.ends[i], delay) << "game " << i << (r.setEnds[i] ? " (the set's end)" : "");
    }
    EXPECT_TRUE(sawSetEnd);
    EXPECT_GE(r.loads.size() + 1, r.ends.size());
    EXPECT_LE(r.loads.size(), r.ends.size());
}

TEST(ReloadOnGameEnd, WithoutItASetsEndWaitsForTheButtons) {
    const GameEnds r = Play(false, 30000);
    ASSERT_FALSE(r.ends.empty());
    // Games within the set reload; the one that ends the set leaves the scene as it is.
    ASSERT_TRUE(r.setEnds.back()) << "the run ends at a set's end";
    EXPECT_EQ(r.loads.size(), r.ends.size() - 1);
}

}  // namespace
}  // namespace tovek::app
