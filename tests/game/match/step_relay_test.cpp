// The step relay ticks every behaviour tree exactly once per physics step, whatever the frame rate.
#include <gtest/gtest.h>

#include "engine/bt/behavior_tree.h"
#include "engine/bt/behavior_tree_manager.h"
#include "game/match/fixed_step_behaviour_manager.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

class StepRelay : public tovek::testing::WorldTest {
  protected:
    // A failed load is reported with EXPECT because gtest's ASSERT macros return without a value,
    // which a function returning a pointer cannot do.
    bt::BehaviorTree* MakeTree(const char* name) {
        auto* tree = world.CreateObject(name)->AddComponent<bt::BehaviorTree>();
        EXPECT_TRUE(tree->LoadFromJson(Json::parse(R"({"root": {"type": "Sequence", "children": [
            {"type": "Wait", "seconds": 0.05}, {"type": "Idle"}]}})"),
                                       "relay tree"));
        return tree;
    }
};

TEST_F(StepRelay, TreeTicksEqualPhysicsStepsAt25_50And100Fps) {
    // Each rate gets its own world, so the step and tick counters start from zero.
    for (int fps : {25, 50, 100}) {
        World w;
        ProjectSettings::ApplyTo(w);
        w.CreateObject("Relay")->AddComponent<FixedStepBehaviourManager>();
        auto* tree = w.CreateObject("Cpu")->AddComponent<bt::BehaviorTree>();
        ASSERT_TRUE(tree->LoadFromJson(Json::parse(R"({"root": {"type": "Idle"}})"), "idle"));
        int framesWithoutStep = 0, framesWithSeveral = 0;
        // Two seconds of frames at any rate. With 100 steps expected, a step lasts 0.02 s: a 0.04
        // s frame at 25 fps holds two, and at 100 fps about every second frame holds none.
        for (int i = 0; i < 2 * fps; ++i) {
            const int steps = w.RunFrame(1.f / static_cast<float>(fps));
            w.EndOfFrame();
            framesWithoutStep += steps == 0;
            framesWithSeveral += steps > 1;
        }
        const auto& manager = w.GetModule<bt::BehaviorTreeManager>();
        EXPECT_EQ(w.clock().StepCount(), 100) << fps << " fps";
        EXPECT_EQ(manager.ticks(), w.clock().StepCount()) << fps << " fps";
        EXPECT_EQ(tree->ticks(), w.clock().StepCount()) << fps << " fps";
        // Equal totals would prove little if every frame ran exactly one step, so the slow and
        // fast rates must show uneven frames.
        if (fps == 25) {
            EXPECT_GT(framesWithSeveral, 0);
        }
        if (fps == 100) {
            EXPECT_GT(framesWithoutStep, 0);
        }
    }
}

TEST_F(StepRelay, ASecondRelayDoesNotDoubleTheRate) {
    world.CreateObject("Relay")->AddComponent<FixedStepBehaviourManager>();
    world.CreateObject("Relay 2")->AddComponent<FixedStepBehaviourManager>();
    bt::BehaviorTree* tree = MakeTree("Cpu");
    // If both relays ticked the manager, ten steps would give 20 ticks.
    Steps(10);
    EXPECT_EQ(tree->ticks(), 10);
    EXPECT_EQ(world.GetModule<bt::BehaviorTreeManager>().ticks(), 10);
}

TEST_F(StepRelay, WithoutARelayNoTreeIsTicked) {
    bt::BehaviorTree* tree = MakeTree("Cpu");
    // These frames cover half a second, many physics steps long, so zero ticks comes from the
    // absent relay and not from a lack of steps.
    Frames(10, 0.05f);
    EXPECT_EQ(tree->ticks(), 0);
}

TEST_F(StepRelay, RunsAfterTheExecuterAndTouchesAndBeforeTheFighters) {
    const auto& order = ProjectSettings::Get().executionOrder;
    // Checked first because at() throws on a missing key. A lower number runs earlier.
    ASSERT_TRUE(order.count("FixedStepBehaviourManager"));
    const int relay = order.at("FixedStepBehaviourManager");
    EXPECT_LT(order.at("TouchController"), relay);
    EXPECT_LT(relay, order.at("Player"));
}

}  // namespace
}  // namespace tovek::game
