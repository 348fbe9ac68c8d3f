/*
 * Turns a brain's action into one synthetic finger: a touch flag and a grid cell become a sample
 * queued on the touch controller. The grid is read from the brain at initialisation and again at
 * each reset. The finger's phase comes from comparing this step's flag with the previous one, so
 * the previous-touch fields change only after the sample is built. The latest sample stays in
 * touchesFromBrain for the next state collection.
 */
#include "game/agents/obsolete_touch_controller_agent.h"

#include <algorithm>
#include <cmath>

#include "agents/brain.h"
#include "agents/pallum_agents_exception.h"
#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/render/camera.h"
#include "engine/render/screen.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "game/input/touch_controller.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(ObsoleteTouchControllerAgent, "ObsoleteTouchControllerAgent") {
    fields.Field("player", &ObsoleteTouchControllerAgent::player)
        .Field("touchController", &ObsoleteTouchControllerAgent::touchController);
}

bool ObsoleteTouchControllerAgent::ReadGrid() {
    const Brain* b = brain.Get();
    const char* fault = !b                                             ? "it has no brain"
                        : b->brainParameters.cameraResolutions.empty() ? "its brain has no camera resolution"
                                                                       : nullptr;
    if (!fault) {
        const resolution& r = b->brainParameters.cameraResolutions[0];
        widthNNOutput = r.width;
        heightNNOutput = r.height;
        if (widthNNOutput < 1 || heightNNOutput < 1) fault = "its brain's first camera resolution is an empty grid";
    }
    if (fault) {
        // Drops any size left from an earlier read, so a later touch throws in AgentStep instead
        // of using a stale grid.
        widthNNOutput = heightNNOutput = 0;
        Log::Error("ObsoleteTouchControllerAgent: " + std::string(fault) +
                       "; the touch grid needs the brain's first camera resolution (columns x rows)",
                   &object());
        return false;
    }
    return true;
}

void ObsoleteTouchControllerAgent::InitializeAgent() {
    ReadGrid();
    if (!touchController) touchController = TouchController::Current();
    if (!touchController) Log::Error("ObsoleteTouchControllerAgent: no touchController to feed", &object());
}

void ObsoleteTouchControllerAgent::AgentReset() {
    previousIsTouching = false;
    previousTouchPosition = {};
    ReadGrid();
    // One default sample gives CollectState a position to convert before the first AgentStep.
    touchesFromBrain.assign(1, TouchSample{});
    updateCount = fixedStepCount = 0;
    if (Object* p = player.Get()) p->SetPosition({1.f, -1.f, 0.f});
}

// The result is eight floats in fixed order: screen width and height, grid columns and rows, the
// touch's world x and y, clock time, and a constant 0. Without a touch or a main camera the world
// point stays at its initial value.
std::vector<float> ObsoleteTouchControllerAgent::CollectState() {
    std::vector<float> s = {static_cast<float>(Screen::width()), static_cast<float>(Screen::height()),
                            static_cast<float>(widthNNOutput), static_cast<float>(heightNNOutput)};
    Vec3 w{};
    if (!touchesFromBrain.empty())
        if (const Camera* cam = Camera::main()) {
            const Vec2 p = touchesFromBrain[0].position;
            w = cam->ScreenToWorldPoint({p.x, p.y, 0.f});
        }
    s.insert(s.end(), {w.x, w.y, world().clock().Now(), 0.f});
    // Restarting here makes the counters cover the time since the last collection or reset.
    updateCount = fixedStepCount = 0;
    return s;
}

// Columns and rows must be at least 1, for the clamp range and the divisions. On a 400 x 200
// screen with 4 columns and 2 rows, cell 5 is row 1, column 1 and gives (100, 100); cell 0 gives
// (0, 200).
Vec2 ObsoleteTouchControllerAgent::CellToPixel(int cell, int columns, int rows, float screenWidth, float screenHeight) {
    cell = std::clamp(cell, 0, columns * rows - 1);
    const int row = cell / columns, column = cell % columns;
    return {screenWidth / static_cast<float>(columns) * static_cast<float>(column),
            screenHeight / static_cast<float>(rows) * static_cast<float>(rows - row)};
}

void ObsoleteTouchControllerAgent::AgentStep(const std::vector<float>& act) {
    auto truncated = [&](size_t i) {
        const float v = i < act.size() ? act[i] : 0.f;
        // Truncating NaN or values beyond int is undefined: they count as 0.
        return std::isfinite(v) && std::fabs(v) < 2.0e9f ? static_cast<int>(v) : 0;
    };
    // A flag of 0.9 truncates to 0, no touch; 1 and -1 both touch. A missing entry counts as 0.
    const bool touching = truncated(0) != 0;
    // An idle finger queues nothing. previousTouchPosition may stay old, because a Began sample
    // zeroes its delta.
    if (!touching && !previousIsTouching) {
        touchesFromBrain.clear();
        return;
    }
    if (widthNNOutput < 1 || heightNNOutput < 1)
        throw PallumAgentsException("ObsoleteTouchControllerAgent " + ShortName(object().name()) +
                                    ": the touch grid is empty (its brain has no usable camera resolution)");
    TouchSample s;
    s.fingerId = kFingerId;
    s.position = CellToPixel(truncated(1), widthNNOutput, heightNNOutput, static_cast<float>(Screen::width()),
                             static_cast<float>(Screen::height()));
    s.deltaPosition = s.position - previousTouchPosition;
    if (touching && !previousIsTouching) {
        s.phase = FingerPhase::Began;
        s.deltaPosition = {};
    } else {
        // With touching false this can only be a release, since the idle case has returned; the
        // Ended sample still takes its position from the action.
        s.phase = touching ? FingerPhase::Moved : FingerPhase::Ended;
    }
    touchesFromBrain.assign(1, s);
    if (TouchController* tc = touchController.Get()) {
        tc->repeatInput.reset();
        tc->inputQueue.push_back(s);
    }
    previousIsTouching = touching;
    previousTouchPosition = s.position;
}

}  // namespace tovek::game
