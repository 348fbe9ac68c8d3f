// Decisions per second with a trainer on the loopback: the game's academy at frameToSkip 0 against
// the trainer stand-in (tests/data/trainer_stand_in.py), and, in the same run, a raw ping-pong with
// the same peer that moves the same byte counts per decision without any game or JSON work. Run the
// decision benchmarks first (the default order): the ping-pongs reuse the sizes they measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/academy.h"
#include "agents/agent_run_settings.h"
#include "agents/brain.h"
#include "agents/external_communicator.h"
#include "agents/test_agent.h"
#include "agents/trainer_connection.h"
#include "engine/core/log.h"
#include "engine/net/tcp_client.h"
#include "engine/scene/object.h"
#include "engine/scene/project_settings.h"
#include "engine/scene/scene_builder.h"
#include "engine/scene/world.h"

#ifndef TOVEK_STAND_IN
#define TOVEK_STAND_IN TOVEK_SOURCE_ASSETS "/../tests/data/trainer_stand_in.py"
#endif

namespace {

using namespace tovek;
using namespace tovek::game;

/// The stand-in as a child process; its first line is its port, its last its report.
class StandIn {
  public:
    // The arguments reach popen as part of one unquoted shell command line. fgets blocks until the
    // child prints its first line. port stays 0 when there is no pipe, no line or no number, so
    // callers test port <= 0 before connecting.
    explicit StandIn(const std::string& args) {
        const std::string cmd = std::string("/usr/bin/python3 ") + TOVEK_STAND_IN + " --timeout 30 " + args;
        pipe_ = popen(cmd.c_str(), "r");
        char line[64] = {};
        if (pipe_ && fgets(line, sizeof line, pipe_)) port = std::atoi(line);
    }
    ~StandIn() { Finish(); }
    // Reads the child's remaining output to its end, then reaps it with pclose; reading first
    // keeps the child from blocking on a full pipe while pclose waits. The pointer is cleared, so
    // the destructor's second call returns an empty string at once.
    std::string Finish() {
        std::string out;
        if (!pipe_) return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe_)) > 0) out.append(buf, n);
        pclose(pipe_);
        pipe_ = nullptr;
        return out;
    }
    int port = 0;

  private:
    FILE* pipe_ = nullptr;
};

/// Per decision of each scene: [bytes the game sent, bytes of the answer], from the decision runs.
std::map<std::string, std::vector<std::pair<int, int>>>& Exchanges() {
    // One map for the whole process, created on first use: Decisions fills a scene's entry and
    // PingPong looks it up under the same key.
    static std::map<std::string, std::vector<std::pair<int, int>>> e;
    return e;
}

/// An academy with one continuous External brain and two agents, no cameras.
void BuildPlainScene(World& world) {
    // The components are gathered in wake and woken together by the last line, after the brain's
    // sizes and the agents' brain pointers are in place. The brain sits below the academy's object
    // because Academy::onCreate looks for brains there.
    world.deferWake = true;
    std::vector<Component*> wake;
    Object* academyGo = world.CreateObject("TovekAcademy");
    Object* brainGo = world.CreateObject("TestBrain", academyGo);
    auto* brain = brainGo->AddComponent<Brain>();
    brain->brainType = BrainType::External;
    brain->brainParameters.stateSize = 3;
    brain->brainParameters.actionSize = 2;
    brain->brainParameters.memorySize = 2;
    brain->brainParameters.actionSpaceType = StateType::continuous;
    wake.push_back(brain);
    for (int i = 0; i < 2; ++i) {
        auto* a = world.CreateObject("Agent " + std::to_string(i))->AddComponent<TestAgent>();
        a->brain = brain;
        wake.push_back(a);
    }
    wake.push_back(academyGo->AddComponent<Academy>());
    world.deferWake = false;
    world.Wake(wake);
}

// The library may call this several times with growing iteration counts, so each call starts its
// own trainer and world. Exchanges keeps the sizes from the last call that ended with a readable
// report.
void Decisions(benchmark::State& state, const std::string& scene) {
    LogCapture quiet;
    StandIn trainer("--plan RESET --forever");
    if (trainer.port <= 0) {
        state.SkipWithError("the trainer stand-in did not start");
        return;
    }
    // The settings are shared by the process and Academy::onCreate reads them, so they must be
    // complete before the scene is built. With a frame skip of 0 the academy decides on each
    // counted step, as its frame count reaches 1 and 1 > 0.
    AgentRunSettings::Current() = AgentRunSettings{};
    AgentRunSettings::Current().commandLine = {"--port", std::to_string(trainer.port)};
    AgentRunSettings::Current().headless = true;
    AgentRunSettings::Current().frameSkip = 0;
    {
        World world;
        ProjectSettings::ApplyTo(world);
        SceneBuilder::InstallSceneLoader(world);
        if (scene == "plain")
            BuildPlainScene(world);
        else if (!world.LoadSceneNow(scene))
            state.SkipWithError("cannot load the scene");
        Academy* academy = world.FindComponent<Academy>();
        // onCreate sets acceptingSteps at its very end, after the trainer's first command has
        // arrived, so this also catches a failed handshake.
        if (!academy || !academy->acceptingSteps) {
            state.SkipWithError("the academy did not reach the trainer");
        } else {
            for (auto _ : state) {
                world.RunFrame(world.clock().fixedDeltaTime);  // one step: one decision
                world.EndOfFrame();
            }
            // After a quit the academy returns early from its steps, so the remaining iterations
            // are empty frames; the error keeps them from being reported as decisions.
            if (world.QuitRequested()) state.SkipWithError("the run ended early (see the log)");
            state.SetItemsProcessed(state.iterations());
        }
        // The connection is closed and the world destroyed before Finish, which waits for the
        // child's output to end.
        TrainerConnection::CloseShared();
    }
    AgentRunSettings::Current() = AgentRunSettings{};
    const std::string out = trainer.Finish();
    // The report is the last line.
    std::string last = out;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    // Output "log\n{}\n" is trimmed to "log\n{}", the newline is found at 3 and the report is
    // "{}"; with no newline the whole text is taken.
    const size_t nl = last.rfind('\n');
    if (nl != std::string::npos) last = last.substr(nl + 1);
    // Parsing with exceptions off gives a discarded value for bad text, which is not an object;
    // the function then returns with the scene's earlier sizes untouched.
    auto report = nlohmann::json::parse(last, nullptr, false);
    if (!report.is_object() || !report.contains("exchanges")) return;
    auto& ex = Exchanges()[scene];
    ex.clear();
    int bytes = 0;
    // Entries [900, 60] and [40, 10] give the label "2 exchanges, 1010 bytes a decision".
    for (const auto& e : report["exchanges"]) {
        ex.emplace_back(e[0].get<int>(), e[1].get<int>());
        bytes += e[0].get<int>() + e[1].get<int>();
    }
    state.SetLabel(std::to_string(ex.size()) + " exchanges, " + std::to_string(bytes) + " bytes a decision");
}

void PingPong(benchmark::State& state, const std::string& scene) {
    auto it = Exchanges().find(scene);
    if (it == Exchanges().end() || it->second.empty()) {
        state.SkipWithError("run the decision benchmark of this scene first (it measures the sizes)");
        return;
    }
    // Sizes {900, 60} and {40, 10} become the argument "900:60,40:10", and biggest becomes 900,
    // enough for both buffers in all exchanges.
    std::string pairs;
    size_t biggest = 0;
    for (const auto& [sent, answer] : it->second) {
        if (!pairs.empty()) pairs += ',';
        pairs += std::to_string(sent);
        pairs += ':';
        pairs += std::to_string(answer);
        biggest = std::max(biggest, static_cast<size_t>(std::max(sent, answer)));
    }
    StandIn peer("--ping-pong " + pairs);
    if (peer.port <= 0) {
        state.SkipWithError("the trainer stand-in did not start");
        return;
    }
    TcpClient client;
    client.Connect(peer.port);
    std::vector<char> out(biggest, 'x'), in(biggest);
    for (auto _ : state) {
        for (const auto& [sent, answer] : it->second) {
            client.SendAll(out.data(), static_cast<size_t>(sent));
            // TCP is a byte stream, so an answer of 60 bytes may come as 40 and then 20. Asking
            // for no more than is missing leaves the next answer's bytes unread. A count of 0
            // means the peer has closed, and looping on would not end.
            for (size_t got = 0; got < static_cast<size_t>(answer);) {
                size_t n = client.ReceiveSome(in.data(), static_cast<size_t>(answer) - got);
                if (n == 0) {
                    state.SkipWithError("the peer closed the connection");
                    return;
                }
                got += n;
            }
        }
    }
    client.Close();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("same sizes, no game");
}

void BM_TrainerDecisions_NoCameras(benchmark::State& state) {
    Decisions(state, "plain");
}
void BM_TrainerDecisions_AgentTest(benchmark::State& state) {
    Decisions(state, "AgentTest");
}
void BM_LoopbackPingPong_NoCameras(benchmark::State& state) {
    PingPong(state, "plain");
}
void BM_LoopbackPingPong_AgentTest(benchmark::State& state) {
    PingPong(state, "AgentTest");
}
// Rates in wall-clock time: most of a decision is waiting for the other process.
// One decision's messages of the fighter's brain (102 states, one agent), the game's side alone:
// the step message as the communicator writes it and as the JSON library would, and the actions
// message as the quick reader and the library read it.
std::vector<float> FighterStates(int decision) {
    // For decision 3, entry 3 is 0.003 + 1.11 = 1.113, entry 4 is 1 and entry 5 is 0.25 * 5 =
    // 1.25; the first kind alone depends on the decision, and it repeats after 500.
    std::vector<float> s(102);
    for (size_t i = 0; i < s.size(); ++i)  // flags and constants stay, a third of the numbers move
        s[i] = i % 3 == 0 ? 0.001f * static_cast<float>(decision % 500) + static_cast<float>(i) * 0.37f
                          : (i % 3 == 1 ? 1.f : 0.25f * static_cast<float>(i % 7));
    return s;
}

void BM_StepMessage_Written(benchmark::State& state) {
    const std::vector<int32_t> ids = {104};
    const std::vector<float> rewards = {0.02f}, memories;
    const std::vector<uint8_t> dones = {0};
    // Built ahead so that the loop times the writing alone. 64 is a power of two, so d++ & 63 runs
    // from 0 to 63 and starts over.
    std::vector<std::vector<float>> states;
    for (int d = 0; d < 64; ++d) states.push_back(FighterStates(d));
    std::string out;
    int d = 0;
    for (auto _ : state) {
        out.clear();
        ExternalCommunicator::WriteStepMessage(out, "\"FighterBrain\"", ids, states[d++ & 63], rewards, memories,
                                               dones);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

// Builds the message as a JSON tree inside the loop, so its allocations are timed too.
// ordered_json keeps the keys in insertion order, and one-element lists such as {104} become
// arrays.
void BM_StepMessage_Library(benchmark::State& state) {
    std::vector<std::vector<float>> states;
    for (int d = 0; d < 64; ++d) states.push_back(FighterStates(d));
    std::string out;
    int d = 0;
    for (auto _ : state) {
        nlohmann::ordered_json msg = nlohmann::ordered_json::object();
        nlohmann::ordered_json s = nlohmann::ordered_json::array();
        for (float f : states[d++ & 63]) s.push_back(static_cast<double>(f));
        msg["brain_name"] = "FighterBrain";
        msg["agents"] = {104};
        msg["states"] = s;
        msg["rewards"] = {0.02};
        msg["actions"] = nullptr;
        msg["memories"] = nlohmann::ordered_json::array();
        msg["dones"] = {false};
        out = msg.dump(4, ' ', true);
        benchmark::DoNotOptimize(out.data());
    }
}

const char* kActions =
    "{\"action\":{\"FighterBrain\":[3.0,11.0]},\"memory\":{\"FighterBrain\":[]},"
    "\"value\":{\"FighterBrain\":[0.0]}}";

void BM_ActionsMessage_Quick(benchmark::State& state) {
    World world;
    Brain* brain = world.CreateObject("FighterBrain")->AddComponent<Brain>();
    ExternalCommunicator com(nullptr);
    com.SubscribeBrain(brain);
    const std::string text = kActions;
    for (auto _ : state) benchmark::DoNotOptimize(com.ReadActionsQuickly(text));
}

void BM_ActionsMessage_Library(benchmark::State& state) {
    const std::string text = kActions;
    for (auto _ : state) {
        nlohmann::json m = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(m["action"]["FighterBrain"][0].get<float>());
    }
}

BENCHMARK(BM_StepMessage_Written);
BENCHMARK(BM_StepMessage_Library);
BENCHMARK(BM_ActionsMessage_Quick);
BENCHMARK(BM_ActionsMessage_Library);
// Benchmarks run in the order of registration, so each decision benchmark must stay above its
// ping-pong; a filter that picks a ping-pong alone makes it skip with an error.
BENCHMARK(BM_TrainerDecisions_NoCameras)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LoopbackPingPong_NoCameras)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_TrainerDecisions_AgentTest)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LoopbackPingPong_AgentTest)->MinTime(1.0)->UseRealTime();

}  // namespace
