/*
 * Builds and refreshes the panel for the Agent on the same object. onStart finds or creates the
 * shared canvas, instantiates the panel template under it and keeps references to its parts.
 * onFrame then rewrites the text, updates the value bar and, unless the position is fixed, moves
 * and scales the panel to follow the agent. If the agent or the panel is missing, onFrame does
 * nothing.
 */
#include "agents/agent_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "agents/agent.h"
#include "agents/brain.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/render/camera.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(AgentMonitor, "AgentMonitor") {
    fields.Field("fixedPosition", &AgentMonitor::fixedPosition)
        .Field("verticalOffset", &AgentMonitor::verticalOffset)
        .Field("DisplayBrainName", &AgentMonitor::DisplayBrainName)
        .Field("DisplayBrainType", &AgentMonitor::DisplayBrainType)
        .Field("DisplayFrameCount", &AgentMonitor::DisplayFrameCount)
        .Field("DisplayCurrentReward", &AgentMonitor::DisplayCurrentReward)
        .Field("DisplayMaxReward", &AgentMonitor::DisplayMaxReward)
        .Field("DisplayState", &AgentMonitor::DisplayState)
        .Field("DisplayAction", &AgentMonitor::DisplayAction);
}

namespace {

// The panel is rewritten every frame into the text's own string: appending formatted numbers keeps
// its capacity, so a warm frame allocates nothing.
void AppendTwoDecimals(std::string& t, float v) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    // snprintf returns the length it wanted, not what fitted. The largest float needs 42
    // characters, so n is 42 while buf holds 31 and the terminator; the min keeps append inside
    // the buffer.
    if (n > 0) t.append(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
}

void AppendInt(std::string& t, long long v) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%lld", v);
    if (n > 0) t.append(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
}

template <class T>
T* FirstInChildren(Object* o) {
    return o ? o->GetComponentInChildren<T>(true) : nullptr;
}

}  // namespace

void AgentMonitor::onStart() {
    agent = object().GetComponent<Agent>();
    if (!agent) Log::Warning("AgentMonitor on " + ShortName(name()) + " finds no agent on its object", &object());
    // The first monitor to start creates the canvas and later ones find it by name. Render mode
    // and sorting order are set only on a Canvas added here, so one already present keeps its own.
    Object* canvasGo = world().FindByPath(kCanvasName, false);
    if (!canvasGo) canvasGo = world().CreateObject(kCanvasName);
    if (!canvasGo->GetComponent<Canvas>()) {
        auto* c = canvasGo->AddComponent<Canvas>();
        c->renderMode = Canvas::RenderMode::ScreenSpaceOverlay;
        c->sortingOrder = 100;
    }
    Object* panel = SceneBuilder::Instantiate(world(), kTemplateName, canvasGo);
    if (!panel) {
        Log::Error(std::string("AgentMonitor cannot load its panel template \"") + kTemplateName + "\"", &object());
        // monitor stays unset, which makes onFrame return early.
        return;
    }
    monitor = panel;
    slider = FirstInChildren<Slider>(panel);
    fill = slider ? FirstInChildren<Image>(&slider->object()) : nullptr;
    texts = panel->GetComponent<Text>();
    if (fixedPosition)
        if (auto* r = panel->GetComponent<UiRect>()) {
            // Anchors and pivot go to the top-left corner and x to 0, while y keeps the template's
            // value.
            r->anchorMin = r->anchorMax = r->pivot = Vec2{0.f, 1.f};
            r->anchoredPosition = Vec2{0.f, r->anchoredPosition.y};
        }
}

std::string AgentMonitor::PanelText() {
    std::string t;
    WritePanelText(t);
    return t;
}

void AgentMonitor::WritePanelText(std::string& t) {
    t.clear();
    Agent* a = agent.Get();
    if (!a) return;
    Brain* b = a->brain.Get();
    if (DisplayBrainName) {
        t += "Brain name : ";
        // Without a brain the label still gets its line, with nothing after it.
        if (b) t += b->name();
        t += "\n";
    }
    if (DisplayBrainType) {
        t += "Mode : ";
        if (b) t += BrainTypeName(b->brainType);
        t += "\n";
    }
    if (DisplayFrameCount) {
        t += "Frame Count :";
        AppendInt(t, a->stepCounter);
        t += "\n";
    }
    if (DisplayCurrentReward) {
        t += "Reward : ";
        AppendTwoDecimals(t, a->CummulativeReward);
        t += "\n";
    }
    if (DisplayMaxReward) {
        t += "Maximum Reward : ";
        AppendTwoDecimals(t, maxReward);
        t += "\n";
    }
    if (DisplayState && b) {
        // This runs the agent's own state collection once more for each panel update, apart from
        // the brain's calls, into a buffer that is reused between frames.
        a->CollectStateInto(state_);
        t += "State : ";
        if (b->brainParameters.stateSpaceType == StateType::continuous) {
            for (float f : state_) {
                AppendTwoDecimals(t, f);
                t += ' ';
            }
        } else if (!state_.empty()) {
            // A discrete state is a single number in the first element, shown without its
            // fraction: 2.9 gives 2.
            AppendInt(t, static_cast<int>(std::trunc(state_[0])));
        }
        t += "\n";
    }
    if (DisplayAction && b) {
        t += "Action : ";
        if (b->brainParameters.actionSpaceType == StateType::continuous) {
            for (float f : a->agentStoredAction) {
                AppendTwoDecimals(t, f);
                t += ' ';
            }
        } else if (!a->agentStoredAction.empty()) {
            AppendInt(t, static_cast<int>(std::trunc(a->agentStoredAction[0])));
        }
        t += "\n";
    }
}

void AgentMonitor::onFrame() {
    Agent* a = agent.Get();
    if (!a || !monitor) return;
    // maxReward starts at 0, so a run with only negative totals shows 0.00.
    if (a->CummulativeReward > maxReward) maxReward = a->CummulativeReward;
    if (Text* t = texts.Get()) WritePanelText(t->text);
    if (Slider* s = slider.Get()) {
        const float v = std::fabs(a->value);
        // The range grows before the value is set and does not shrink here. With maxValue 1 and an
        // estimate of -2.5, maxValue becomes 2.5 and the bar is full and red; an estimate of 0 is
        // red too.
        if (s->maxValue < v) s->maxValue = v;
        s->value = v;
        const Color colour = a->value > 0.f ? Color{0.f, 1.f, 0.f, 1.f} : Color{1.f, 0.f, 0.f, 1.f};
        s->fillColor = colour;
        if (Image* f = fill.Get()) f->color = colour;
    }
    if (fixedPosition) return;
    Camera* cam = Camera::main();
    if (!cam) return;
    // The camera looks along +z.
    const float d = a->object().position().z - cam->object().position().z;
    if (d < 0.f) {
        // The agent is behind the camera. Only the panel's object is switched off; this component
        // sits on the agent's object and switches it on again once the agent is in front.
        monitor->SetActive(false);
        return;
    }
    monitor->SetActive(true);
    const Vec3 p = a->object().position();
    // The offset is added in world units before the projection, so its size on the screen changes
    // with distance.
    const Vec3 screen = cam->WorldToScreenPoint(Vec3{p.x, p.y + verticalOffset, p.z});
    if (auto* r = monitor->GetComponent<UiRect>()) {
        Canvas* canvas = UiLayout::CanvasOf(*monitor);
        const float k = canvas ? canvas->ScaleFactor() : 1.f;
        r->anchorMin = r->anchorMax = Vec2{0.f, 0.f};
        // Screen pixels become canvas units: at a scale factor of 2, pixel 600 is placed at 300.
        r->anchoredPosition = Vec2{screen.x / k, screen.y / k};
    }
    // At depth 40 the scale is 0.5; at depth 1 or nearer it stays at 20.
    const float s = ScaleAt(d);
    monitor->local.scale = Vec3{s, s, s};
}

void AgentMonitor::onDestroy() {
    // The panel hangs under the shared canvas, not under the agent, so it is destroyed here by
    // itself; the canvas stays for other monitors.
    if (Object* m = monitor.Get()) world().Destroy(m);
}

}  // namespace tovek::game
