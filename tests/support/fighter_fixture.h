// A small stage (floor top at y = 0, ledge at x = 8) with two Jonys: the human's at x = 0 facing
// right and a second at x = 1.5 facing left. Steps run one physics step per frame.
#pragma once

#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/scene/scene_builder.h"
#include "game/characters/jony.h"
#include "game/fighter/player_holder.h"
#include "game/match/ai_game_controller.h"
#include "support/world_fixture.h"

namespace tovek::game::testing {

class FighterTest : public tovek::testing::WorldTest {
  protected:
    void SetUp() override {
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow("TestFighterStage")) << LoggedErrors();
        jony = world.Find("Jony")->GetComponent<Jony>();
        target = world.Find("Target")->GetComponent<Jony>();
        ASSERT_NE(jony, nullptr);
        ASSERT_NE(target, nullptr);
        Steps(3);  // start, land, settle
    }
    static TouchSample Sample(FingerPhase phase, Vec2 delta, int finger = 0) {
        TouchSample s;
        s.fingerId = finger;
        s.phase = phase;
        s.deltaPosition = delta;
        return s;
    }
    /// Delivers a Moved sample to Jony, then runs one step.
    void MoveStep(Vec2 delta) {
        jony->OnTouchMoved(Sample(FingerPhase::Moved, delta));
        Steps(1);
    }
    float Now() const { return world.clock().Now(); }
    std::string LoggedErrors() const {
        std::string all;
        for (const auto& m : logs.Messages())
            if (m.level == LogLevel::Error) all += m.text + "\n";
        return all;
    }

    LogCapture logs;  // fighters log their creation and missing badges; keep the output quiet
    Jony* jony = nullptr;
    Jony* target = nullptr;
};

}  // namespace tovek::game::testing
