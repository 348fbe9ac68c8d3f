/*
 * Runs the application headless inside the test process and checks where a run begins and how long
 * it lasts. Each test fills an Options, builds an Application from it and calls Run, then reads
 * the exit value, the world or the captured log. The world is read while the Application is still
 * in scope.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/application.h"
#include "app/game_tools.h"
#include "engine/core/log.h"
#include "game/match/ai_game_controller.h"

namespace tovek::app {
namespace {

TEST(StartScene, ARunWithoutASceneBeginsInTheMenu) {
    LogCapture logs;
    Options o;
    o.headless = true;
    o.frames = 1;
    Application app(o);
    ASSERT_EQ(app.Run(), 0);
    EXPECT_EQ(app.world().activeScene(), "Launcher");
}

TEST(StartScene, AnUnknownSceneFailsTheRunNamingIt) {
    LogCapture logs;
    Options o;
    o.headless = true;
    o.frames = 1;
    o.scene = "Nope";
    Application app(o);
    EXPECT_EQ(app.Run(), 1);
    EXPECT_TRUE(logs.ContainsSubstring("Unknown scene \"Nope\""));
}

TEST(StartScene, SecondsCountGameTimeInWholeSteps) {
    // A step is 0.02 s whatever the frame rate, so 2 s at 30 fps makes 100 steps. Half a step,
    // 0.01 s, already counts as 1. At 10 fps, 0.14 s makes 7 steps, not the 10 that two whole
    // frames would hold.
    struct Case {
        int fps;
        double seconds;
        int64_t steps;
    } cases[] = {{50, 1.0, 50},  {60, 1.0, 50},     {50, 0.5, 25},      {30, 2.0, 100},   {50, 0.01, 1},
                 {50, 0.011, 1}, {50, 100.0, 5000}, {50, 660.0, 33000}, {100, 10.0, 500}, {50, 0.0, 0},
                 {25, 0.5, 25},  {10, 0.14, 7},     {7, 1.0, 50}};
    for (const Case& c : cases) {
        LogCapture logs;
        Options o;
        o.headless = true;
        o.fps = c.fps;
        o.seconds = c.seconds;
        Application app(o);
        ASSERT_EQ(app.Run(), 0);
        EXPECT_EQ(app.world().clock().StepCount(), c.steps) << c.fps << " fps, " << c.seconds << " s";
    }
}

TEST(StartScene, ARecordedRestartReplaysAsAReloadInItsFrame) {
    // The Sandbox's countdown has run after 3 s; a restart in frame 190 starts it again.
    const std::string path = ::testing::TempDir() + "tovek_restart.jsonl";
    for (const bool restart : {false, true}) {
        std::ofstream(path) << (restart ? "{\"frame\": 190, \"key\": \"R\"}\n" : "");
        LogCapture logs;
        Options o;
        o.headless = true;
        o.fps = 50;
        o.frames = 200;
        o.touchScript = path;
        o.scene = "Sandbox";
        Application app(o);
        GameTools tools;
        std::string error;
        ASSERT_TRUE(tools.Install(app, error)) << error;
        ASSERT_EQ(app.Run(), 0);
        ASSERT_NE(game::AIGameController::gameController(), nullptr);
        // Frame 190 is 3.8 s in and the run ends at 4 s, so a restarted countdown has had about
        // 0.2 s of its 3 s.
        EXPECT_EQ(game::AIGameController::gameController()->isGameStarted, !restart) << "restart " << restart;
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tovek::app
