#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/log.h"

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
    struct Case {
        int fps;
        double seconds;
        int64_t steps;
    } cases[] = {{50, 1.0, 50}, {60, 1.0, 50}, {50, 0.5, 25}, {30, 2.0, 100}};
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

}  // namespace
}  // namespace tovek::app
