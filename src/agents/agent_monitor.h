// An on-screen panel for watching one agent: its brain, mode, step count, rewards, state and action
// as text, and a bar for the size and sign of its value estimate. It follows the agent on the screen
// or stays in the top-left corner. All monitors of a scene share the canvas "AgentMonitorCanvas".
#pragma once

#include <string>
#include <vector>

#include "engine/scene/component.h"

namespace tovek {
class Image;
class Slider;
class Text;
}  // namespace tovek

namespace tovek::game {

class Agent;

class AgentMonitor : public Component {
    TOVEK_COMPONENT(AgentMonitor, Component)

    bool fixedPosition = false;
    float verticalOffset = 10.f;
    bool DisplayBrainName = true;
    bool DisplayBrainType = true;
    bool DisplayFrameCount = true;
    bool DisplayCurrentReward = true;
    bool DisplayMaxReward = true;
    bool DisplayState = false;
    bool DisplayAction = false;

    Ref<Agent> agent;
    Ref<Text> texts;
    Ref<Object> monitor;
    Ref<Slider> slider;
    Ref<Image> fill;
    float maxReward = 0.f;

    static constexpr const char* kCanvasName = "AgentMonitorCanvas";
    static constexpr const char* kTemplateName = "agent_monitor";

    void onStart() override;
    void onFrame() override;
    void onDestroy() override;

    /// The panel's text for the agent as it stands (what `onFrame` shows).
    std::string PanelText();
    /// The same text into `out`, replacing what it held and keeping its capacity.
    void WritePanelText(std::string& out);
    /// The scale of a following panel at depth d in front of the camera.
    static float ScaleAt(float depth) { return 20.f * std::min(1.f, 1.f / depth); }

  private:
    std::vector<float> state_;
};

}  // namespace tovek::game
