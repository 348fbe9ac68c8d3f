// The trained policy played by the game: the exporter's own numbers for a random policy must come out
// of the game's network unchanged, and a policy that does not fit is refused by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "agents/brain.h"
#include "agents/policy_decision.h"
#include "agents/policy_network.h"
#include "engine/core/log.h"
#include "engine/io/assets.h"
#include "engine/scene/object.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path TempFile(const std::string& name) {
    // The process id keeps test processes running side by side from overwriting each other's
    // files.
    return fs::temp_directory_path() / ("tovek-policy-" + std::to_string(::getpid()) + "-" + name);
}

/// A policy of three states and two heads, no hidden layer: head 0 picks 7 when the third state is
/// positive and 3 otherwise; head 1 always picks 11.
json SmallPolicy() {
    // Weights are listed output by output, three per output. Head 0 therefore computes +s and -s
    // of the third state s: for 2 the outputs are 2 and -2 and the first wins, giving action 7;
    // for -2 the second wins, giving 3. Head 1 has zero weights, so its bias of 1 against 0
    // decides. Mean 0 and deviation 1 leave the states as they are within the clip of 10.
    return json::parse(R"({"format": "tovek-policy", "version": 1, "stateSize": 3,
        "observation": {"mean": [0, 0, 0], "std": [1, 1, 1], "clip": 10},
        "layers": [],
        "heads": [{"inputs": 3, "outputs": 2, "activation": "none", "weights": [0, 0, 1, 0, 0, -1], "bias": [0, 0],
                   "actions": [7, 3]},
                  {"inputs": 3, "outputs": 2, "activation": "none", "weights": [0, 0, 0, 0, 0, 0], "bias": [1, 0],
                   "actions": [11, 2]}]})");
}

TEST(PolicyNetwork, PlaysTheActionsAndLogitsTheExporterComputed) {
    const fs::path out = TempFile("random.json");
    const std::string python = std::string(TOVEK_TEST_DATA) + "/../../python";
    // The exporter writes a random policy together with 40 sample observations and the actions and
    // logits it computed for them. The seed makes the file repeatable.
    const std::string cmd = "PYTHONPATH=" + python + " /usr/bin/python3 -m tovek_env.export --random " + out.string() +
                            " --seed 5 --checks 40";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    PolicyNetwork net;
    std::string error;
    ASSERT_TRUE(net.LoadFile(out.string(), error)) << error;
    json data;
    // The same file is parsed a second time because the test needs the recorded checks, which it
    // reads directly. The file can go only after both reads.
    ASSERT_TRUE(Assets::ParseFile(out, data, error)) << error;
    fs::remove(out);
    ASSERT_EQ(net.stateSize(), 102u);
    // This must hold before Decide is called, which writes one action per head into an array of
    // two.
    ASSERT_EQ(net.headCount(), 2u);
    ASSERT_EQ(data["checks"].size(), 40u);
    for (const json& check : data["checks"]) {
        const std::vector<float> obs = check["observation"].get<std::vector<float>>();
        float actions[2];
        net.Decide(obs.data(), actions);
        // Actions are numbers picked from a list and must match exactly. The logits are sums
        // worked out in two languages, so they may differ by rounding, up to 1e-4. They are read
        // after Decide because they belong to the observation just decided.
        EXPECT_EQ(actions[0], check["actions"][0].get<float>());
        EXPECT_EQ(actions[1], check["actions"][1].get<float>());
        for (size_t h = 0; h < 2; ++h)
            for (size_t i = 0; i < 18; ++i) EXPECT_NEAR(net.Logits(h)[i], check["logits"][h][i].get<float>(), 1e-4);
    }
}

// Each case breaks a single value of a policy that otherwise loads, so the message can only come
// from that value. With 4 inputs and 2 outputs, for instance, head 0 needs 8 weights and still
// holds 6.
TEST(PolicyNetwork, BadPoliciesAreRefusedNamingTheFault) {
    struct Case {
        const char* pointer;
        json value;
        const char* message;
    };
    const Case cases[] = {
        {"/format", "other", "\"format\" must be \"tovek-policy\""},
        {"/version", 2, "policy version 2 is not supported"},
        {"/stateSize", 0, "\"stateSize\" must be an integer from 1"},
        {"/observation/std/1", 0, "\"std\"[1] must be above 0"},
        {"/observation/mean", json::array({0, 0}), "\"mean\" holds 2 numbers, expected 3"},
        {"/heads/0/inputs", 4, "policy heads[0]: \"weights\" holds 6 numbers, expected 8"},
        {"/heads/1/weights/2", "x", "policy heads[1]: \"weights\"[2] is not a finite number"},
        {"/heads/0/actions", json::array({1}), "policy heads[0]: \"actions\" holds 1 numbers, expected 2"},
        {"/heads/0/activation", "relu", "\"activation\" must be \"tanh\" or \"none\", got \"relu\""},
        {"/heads", json::array(), "\"heads\" is missing or not a non-empty array"},
        {"/trainedWith/frameToSkip", -1, "\"frameToSkip\" must be a whole number from 0 to 1000, got -1"},
        {"/trainedWith/frameToSkip", 2.5, "\"frameToSkip\" must be a whole number from 0 to 1000, got 2.5"},
        {"/layers",
         json::parse(R"([{"inputs": 4, "outputs": 3, "activation": "tanh", "weights": [0,0,0,0,0,0,0,0,0,0,0,0],
                                     "bias": [0,0,0]}])"),
         "policy layers[0] takes 4 inputs, the layer before gives 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        json p = SmallPolicy();
        // Indexing with a pointer creates what is not there, which is how the trainedWith cases
        // add a section that the small policy lacks.
        p[json::json_pointer(c.pointer)] = c.value;
        PolicyNetwork net;
        std::string error;
        EXPECT_FALSE(net.Load(p, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(net.loaded());
    }
    PolicyNetwork net;
    std::string error;
    // The decision rate it was trained at is optional.
    json p = SmallPolicy();
    ASSERT_TRUE(net.Load(p, error)) << error;
    EXPECT_EQ(net.trainedFrameToSkip(), -1);
    p["trainedWith"]["frameToSkip"] = 3;
    // Loading again into the same network replaces the earlier policy's rate: -1, meaning none was
    // given, becomes 3.
    ASSERT_TRUE(net.Load(p, error)) << error;
    EXPECT_EQ(net.trainedFrameToSkip(), 3);
    EXPECT_FALSE(net.LoadFile("policies/none_such.json", error));
    EXPECT_NE(error.find("\"policies/none_such.json\" is neither an asset nor a file"), std::string::npos) << error;
}

class PolicyDecisionTest : public tovek::testing::WorldTest {
  protected:
    PolicyDecision* Make(const json& policy, int stateSize) {
        const fs::path file = TempFile("small.json");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(file) << policy.dump();
        // Waking is held back while the components are added, since the policy path and the
        // brain's sizes are set only afterwards and the decision checks one against the other when
        // it wakes. Wake then runs with both complete, and the file may be deleted because it has
        // been read by then.
        world.deferWake = true;
        Object* go = world.CreateObject("FighterBrain");
        auto* brain = go->AddComponent<Brain>();
        brain->brainType = BrainType::Heuristic;
        brain->brainParameters.stateSize = stateSize;
        brain->brainParameters.actionSize = 2;
        brain->brainParameters.actionSpaceType = StateType::continuous;
        auto* d = go->AddComponent<PolicyDecision>();
        d->policy = file.string();
        world.deferWake = false;
        world.Wake({brain, d});
        fs::remove(file);
        return d;
    }
    LogCapture logs;
};

TEST_F(PolicyDecisionTest, DecidesEachHeadsActionNumber) {
    PolicyDecision* d = Make(SmallPolicy(), 3);
    ASSERT_EQ(d->loadError(), "");
    EXPECT_EQ(d->Decide({0.f, 0.f, 2.f}, {}, 0.f, false, {}), (std::vector<float>{7.f, 11.f}));
    EXPECT_EQ(d->Decide({0.f, 0.f, -2.f}, {}, 0.f, false, {}), (std::vector<float>{3.f, 11.f}));
    // A non-finite state number counts as 0 (head 0 ties and takes its first output).
    EXPECT_EQ(d->Decide({0.f, 0.f, NAN}, {}, 0.f, false, {}), (std::vector<float>{7.f, 11.f}));
    // The policy takes three states; two are refused with an exception and not padded.
    EXPECT_THROW(d->Decide({0.f, 1.f}, {}, 0.f, false, {}), std::runtime_error);
}

TEST_F(PolicyDecisionTest, APolicyOfAnotherShapeThanTheBrainFailsAtCreation) {
    // Only the state count differs, 3 against 102; both sides have two actions. Creation does not
    // throw: the reason is kept in loadError and logged, and the exception comes at the first
    // Decide.
    PolicyDecision* d = Make(SmallPolicy(), 102);
    EXPECT_NE(d->loadError().find("the policy takes 3 states and gives 2 actions; brain FighterBrain has 102 and 2"),
              std::string::npos)
        << d->loadError();
    bool logged = false;
    for (const auto& m : logs.Messages()) logged |= m.level == LogLevel::Error && m.text.find("policy not loaded") == 0;
    EXPECT_TRUE(logged);
    try {
        // The vector has the length the brain declares, so the error is about the absent policy
        // and not about the number of states.
        d->Decide(std::vector<float>(102, 0.f), {}, 0.f, false, {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("has no policy"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tovek::game
