// The agent monitor's panel: its lines, the value bar, placement and the shared canvas.
#include <gtest/gtest.h>

#include "agents/agent_monitor.h"
#include "agents_fixture.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"

namespace tovek::game::testing {
namespace {

class AgentMonitorTest : public AgentsTest {
  protected:
    void SetUp() override {
        Object* cam = world.CreateObject("Main Camera");
        cam->tag = "MainCamera";
        cam->SetPosition(Vec3{0.f, 0.f, -10.f});
        cam->AddComponent<Camera>();
        Setup s;
        Build(s);
        first = agents[0]->object().AddComponent<AgentMonitor>();
        second = agents[1]->object().AddComponent<AgentMonitor>();
        second->fixedPosition = true;
        Steps(1);
    }
    AgentMonitor* first = nullptr;
    AgentMonitor* second = nullptr;
};

TEST_F(AgentMonitorTest, PanelLinesFollowTheSwitches) {
    agents[0]->CummulativeReward = 1.234f;
    agents[0]->stepCounter = 7;
    first->DisplayState = true;
    first->DisplayAction = true;
    agents[0]->agentStoredAction = {0.5f, -1.f};
    const std::string state = [&] {
        std::string s = "State : ";
        for (float f : agents[0]->CollectState()) {
            char b[16];
            std::snprintf(b, sizeof b, "%.2f ", static_cast<double>(f));
            s += b;
        }
        return s;
    }();
    Frames(1, 0.f);
    EXPECT_EQ(first->texts->text,
              "Brain name : TestBrain\nMode : Heuristic\nFrame Count :7\nReward : 1.23\n"
              "Maximum Reward : 1.23\n" +
                  state + "\nAction : 0.50 -1.00 \n");
    // Discrete spaces show the first number truncated; switches off drop their lines.
    brain->brainParameters.actionSpaceType = StateType::discrete;
    agents[0]->agentStoredAction = {3.9f};
    first->DisplayBrainName = first->DisplayBrainType = first->DisplayFrameCount = first->DisplayState = false;
    first->DisplayCurrentReward = false;
    agents[0]->CummulativeReward = 0.5f;
    EXPECT_EQ(first->PanelText(), "Maximum Reward : 1.23\nAction : 3\n");
}

TEST_F(AgentMonitorTest, ValueBarShowsSizeAndSign) {
    struct Case {
        float value, bar, max;
        bool green;
    };
    const Case cases[] = {{-0.4f, 0.4f, 1.f, false}, {0.f, 0.f, 1.f, false}, {2.5f, 2.5f, 2.5f, true}};
    for (const Case& c : cases) {
        agents[0]->value = c.value;
        Frames(1, 0.f);
        EXPECT_FLOAT_EQ(first->slider->value, c.bar);
        EXPECT_FLOAT_EQ(first->slider->maxValue, c.max);
        EXPECT_EQ(first->slider->fillColor.g, c.green ? 1.f : 0.f);
    }
}

TEST_F(AgentMonitorTest, MonitorsShareOneCanvasAndPlaceTheirPanels) {
    Object* canvas = world.Find(AgentMonitor::kCanvasName);
    ASSERT_NE(canvas, nullptr);
    EXPECT_NE(canvas->GetComponent<Canvas>(), nullptr);
    ASSERT_TRUE(first->monitor && second->monitor);
    EXPECT_NE(first->monitor.Get(), second->monitor.Get());
    EXPECT_EQ(first->monitor->parent(), canvas);
    EXPECT_EQ(second->monitor->parent(), canvas);
    // The fixed panel sits at the top-left corner.
    EXPECT_EQ(second->monitor->GetComponent<UiRect>()->anchorMin, (Vec2{0.f, 1.f}));
    // The following one is scaled by its depth: 40 -> 0.5, 10 -> 2, 1 or less -> 20.
    EXPECT_FLOAT_EQ(AgentMonitor::ScaleAt(40.f), 0.5f);
    EXPECT_FLOAT_EQ(AgentMonitor::ScaleAt(10.f), 2.f);
    EXPECT_FLOAT_EQ(AgentMonitor::ScaleAt(0.5f), 20.f);
    EXPECT_FLOAT_EQ(first->monitor->local.scale.x, 2.f);  // the agent is 10 in front of the camera
    // Behind the camera the panel hides.
    agents[0]->object().SetPosition(Vec3{0.f, 0.f, -20.f});
    Frames(1, 0.f);
    EXPECT_FALSE(first->monitor->activeSelf());
    // A destroyed monitor takes its panel along. The panel is watched through a reference: the
    // object itself is freed at the end of the frame, after which nothing may read it.
    Ref<Object> panel = second->monitor.Get();
    ASSERT_TRUE(panel);
    world.Destroy(second);
    Frames(1, 0.f);
    EXPECT_FALSE(panel);
    EXPECT_EQ(world.Find(AgentMonitor::kCanvasName)->children().size(), 1u);
}

}  // namespace
}  // namespace tovek::game::testing
