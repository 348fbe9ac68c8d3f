#include <gtest/gtest.h>

#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/common/my_utils.h"
#include "support/world_fixture.h"

namespace tovek {
namespace {

TEST(Clock, FramesRunZeroOneOrSeveralStepsAndCapTheCatchUp) {
    struct Case {
        float delta;
        float timeScale;
        int steps;
    } cases[] = {
        {0.01f, 1.f, 0},                    // not yet a whole step
        {0.02f, 1.f, 1},  {0.06f, 1.f, 3},  // a tolerance keeps rounding from giving 2
        {1.0f, 1.f, 12},                    // a stall catches up at most 0.25 s
        {0.5f, 0.f, 0},                     // time scale 0 freezes the game
        {0.04f, 0.5f, 1},
    };
    for (const Case& c : cases) {
        Clock clock;
        clock.timeScale = c.timeScale;
        EXPECT_EQ(clock.BeginFrame(c.delta), c.steps) << c.delta << " x" << c.timeScale;
    }
}

class CountSteps : public Component {
    TOVEK_COMPONENT(CountSteps, Component)
    int steps = 0;
    void onFixedStep() override { ++steps; }
};
TOVEK_DEFINE_COMPONENT(CountSteps, "CountSteps") {}

TEST(Clock, TheWorldRunsTheDueStepsAndTimeScaleZeroRunsNone) {
    World world;
    auto* c = world.CreateObject("C")->AddComponent<CountSteps>();
    world.RunFrame(0.06f);
    EXPECT_EQ(c->steps, 3);
    EXPECT_NEAR(world.clock().Now(), 0.06f, 1e-6f);
    world.clock().timeScale = 0.f;
    world.RunFrame(0.5f);
    EXPECT_EQ(c->steps, 3);
}

class Waits : public Component {
    TOVEK_COMPONENT(Waits, Component)
    std::vector<int64_t> endedAt;
    TimedSequence Wait(float s) {
        co_await game::MyUtils::WaitForSecondsFixed(s);
        endedAt.push_back(world().clock().StepCount());
    }
};
TOVEK_DEFINE_COMPONENT(Waits, "Waits") {}

TEST(Clock, WaitForSecondsFixedLastsWholeStepsAndAtLeastOne) {
    World world;
    auto* w = world.CreateObject("W")->AddComponent<Waits>();
    w->StartSequence(w->Wait(0.f));    // at least one step
    w->StartSequence(w->Wait(0.05f));  // strictly past 0.05: the third step
    w->StartSequence(w->Wait(0.04f));  // 0.04 is reached at step 2; strictly past it at step 3
    for (int i = 0; i < 5; ++i) world.RunFrame(0.02f);
    EXPECT_EQ(w->endedAt, (std::vector<int64_t>{1, 3, 3}));
}

}  // namespace
}  // namespace tovek
