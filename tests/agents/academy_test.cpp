// The academy's decision loop without a trainer, through the heuristic back-end.
#include <gtest/gtest.h>

#include "agents/core_brain_external.h"
#include "agents/external_communicator.h"
#include "agents/test_decision.h"
#include "agents_fixture.h"
#include "engine/scene/fields.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/world.h"

namespace tovek::game::testing {

TOVEK_DEFINE_COMPONENT(RecordingDecision, "RecordingDecision") {}

namespace {

TEST_F(AgentsTest, DecisionsComeEveryFrameToSkipPlusOneStepsAndActionsRepeatBetween) {
    struct Case {
        int frameToSkip;
        bool overrideFromCommandLine;
        int steps;
        int decisions;  ///< Decide calls per agent
    };
    // With k = 0 the first pass resets and decides in the same step; then one decision every k + 1 steps.
    // After a reset the count starts again, so with k > 0 the first decision comes at step k + 1.
    const Case cases[] = {{0, false, 10, 10}, {3, false, 12, 3}, {3, true, 11, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("frameToSkip " + std::to_string(c.frameToSkip));
        world.ClearScene();
        agents.clear();
        AgentRunSettings::Current() = AgentRunSettings{};
        if (c.overrideFromCommandLine) AgentRunSettings::Current().frameSkip = c.frameToSkip;
        Setup s;
        s.frameToSkip = c.overrideFromCommandLine ? 0 : c.frameToSkip;
        Build(s);
        Steps(c.steps);
        ASSERT_EQ(Errors(), "");
        EXPECT_EQ(academy->frameToSkip, c.frameToSkip);
        EXPECT_EQ(decision->decides, c.decisions * 2);
        // Every step applies the stored action: the agents stepped every step after the first decision.
        EXPECT_EQ(agents[0]->stepCounter, c.steps);
        // The stored action is the last decision's ([decides so far, ...]) and is applied at each step.
        EXPECT_EQ(agents[1]->lastAction.at(0), static_cast<float>(decision->decides));
    }
}

TEST_F(AgentsTest, EpisodeAndAgentStepLimits) {
    struct Case {
        int maxSteps;
        int maxStep;
        bool resetOnDone;
        int steps;
        int episodes;     ///< academy resets, the first included
        int agentResets;  ///< TestAgent::AgentReset calls of one agent
        int onDoneCalls;
    };
    const Case cases[] = {
        {0, 0, true, 20, 1, 1, 0},   // unlimited
        {-1, 0, true, 20, 1, 1, 0},  // negative is unlimited too
        // maxSteps 3: the re-run after a reset is the episode's first pass, so done comes two steps
        // later and that pass resets again: resets at steps 1, 3, 5, 7, 9.
        {3, 0, true, 10, 5, 5, 0},
        // maxStep 3: an agent is done after its fourth step and reset at the next decision.
        {0, 3, true, 9, 1, 1 + 2, 0},
        // Without resetOnDone it stays done (and is not stepped) until the academy resets.
        {0, 3, false, 9, 1, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("maxSteps " + std::to_string(c.maxSteps) + " maxStep " + std::to_string(c.maxStep));
        world.ClearScene();
        agents.clear();
        Setup s;
        s.maxSteps = c.maxSteps;
        s.maxStep = c.maxStep;
        s.resetOnDone = c.resetOnDone;
        Build(s);
        Steps(c.steps);
        ASSERT_EQ(Errors(), "");
        EXPECT_EQ(academy->episodeCount, c.episodes);
        EXPECT_EQ(agents[0]->resetCount, c.agentResets);
        EXPECT_EQ(agents[0]->onDoneCount, c.onDoneCalls);
    }
}

TEST_F(AgentsTest, MaxStepsOneWithoutATrainerResetsOncePerStep) {
    Setup s;
    s.maxSteps = 1;
    Build(s);
    Steps(5);
    ASSERT_EQ(Errors(), "");
    EXPECT_EQ(academy->episodeCount, 5);
    EXPECT_EQ(decision->decides, 5 * 2);
}

TEST_F(AgentsTest, WaitTimeInInferenceSpacesThePasses) {
    Setup s;
    s.waitTime = 0.5f;
    Build(s);
    Steps(100);  // 2 s of game clock at 0.02 s a step
    ASSERT_EQ(Errors(), "");
    // The first pass comes at 0.5 s (a reset; its re-run is held back), then one each half second.
    EXPECT_GE(decision->decides / 2, 2);
    EXPECT_LE(decision->decides / 2, 3);
    EXPECT_EQ(academy->episodeCount, 1);
}

TEST_F(AgentsTest, HeuristicDecidesEveryAgentThenMakesMemoriesFromTheOldOnes) {
    Setup s;
    s.memorySize = 2;
    Build(s);
    Steps(2);
    ASSERT_EQ(Errors(), "");
    // State[2] is the agent's step count: 0 at the first decision, 1 at the second.
    const std::vector<std::string> order = {"D0", "D0", "M0", "M0", "D1", "D1", "M1", "M1"};
    EXPECT_EQ(decision->calls, order);
    // MakeMemory added 1 to each number; the second decision saw the memory the first one made.
    EXPECT_EQ(decision->memoriesSeen[0], (std::vector<float>{0.f, 0.f}));
    EXPECT_EQ(decision->memoriesSeen[2], (std::vector<float>{1.f, 1.f}));
    EXPECT_EQ(agents[0]->memory, (std::vector<float>{2.f, 2.f}));
}

TEST_F(AgentsTest, AShortHeuristicAnswerKeepsThePreviousActionAndWarnsOnce) {
    Setup s;
    Build(s);
    Steps(1);
    const std::vector<float> first = agents[0]->agentStoredAction;
    decision->useFixed = true;
    decision->fixedAnswer = {9.f};  // one number for an action of two
    Steps(3);
    ASSERT_EQ(Errors(), "");
    EXPECT_EQ(agents[0]->agentStoredAction, first);
    int warnings = 0;
    for (const auto& m : logs.Messages())
        if (m.level == LogLevel::Warning && m.text.find("keeps its previous action") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);
}

struct ErrorCase {
    const char* name;
    bool withDecision;
    int stateSize;
    size_t cameras;
    const char* message;
};

class AgentsErrorTest : public AgentsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(AgentsErrorTest, IsReportedAndEndsTheRunWithoutFreezingTheClock) {
    const ErrorCase& c = GetParam();
    Setup s;
    s.withDecision = c.withDecision;
    Build(s);
    brain->brainParameters.stateSize = c.stateSize;
    brain->brainParameters.cameraResolutions.resize(c.cameras, resolution{8, 8, false});
    Steps(3);
    EXPECT_TRUE(logs.Contains(c.message, LogLevel::Error)) << Errors();
    EXPECT_TRUE(world.QuitRequested());
    EXPECT_EQ(world.ExitStatus(), 1);
    EXPECT_TRUE(academy->stopped());
    EXPECT_EQ(world.clock().timeScale, 1.f);
    EXPECT_EQ(agents[0]->stepCounter, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Agents, AgentsErrorTest,
    ::testing::Values(
        ErrorCase{"NoDecision", false, 3, 0, "The Brain is set to Heuristic, but no decision script attached to it"},
        ErrorCase{"ShortState", true, 4, 0,
                  "The number of states does not match for agent Agent 0:\r\n\tWas expecting 4 states but received 3."},
        ErrorCase{"MissingCamera", true, 3, 1,
                  "The number of observations does not match for agent Agent 0:\r\n\tWas expecting at least 1 "
                  "observation but received 0."}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

TEST_F(AgentsTest, CumulativeRewardCountsEachRewardOnce) {
    Setup s;
    s.frameToSkip = 3;
    Build(s);
    Steps(8);  // decisions at steps 1 and 5; 8 agent steps of 0.1 each
    ASSERT_EQ(Errors(), "");
    EXPECT_NEAR(agents[0]->CummulativeReward, 0.8f, 1e-5f);
    // A reward earned after the agent's last step (a hit, say) counts when it is collected.
    agents[0]->reward += 1.f;
    Steps(4);  // step 12 is the next decision, which sends the reward and clears it
    EXPECT_NEAR(agents[0]->CummulativeReward, 0.8f + 1.f + 0.4f, 1e-5f);
}

TEST_F(AgentsTest, AgentsRegisterOnlyWhileEnabledInRegistrationOrder) {
    Setup s;
    s.agents = 3;
    Build(s);
    ASSERT_EQ(brain->agents.size(), 3u);
    // Registration order, not id order: re-enabling agent 0 puts it last.
    agents[0]->SetEnabled(false);
    EXPECT_FALSE(brain->HasAgent(agents[0]->id));
    agents[0]->SetEnabled(true);
    ASSERT_EQ(brain->agents.size(), 3u);
    EXPECT_EQ(brain->agents.back().second, agents[0]);
    // A brain given to a disabled agent registers it once, when it is enabled.
    agents[1]->SetEnabled(false);
    agents[1]->GiveBrain(brain);
    EXPECT_FALSE(brain->HasAgent(agents[1]->id));
    agents[1]->SetEnabled(true);
    EXPECT_EQ(brain->agents.size(), 3u);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(agents[1]->agentStoredAction.size(), 2u);
}

TEST_F(AgentsTest, TestDecisionAnswersItsPublicActionAndKeepsTheState) {
    Setup s;
    s.withDecision = false;
    s.memorySize = 2;
    Build(s);
    auto* test = brain->object().AddComponent<TestDecision>();
    test->publicAction = {0.25f, -0.5f};
    brain->InitializeBrain();  // the back-end finds the decision now on the brain's object
    agents[0]->memory = {3.f, 4.f};
    Steps(2);
    ASSERT_EQ(Errors(), "");
    EXPECT_EQ(agents[1]->agentStoredAction, test->publicAction);
    // The state of the last agent asked, at the second decision (one step taken).
    ASSERT_EQ(test->publicState.size(), 3u);
    EXPECT_EQ(test->publicState[2], 1.f);
    EXPECT_EQ(agents[0]->memory, (std::vector<float>{0.f, 0.f}));  // the reset's zeros, kept as given
}

TEST_F(AgentsTest, AnExternalBrainWithoutAPortEndsTheRunWithStatusTwo) {
    Setup s;
    s.type = BrainType::External;
    Build(s);
    EXPECT_TRUE(
        logs.Contains("One of the brains was set isExternal but Pallum was unable to read the arguments "
                      "passed at launch (no \"--port\" given)",
                      LogLevel::Error))
        << Errors();
    EXPECT_EQ(world.ExitStatus(), 2);
    EXPECT_FALSE(academy->acceptingSteps);
    // The parameters it would have sent: keys in order, non-ASCII names escaped.
    auto* external = dynamic_cast<ExternalCommunicator*>(academy->communicator.get());
    ASSERT_NE(external, nullptr);
    academy->object().SetName("Akad\xc3\xa9mie");
    const std::string params = external->BuildParameters();
    EXPECT_NE(params.find("\"AcademyName\": \"Akad\\u00e9mie\""), std::string::npos) << params;
    EXPECT_NE(params.find("\"brainNames\": [\n        \"TestBrain\"\n    ]"), std::string::npos) << params;
}

TEST_F(AgentsTest, TheAcademyStepsAfterEveryOtherOrderedComponent) {
    // A decision must see the step it follows: the fighters, arrows and badges have moved before.
    const int academyOrder = world.ExecutionOrderOf(Academy::StaticType());
    for (const auto& [name, order] : ProjectSettings::Get().executionOrder)
        if (name != "Academy") {
            EXPECT_LT(order, academyOrder) << name;
        }
    EXPECT_LT(world.ExecutionOrderOf(TestAgent::StaticType()), academyOrder) << "an unlisted type";
}

TEST_F(AgentsTest, MissingBackEndSlotsAreFilledAndBackEndsArePrivate) {
    Setup s;
    Build(s);
    ASSERT_EQ(brain->CoreBrains.size(), 3u);
    EXPECT_NE(dynamic_cast<CoreBrainExternal*>(brain->CoreBrains[2].get()), nullptr);
    EXPECT_EQ(brain->coreBrain, brain->CoreBrains[1].get());
    EXPECT_EQ(brain->instanceID, brain->object().GetInstanceID());
}

}  // namespace
}  // namespace tovek::game::testing
