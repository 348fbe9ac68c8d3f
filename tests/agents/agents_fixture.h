// An academy with one brain and a few test agents, built in code, without a trainer. Steps run one
// physics step per frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/decision.h"
#include "agents/test_agent.h"
#include "engine/core/log.h"
#include "engine/scene/object.h"
#include "support/world_fixture.h"

namespace tovek::game::testing {

/// Answers each agent with [number of Decide calls so far, agent's first state number] and records
/// the order of its calls ("D<id>", "M<id>") and the memories it was given.
class RecordingDecision : public Decision {
    TOVEK_COMPONENT(RecordingDecision, Decision)
    std::vector<std::string> calls;
    std::vector<std::vector<float>> memoriesSeen;
    int decides = 0;
    /// When set, Decide returns this instead (to give short answers).
    std::vector<float> fixedAnswer;
    bool useFixed = false;

    /// "D<id>" or "M<id>", built in place: GCC 12 at -O3 reports a false overlap inside
    /// "literal" + temporary string.
    static std::string Call(char kind, const std::vector<float>& state) {
        std::string call = std::to_string(static_cast<int>(state[2]));
        call.insert(call.begin(), kind);
        return call;
    }

    std::vector<float> Decide(const std::vector<float>& state, const std::vector<Camera*>&, float, bool,
                              const std::vector<float>& memory) override {
        calls.push_back(Call('D', state));
        memoriesSeen.push_back(memory);
        ++decides;
        if (useFixed) return fixedAnswer;
        return {static_cast<float>(decides), state.empty() ? 0.f : state[0]};
    }
    std::vector<float> MakeMemory(const std::vector<float>& state, const std::vector<Camera*>&, float, bool,
                                  const std::vector<float>& memory) override {
        calls.push_back(Call('M', state));
        std::vector<float> m = memory;
        for (float& f : m) f += 1.f;
        return m;
    }
};

class AgentsTest : public tovek::testing::WorldTest {
  protected:
    struct Setup {
        int maxSteps = 0;
        int frameToSkip = 0;
        float waitTime = 0.f;
        int agents = 2;
        int maxStep = 0;
        bool resetOnDone = true;
        BrainType type = BrainType::Heuristic;
        StateType actionSpace = StateType::continuous;
        int memorySize = 0;
        bool withDecision = true;
    };

    void TearDown() override { AgentRunSettings::Current() = AgentRunSettings{}; }

    /// Builds the academy, its brain (with a RecordingDecision) and the agents, then wakes them.
    void Build(const Setup& s) {
        world.deferWake = true;
        std::vector<Component*> wake;
        Object* academyGo = world.CreateObject("TovekAcademy");
        Object* brainGo = world.CreateObject("TestBrain", academyGo);
        brain = brainGo->AddComponent<Brain>();
        brain->brainType = s.type;
        brain->brainParameters.stateSize = 3;
        brain->brainParameters.actionSize = 2;
        brain->brainParameters.memorySize = s.memorySize;
        brain->brainParameters.actionSpaceType = s.actionSpace;
        wake.push_back(brain);
        if (s.withDecision) {
            decision = brainGo->AddComponent<RecordingDecision>();
            wake.push_back(decision);
        }
        for (int i = 0; i < s.agents; ++i) {
            Object* go = world.CreateObject("Agent " + std::to_string(i));
            auto* a = go->AddComponent<TestAgent>();
            a->brain = brain;
            a->maxStep = s.maxStep;
            a->resetOnDone = s.resetOnDone;
            agents.push_back(a);
            wake.push_back(a);
        }
        academy = academyGo->AddComponent<Academy>();
        academy->maxSteps = s.maxSteps;
        academy->frameToSkip = s.frameToSkip;
        academy->waitTime = s.waitTime;
        wake.push_back(academy);
        world.deferWake = false;
        world.Wake(wake);
    }
    std::string Errors() const {
        std::string all;
        for (const auto& m : logs.Messages())
            if (m.level == LogLevel::Error) all += m.text + "\n";
        return all;
    }

    LogCapture logs;
    Academy* academy = nullptr;
    Brain* brain = nullptr;
    RecordingDecision* decision = nullptr;
    std::vector<TestAgent*> agents;
};

}  // namespace tovek::game::testing
