// An older, simpler agent that plays one fighter by touching the screen itself: its action is a
// touch flag and a cell of a grid laid over the screen (the brain's first camera resolution gives
// the grid), and the resulting finger samples go into the touch dispatcher as if a person made them.
#pragma once

#include <cstdint>
#include <vector>

#include "agents/agent.h"
#include "engine/core/math.h"
#include "game/common/touch_sample.h"

namespace tovek::game {

class TouchController;

class ObsoleteTouchControllerAgent : public Agent {
    TOVEK_COMPONENT(ObsoleteTouchControllerAgent, Agent)
    static constexpr int32_t kFingerId = 1912;

    bool previousIsTouching = false;
    /// Screen pixels.
    Vec2 previousTouchPosition{};
    int32_t widthNNOutput = 0;
    int32_t heightNNOutput = 0;
    std::vector<TouchSample> touchesFromBrain;
    int32_t updateCount = 0;
    int32_t fixedStepCount = 0;
    Ref<Object> player;
    Ref<TouchController> touchController;

    void onFrame() override { ++updateCount; }
    void onFixedStep() override { ++fixedStepCount; }

    void InitializeAgent() override;
    std::vector<float> CollectState() override;
    void AgentStep(const std::vector<float>& act) override;
    void AgentReset() override;
    void AgentOnDone() override {}

    /// The screen point of a grid cell: x = (width / columns) x column, y = (height / rows) x
    /// (rows - row), row 0 at the top; a cell outside the grid is clamped into it.
    static Vec2 CellToPixel(int cell, int columns, int rows, float screenWidth, float screenHeight);

  private:
    /// Reads the grid from the brain; false (with an error naming the fault) when it has none.
    bool ReadGrid();
};

}  // namespace tovek::game
