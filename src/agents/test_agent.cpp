/*
 * Moves a marker within a square around its starting point and pays a fixed reward per step.
 * InitializeAgent records the start that the reported state, the limits and the reset are all
 * measured from, so it must run before the others.
 */
#include "agents/test_agent.h"

#include <algorithm>
#include <cmath>

#include "agents/brain.h"
#include "engine/scene/fields.h"
#include "engine/scene/object.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(TestAgent, "TestAgent") {
    fields.Field("moveSpeed", &TestAgent::moveSpeed)
        .Field("stepReward", &TestAgent::stepReward)
        .Field("range", &TestAgent::range);
}

void TestAgent::InitializeAgent() {
    start_ = object().position();
}

std::vector<float> TestAgent::CollectState() {
    const Vec3 p = object().position();
    return {p.x - start_.x, p.y - start_.y, static_cast<float>(stepCounter)};
}

void TestAgent::AgentStep(const std::vector<float>& action) {
    lastAction = action;
    Vec3 p = object().position();
    const Brain* b = brain.Get();
    // Without a brain the action is read as continuous. Missing numbers mean no movement on that
    // axis.
    if (b && b->brainParameters.actionSpaceType == StateType::discrete) {
        // 0 stays, 1 left, 2 right, 3 up, 4 down.
        const int move = action.empty() ? 0 : static_cast<int>(action[0]);
        if (move == 1) p.x -= moveSpeed;
        if (move == 2) p.x += moveSpeed;
        if (move == 3) p.y += moveSpeed;
        if (move == 4) p.y -= moveSpeed;
    } else {
        if (!action.empty()) p.x += std::clamp(action[0], -1.f, 1.f) * moveSpeed;
        if (action.size() > 1) p.y += std::clamp(action[1], -1.f, 1.f) * moveSpeed;
    }
    // Limits are relative to the start: with start 2 and range 3, x stays from -1 to 5.
    p.x = std::clamp(p.x, start_.x - range, start_.x + range);
    p.y = std::clamp(p.y, start_.y - range, start_.y + range);
    object().SetPosition(p);
    reward += stepReward;
}

void TestAgent::AgentReset() {
    object().SetPosition(start_);
    ++resetCount;
}

void TestAgent::AgentOnDone() {
    ++onDoneCount;
}

}  // namespace tovek::game
