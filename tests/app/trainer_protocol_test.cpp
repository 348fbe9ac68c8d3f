// The trainer protocol end to end: the game runs the AgentTest scene headless and talks over loopback
// to the trainer stand-in (tests/data/trainer_stand_in.py), which plays a plan of commands, breaks
// one rule when asked, and reports everything it received.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/external_communicator.h"
#include "agents/test_agent.h"
#include "agents/trainer_connection.h"
#include "app/application.h"
#include "engine/core/log.h"

#include "support/trainer_stand_in.h"

namespace tovek::app {
namespace {

using nlohmann::json;
using namespace tovek::game;

struct GameRun {
    int status = -1;
    json report;
    std::vector<LogMessage> logs;
    // What the scene held when the run ended.
    std::vector<std::vector<float>> lastActions;  ///< Agent A, B, C
    std::vector<std::vector<float>> memories;
    std::vector<float> values;
    std::vector<int> steps;
    std::vector<int32_t> ids;
    float speed = 0.f, added = 0.f;

    bool Logged(const std::string& text, LogLevel level) const {
        for (const auto& m : logs)
            if (m.level == level && m.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::string Errors() const {
        std::string s;
        for (const auto& m : logs)
            if (m.level >= LogLevel::Warning) s += m.text + "\n";
        return s;
    }
};

GameRun RunGame(const std::vector<std::string>& args, StandIn* standIn, int64_t frames = 40, int64_t reloadAt = -1) {
    GameRun r;
    Options o;
    o.headless = true;
    o.scene = "AgentTest";
    o.fps = 50;  // one physics step per frame
    o.frames = frames;
    o.args = args;
    o.trainerTimeout = 10;  // a run that lost its place in the exchange fails instead of waiting for ever
    o.logLevel = "off";
    LogCapture capture;
    {
        Application app(o);
        app.afterFrame.push_back([&](int64_t frame) {
            if (frame == reloadAt) app.world().ReloadScene();
        });
        r.status = app.Run();
        for (const char* name : {"Agent A", "Agent B", "Agent C"}) {
            Object* go = app.world().Find(name);
            auto* a = go ? go->GetComponent<TestAgent>() : nullptr;
            if (!a) continue;
            r.lastActions.push_back(a->lastAction);
            r.memories.push_back(a->memory);
            r.values.push_back(a->value);
            r.steps.push_back(a->stepCounter);
            r.ids.push_back(a->id);
        }
        if (auto* academy = app.world().FindComponent<Academy>()) {
            auto it = academy->resetParameters.find("speed");
            if (it != academy->resetParameters.end()) r.speed = it->second;
            it = academy->resetParameters.find("added");
            if (it != academy->resetParameters.end()) r.added = it->second;
        }
    }
    if (standIn) r.report = standIn->Report();
    r.logs = capture.Messages();
    return r;
}

std::vector<std::string> PortArgs(int port) {
    return {"--headless", "--port", std::to_string(port)};
}

TEST(TrainerProtocol, HandshakeSendsTheAcademyParametersInOrder) {
    StandIn t("--plan STEP,QUIT");
    ASSERT_GT(t.port, 0);
    GameRun r = RunGame(PortArgs(t.port), &t);
    ASSERT_EQ(r.status, 0) << r.Errors();
    ASSERT_TRUE(r.report.is_object());
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    const std::string params = r.report["params"];
    // Indented, keys in their order, enumerations as integers.
    EXPECT_NE(params.find("\n    \"AcademyName\": \"TovekAcademy\""), std::string::npos) << params;
    const std::vector<std::string> order = {"AcademyName",     "resetParameters", "brainNames",    "brainParameters",
                                            "stateSize",       "actionSize",      "memorySize",    "cameraResolutions",
                                            "width",           "height",          "blackAndWhite", "actionDescriptions",
                                            "actionSpaceType", "stateSpaceType"};
    size_t at = 0;
    for (const std::string& key : order) {
        size_t p = params.find("\"" + key + "\"", at);
        ASSERT_NE(p, std::string::npos) << key << " missing or out of order in\n" << params;
        at = p;
    }
    json j = json::parse(params);
    EXPECT_EQ(j["brainNames"], json({"TestBrain", "TestBrainDiscrete"}));
    EXPECT_EQ(j["resetParameters"], json({{"speed", 1}}));
    EXPECT_EQ(j["brainParameters"][0]["actionSpaceType"], 1);
    EXPECT_EQ(j["brainParameters"][1]["actionSpaceType"], 0);
    EXPECT_EQ(j["brainParameters"][0]["cameraResolutions"],
              json::parse(R"([{"width":84,"height":84,"blackAndWhite":false}])"));
    // A first STEP is answered by the states, every agent done and "True"; QUIT ends it with no step.
    ASSERT_EQ(r.report["decisions"].size(), 1u);
    const json& d = r.report["decisions"][0];
    EXPECT_EQ(d["done"], "True");
    EXPECT_EQ(d["messages"][0]["dones"], json({true, true}));
    EXPECT_EQ(d["messages"][1]["dones"], json({true}));
    EXPECT_EQ(r.steps, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(r.report["eof"].get<bool>());
}

/// The plan RESET, STEP, STEP, QUIT, which the faults that the game survives must not change.
void ExpectFullSession(const GameRun& r) {
    ASSERT_EQ(r.status, 0) << r.Errors();
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    ASSERT_EQ(r.report["decisions"].size(), 3u);
    ASSERT_EQ(r.ids.size(), 3u);
    // RESET merges the trainer's parameters; keys it does not send keep their values.
    EXPECT_EQ(r.speed, 2.5f);
    EXPECT_EQ(r.added, 7.f);
    for (const json& d : r.report["decisions"]) {
        EXPECT_EQ(d["done"], "False");
        const json& m = d["messages"][0];
        EXPECT_EQ(m["brain_name"], "TestBrain");
        // Registration order: Agent A, then Agent B.
        EXPECT_EQ(m["agents"], json({r.ids[0], r.ids[1]}));
        EXPECT_EQ(m["states"].size(), 6u);
        EXPECT_EQ(m["rewards"].size(), 2u);
        EXPECT_TRUE(m["actions"].is_null());
        EXPECT_EQ(m["memories"].size(), 4u);
        EXPECT_EQ(m["dones"], json({false, false}));
        const json& disc = d["messages"][1];
        EXPECT_EQ(disc["agents"], json({r.ids[2]}));
        EXPECT_EQ(disc["memories"], json::array());
        // One 84 x 84 8-bit RGB picture per agent of the camera brain.
        EXPECT_EQ(d["pngs"], json::parse("[[84, 84, 8, 2], [84, 84, 8, 2]]"));
    }
    // The states after the reset start from zero steps; each later one has a step more.
    EXPECT_EQ(r.report["decisions"][0]["messages"][0]["states"][2], 0);
    EXPECT_EQ(r.report["decisions"][2]["messages"][0]["states"][2], 2);
    // The second turn's actions: agent k of the brain gets 10 k + j + 0.2 (continuous) and (k + 2) % 5.
    ASSERT_EQ(r.lastActions.size(), 3u);
    EXPECT_EQ(r.lastActions[0], (std::vector<float>{0.2f, 1.2f}));
    EXPECT_EQ(r.lastActions[1], (std::vector<float>{10.2f, 11.2f}));
    EXPECT_EQ(r.lastActions[2], (std::vector<float>{2.f}));
    EXPECT_EQ(r.memories[1], (std::vector<float>{1.5f, 1.5f}));
    EXPECT_EQ(r.values[1], 0.5f);
    // The memories the trainer sent come back in the next state.
    EXPECT_EQ(r.report["decisions"][2]["messages"][0]["memories"], json({0.5, 0.5, 1.5, 1.5}));
    // QUIT: no step after it. Two decisions acted on, one step each.
    EXPECT_EQ(r.steps, (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(r.report["eof"].get<bool>());
}

TEST(TrainerProtocol, ResetStepAndQuitWithActionsMappedPerAgent) {
    StandIn t("--plan RESET,STEP,STEP,QUIT");
    ASSERT_GT(t.port, 0);
    GameRun r = RunGame(PortArgs(t.port), &t);
    ExpectFullSession(r);
    EXPECT_EQ(r.Errors(), "");
}

TEST(TrainerProtocol, AReloadedSceneKeepsTheConnectionAndStartsWithEveryAgentDone) {
    StandIn t("--plan RESET,STEP,STEP,STEP,QUIT");
    ASSERT_GT(t.port, 0);
    GameRun r = RunGame(PortArgs(t.port), &t, 40, 1);  // the scene reloads after the second step
    ASSERT_EQ(r.status, 0) << r.Errors();
    ASSERT_TRUE(r.report["error"].is_null()) << r.report["error"];
    const json& d = r.report["decisions"];
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[1]["done"], "False");
    // The new academy's first states: no new greeting, every agent done, the academy done.
    EXPECT_EQ(d[2]["done"], "True");
    EXPECT_EQ(d[2]["messages"][0]["dones"], json({true, true}));
    EXPECT_EQ(d[3]["done"], "True");
    EXPECT_EQ(r.Errors(), "");
}

TEST(TrainerProtocol, MessagesSplitMergedOrLongAreFramed) {
    struct Case {
        const char* fault;
        const char* warning;  ///< empty: none expected
    };
    const Case cases[] = {
        {"split", ""},
        {"long-actions", ""},
        {"merged-ack", "came with its first command"},
        // White space that ends a JSON message, or comes before a command, is no part of the next one.
        {"spaced", ""},
        // Any text acknowledges, a line break alone too, even right after a JSON message, and apart
        // from a line break that ended that message.
        {"blank-acks", ""},
        {"spaced-blank", ""},
        // "got it, now waiting for RESET", then RESET: the acknowledgement is all acknowledgement.
        {"ack-ends-in-command", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        StandIn t(std::string("--plan RESET,STEP,STEP,QUIT --fault ") + c.fault);
        ASSERT_GT(t.port, 0);
        GameRun r = RunGame(PortArgs(t.port), &t);
        ExpectFullSession(r);
        if (*c.warning)
            EXPECT_TRUE(r.Logged(c.warning, LogLevel::Warning)) << r.Errors();
        else
            EXPECT_EQ(r.Errors(), "");
    }
}

TEST(TrainerProtocol, FaultsEndTheRunWithANamedErrorAndStatus) {
    struct Case {
        const char* fault;
        int status;
        LogLevel level;
        const char* message;
        int steps;  ///< how far the agents got
    };
    const Case cases[] = {
        {"missing-brain", 1, LogLevel::Error, "the actions message has no \"action\" entry for brain TestBrain", 0},
        {"short-actions", 1, LogLevel::Error, "expected 4 numbers for 2 agents, got 3", 0},
        {"not-a-number", 1, LogLevel::Error, "holds \"x\" at position 0, not a number", 0},
        {"unknown-cmd", 1, LogLevel::Error, "unknown command from the trainer: \"STEP\\n\"", 0},
        {"close-at-actions", 1, LogLevel::Error,
         "the trainer closed the connection while the game waited for the actions message", 0},
        // Only QUIT ends a run cleanly: a trainer killed after reading the done flag closes just so.
        {"close-at-cmd", 1, LogLevel::Error,
         "the trainer closed the connection where a command was due, without sending QUIT", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        StandIn t(std::string("--plan RESET,STEP,STEP,QUIT --fault ") + c.fault);
        ASSERT_GT(t.port, 0);
        GameRun r = RunGame(PortArgs(t.port), &t);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.Logged(c.message, c.level)) << r.Errors();
        // The game stops at the fault: the agents never act on a bad message.
        EXPECT_EQ(r.steps, std::vector<int>(3, c.steps));
    }
}

TEST(TrainerProtocol, BadPortsAndAbsentTrainers) {
    // A port nobody listens on: bound but not listening, and held until the cases are done, so that no
    // other process (tests run side by side) can take it and listen there in between.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string closedPort = std::to_string(ntohs(addr.sin_port));

    const std::string partMessage =
        "One of the brains was set isExternal but Pallum was unable to read the arguments passed at launch";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--headless"}, 2, partMessage + " (no \"--port\" given)"},
        {{"--headless", "--port", "abc"}, 2, partMessage + " (\"--port\" abc is not a number)"},
        {{"--headless", "--port", "5005", "--port"}, 2, partMessage + " (\"--port\" has no value)"},
        {{"--headless", "--port", "70000"}, 2, "is not a TCP port"},
        {{"--headless", "--port", closedPort},
         1,
         "cannot reach the trainer: cannot connect to 127.0.0.1:" + closedPort + ": connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        GameRun r = RunGame(c.args, nullptr, 5);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.Logged(c.message, LogLevel::Error)) << r.Errors();
    }
    ::close(fd);
}

TEST(TrainerProtocol, ScreenConfigurationsFollowTheTrainersMode) {
    struct Case {
        const char* standIn;
        std::vector<std::string> extra;
        const char* logged;
    };
    const Case cases[] = {
        // Headless training keeps frames at 1/fps of game time; the values are still applied and logged.
        {"--plan RESET,STEP,QUIT",
         {},
         "training configuration 80 x 80, quality 1, time scale 100, 60 fps (headless: the clock runs at 1"},
        // An explicit size wins over the inference configuration.
        {"--plan RESET,STEP,QUIT --inference",
         {"--width", "640", "--height", "360"},
         "inference configuration 640 x 360, quality 5, time scale 1, 60 fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        StandIn t(c.standIn);
        ASSERT_GT(t.port, 0);
        std::vector<std::string> args = PortArgs(t.port);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Options o;
        std::string error;
        auto parsed = ParseOptions(args, error);
        ASSERT_TRUE(parsed) << error;
        o = *parsed;
        o.scene = "AgentTest";
        o.fps = 50;
        o.frames = 20;
        o.logLevel = "off";
        LogCapture capture;
        int status;
        {
            Application app(o);
            status = app.Run();
            EXPECT_EQ(app.world().clock().timeScale, 1.f);
        }
        t.Report();
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(capture.ContainsSubstring(c.logged));
    }
}

TEST(TrainerProtocol, TheAgentOptionsAreChecked) {
    struct Case {
        std::vector<std::string> args;
        int frameSkip;
        double timeout;
        const char* error;  ///< empty: accepted
    };
    const Case cases[] = {
        {{"--frame-skip", "3", "--trainer-timeout", "2.5"}, 3, 2.5, ""},
        {{"--port", "abc"}, -1, 0, ""},  // read, and reported, when a brain is External
        {{"--frame-skip", "-1"}, 0, 0, "option --frame-skip expects an integer from 0"},
        {{"--frame-skip", "x"}, 0, 0, "option --frame-skip expects an integer"},
        {{"--trainer-timeout", "0"}, 0, 0, "option --trainer-timeout expects a number of seconds above 0, got \"0\""},
        {{"--trainer-timeout", "soon"}, 0, 0, "got \"soon\""},
    };
    for (const Case& c : cases) {
        std::string error;
        auto o = ParseOptions(c.args, error);
        if (*c.error) {
            EXPECT_FALSE(o);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->frameSkip, c.frameSkip);
        EXPECT_DOUBLE_EQ(o->trainerTimeout, c.timeout);
        EXPECT_EQ(o->args, c.args);
    }
}

TEST(TrainerProtocol, TheLastPortWins) {
    EXPECT_EQ(ExternalCommunicator::ReadArgs({"--port", "5005", "--seed", "3", "--port", "5006"}), 5006);
}

TEST(TrainerProtocol, TrainerTimeoutNamesWhatTheGameWaitedFor) {
    StandIn t("--fault silent");
    ASSERT_GT(t.port, 0);
    std::vector<std::string> args = PortArgs(t.port);
    {
        // --trainer-timeout reaches the framework through the options.
        std::string error;
        auto o = ParseOptions({"--trainer-timeout", "0.3"}, error);
        ASSERT_TRUE(o) << error;
        EXPECT_DOUBLE_EQ(o->trainerTimeout, 0.3);
    }
    Options o;
    o.headless = true;
    o.scene = "AgentTest";
    o.fps = 50;
    o.frames = 5;
    o.args = args;
    o.trainerTimeout = 0.3;
    o.logLevel = "off";
    LogCapture capture;
    int status;
    {
        Application app(o);
        status = app.Run();
    }
    t.Report();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(capture.ContainsSubstring(
        "no answer from the trainer within 0.3 s while waiting for the acknowledgement of the academy parameters"));
}

}  // namespace
}  // namespace tovek::app
