// The Sandbox scene on a 1280 x 720 screen, played one physics step per frame with touch samples
// injected as the touch screen would report them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/scene_builder.h"
#include "game/characters/jony.h"
#include "game/match/sandbox_rules.h"
#include "support/world_fixture.h"

namespace tovek::game::testing {

class SandboxTest : public tovek::testing::WorldTest {
  protected:
    void SetUp() override {
        Screen::SetSize(1280, 720);
        Input::Reset();
        SceneBuilder::InstallSceneLoader(world);
        ASSERT_TRUE(world.LoadSceneNow("Sandbox"));
        human = world.Find("Jony")->GetComponent<Jony>();
        cpu = world.Find("Jony CPU")->GetComponent<Jony>();
        rules = world.FindComponent<SandboxRules>();
        ASSERT_TRUE(human && cpu && rules);
    }
    void Frame(std::initializer_list<TouchSample> samples = {}) {
        Input::BeginFrame(1280, 720);
        for (const auto& s : samples) Input::InjectSample(s);
        world.RunFrame(0.02f);
        world.EndOfFrame();
    }
    /// Where a finger touches the fighter's chest, in screen pixels.
    Vec2 ScreenOf(const Player* pc) const {
        Vec3 s = Camera::main()->WorldToScreenPoint(pc->object().position() + Vec3{0.f, 0.7f, 0.f});
        return {s.x, s.y};
    }
    LogCapture logs;
    Jony* human = nullptr;
    Jony* cpu = nullptr;
    SandboxRules* rules = nullptr;
};

}  // namespace tovek::game::testing
