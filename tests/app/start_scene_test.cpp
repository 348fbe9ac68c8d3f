#include <gtest/gtest.h>

#include "app/application.h"
#include "engine/core/log.h"

namespace tovek::app {
namespace {

TEST(StartScene, ARunWithoutASceneBeginsInTheRegistrysStartScene) {
    LogCapture logs;
    Options o;
    o.headless = true;
    o.frames = 1;
    Application app(o);
    ASSERT_EQ(app.Run(), 0);
    EXPECT_EQ(app.world().activeScene(), "Sandbox");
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

}  // namespace
}  // namespace tovek::app
