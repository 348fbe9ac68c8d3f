// A fresh world with the project settings applied, and helpers to step it.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/world.h"

namespace tovek::testing {

class WorldTest : public ::testing::Test {
  protected:
    WorldTest() {
        ProjectSettings::ApplyTo(world);
        Random::Seed(1);
    }
    /// Runs whole physics steps (one frame each).
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            world.RunFrame(world.clock().fixedDeltaTime);
            world.EndOfFrame();
        }
    }
    void Frames(int n, float delta) {
        for (int i = 0; i < n; ++i) {
            world.RunFrame(delta);
            world.EndOfFrame();
        }
    }
    World world;
};

}  // namespace tovek::testing
