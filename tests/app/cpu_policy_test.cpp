// --cpu-policy puts a trained policy in the CPU's seat: the CPU side's Jony and Kross follow it
// through their executers with their trees off, Ken keeps its tree, the other side is untouched.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <vector>

#include <nlohmann/json.hpp>

#include "app/options.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each scene runs as a real headless game, and the test reads the trace it writes: one JSON object
// per line, holding a "fighters" array. Comparing a fighter's first and last entry shows both who
// was driving it and how far it moved.
TEST(CpuPolicy, TheCpuSidesJonyAndKrossFollowThePolicyInEveryScene) {
    // The hand-made policy: Jony always LargeRight, Kross always Stay.
    const std::string policy = std::string(TOVEK_TEST_DATA) + "/policies/run_right.json";
    // The process id keeps test processes that run at the same time from writing over each other's
    // trace.
    const fs::path trace = fs::temp_directory_path() / ("tovek_cpu_policy_" + std::to_string(::getpid()) + ".jsonl");
    // Each entry is pasted straight after --scene, so it can carry the options its scene needs:
    // the last becomes "--scene Arena --opponent cpu".
    for (const std::string scene : {"CpuVsCpu", "BranchlyPersonVSAI --human-port 0", "Arena --opponent cpu"}) {
        SCOPED_TRACE(scene);
        // At 50 fps, 1.2 seconds is 60 frames, enough for the run to the right to show in the
        // position.
        const std::string cmd = std::string(TOVEK_BINARY) + " --headless --fps 50 --seconds 1.2 --scene " + scene +
                                " --cpu-policy " + policy + " --trace " + trace.string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(trace);
        std::string line;
        std::map<std::string, json> first, last;
        while (std::getline(in, line)) {
            json step = json::parse(line);
            for (const json& f : step["fighters"]) {
                const std::string name = f["name"];
                // The first entry for a name is kept, while the line below overwrites its entry on
                // every step, so the two maps end up holding the start and the end of the run.
                if (!first.count(name)) first[name] = f;
                last[name] = f;
            }
        }
        // These names must exist before the lookups below: operator[] on a missing name would
        // insert a null value, and get<bool>() on null throws instead of giving a readable
        // failure.
        ASSERT_TRUE(last.count("P1 Jony") && last.count("P1 Kross") && last.count("P0 Jony"));
        EXPECT_FALSE(last["P1 Jony"]["tree"].get<bool>());
        EXPECT_FALSE(last["P1 Kross"]["tree"].get<bool>());
        EXPECT_EQ(last["P1 Jony"]["cpuAction"], "LargeRight");
        EXPECT_EQ(last["P1 Kross"]["cpuAction"], "Stay");
        // The action name alone would only show what was chosen. Moving more than 3 units to the
        // right shows that the executer carried it out.
        EXPECT_GT(last["P1 Jony"]["x"].get<double>() - first["P1 Jony"]["x"].get<double>(), 3.0);
        // Ken is checked only where the scene has one, since a missing Ken is no failure here.
        if (last.count("P1 Ken")) {
            EXPECT_TRUE(last["P1 Ken"]["tree"].get<bool>());
        }
        // Port 0 keeps what the scene gives it: a person, the learner's agent, or the CPU's trees.
        if (scene == "CpuVsCpu") {
            EXPECT_TRUE(last["P0 Jony"]["tree"].get<bool>());
        }
    }
    fs::remove(trace);
}

}  // namespace

namespace {

// Runs half a second of play, 25 frames, and returns the log with stderr folded in, so callers can
// search it for a message whichever stream it went to.
std::string RunLog(const std::string& args) {
    std::string out;
    const std::string cmd =
        std::string(TOVEK_BINARY) + " --headless --fps 50 --seconds 0.5 --log-level info " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    // A log line longer than the buffer arrives in pieces. They are appended in order, so a search
    // over the whole text still finds a message split between two reads.
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // EXPECT is needed here because the ASSERT macros return without a value, which does not
    // compile in a function that returns a string.
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return out;
}

// The rate is read from the log line that announces it: the line must appear when only the file
// names a rate, and be absent when the command line or the Arena sets the pace.
TEST(CpuPolicy, APolicyDecidesAtTheRateItWasTrainedAtUnlessTheCommandLineSetsOne) {
    // run_right.json with the rate its file names: every 4 steps.
    std::ifstream in(std::string(TOVEK_TEST_DATA) + "/policies/run_right.json");
    json policy = json::parse(in);
    // The field counts the steps skipped between two decisions, so 3 skipped plus the one decided
    // on gives the 4 in the expected message.
    policy["trainedWith"]["frameToSkip"] = 3;
    const fs::path file = fs::temp_directory_path() / ("tovek_rate_policy_" + std::to_string(::getpid()) + ".json");
    // The unnamed stream closes at the end of this statement, so the whole file is on disk before
    // the game opens it.
    std::ofstream(file) << policy.dump();
    const std::string base = "--scene CpuVsCpu --cpu-policy " + file.string();
    EXPECT_NE(RunLog(base).find("--cpu-policy: decides every 4 steps, as it was trained"), std::string::npos);
    EXPECT_EQ(RunLog(base + " --frame-skip 0").find("decides every"), std::string::npos);
    // The Arena's academy paces the learner too: the policy takes the run's rate there.
    EXPECT_EQ(RunLog("--scene Arena --opponent cpu --cpu-policy " + file.string()).find("decides every"),
              std::string::npos);
    fs::remove(file);
}

}  // namespace

namespace {

/// The last traced step of each fighter in a 1.2 s CpuVsCpu run with `args`.
std::map<std::string, json> LastFighters(const std::string& args) {
    const fs::path trace =
        fs::temp_directory_path() / ("tovek_cpu_policy_seat_" + std::to_string(::getpid()) + ".jsonl");
    const std::string cmd = std::string(TOVEK_BINARY) + " --headless --fps 50 --seconds 1.2 --scene CpuVsCpu " + args +
                            " --trace " + trace.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::string, json> last;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        const json step = json::parse(line);
        // Later steps replace earlier ones, so what remains is each fighter's state when last
        // traced.
        for (const json& f : step["fighters"]) last[f["name"]] = f;
    }
    fs::remove(trace);
    return last;
}

// A file without a port goes to port 1 when that seat is free. When port 1 is already named, as in
// the last case, it takes port 0, so both sides end up with a policy.
TEST(CpuPolicy, APortNamedBeforeTheFileSeatsThePolicyOnThatPortAndBothPortsCanHaveOne) {
    const std::string policy = std::string(TOVEK_TEST_DATA) + "/policies/run_right.json";
    struct Case {
        std::string args;
        // Indexed by port. A seat with a policy must show its trees off, so the tree flag is
        // expected to be the opposite of this value.
        bool policyOn[2];
    };
    for (const Case& c :
         {Case{"--cpu-policy 0:" + policy, {true, false}}, Case{"--cpu-policy 1:" + policy, {false, true}},
          Case{"--cpu-policy " + policy, {false, true}},
          Case{"--cpu-policy 0:" + policy + " --cpu-policy 1:" + policy, {true, true}},
          Case{"--cpu-policy 1:" + policy + " --cpu-policy " + policy, {true, true}}}) {
        SCOPED_TRACE(c.args);
        std::map<std::string, json> last = LastFighters(c.args);
        for (int port = 0; port < 2; ++port) {
            const std::string p = "P" + std::to_string(port) + " ";
            ASSERT_TRUE(last.count(p + "Jony") && last.count(p + "Kross"));
            EXPECT_EQ(last[p + "Jony"]["tree"].get<bool>(), !c.policyOn[port]) << port;
            EXPECT_EQ(last[p + "Kross"]["tree"].get<bool>(), !c.policyOn[port]) << port;
            if (c.policyOn[port]) {
                EXPECT_EQ(last[p + "Jony"]["cpuAction"], "LargeRight") << port;
            }
            // Ken's tree stays on even at a port where the policy has taken over Jony and Kross.
            if (last.count(p + "Ken")) {
                EXPECT_TRUE(last[p + "Ken"]["tree"].get<bool>()) << port;
            }
        }
    }
}

// Calls the option parser directly, without starting the game. None of the named files is created,
// so the outcome rests on the arguments alone.
TEST(CpuPolicy, ABadSeatIsRefusedOnTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : {Case{{"--cpu-policy", "0:"},
                               "--cpu-policy expects [PORT:]FILE with PORT 0 or 1 and a policy file, got \"0:\""},
                          Case{{"--cpu-policy", "1:a.json", "--cpu-policy", "1:b.json"},
                               "--cpu-policy names a second policy for the same seat (\"a.json\" and \"b.json\")"},
                          Case{{"--cpu-policy", "a.json", "--cpu-policy", "b.json"},
                               "--cpu-policy names a second policy for the same seat (\"a.json\" and \"b.json\")"}}) {
        std::string error;
        EXPECT_FALSE(tovek::app::ParseOptions(c.args, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::string error;
    auto o = tovek::app::ParseOptions({"--cpu-policy", "0:a.json", "--cpu-policy", "b.json"}, error);
    ASSERT_TRUE(o) << error;
    // The parser keeps the two forms apart: a file with a port is stored under that port, and a
    // bare one stays in its own field.
    EXPECT_EQ(o->cpuPolicyOnPort[0], "a.json");
    EXPECT_EQ(o->cpuPolicy, "b.json");
}

// Only stdout is returned, so log text on stderr cannot mix with the lines being looked for. The
// exit status is not checked; callers judge by the text.
std::string RunStdout(const std::string& args) {
    std::string out;
    const std::string cmd =
        std::string(TOVEK_BINARY) + " --headless --fps 50 --log-level error " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

// Only lines that begin with the prefix count, and the rest of such a line must be valid JSON, or
// the parse throws and fails the test.
std::vector<json> LinesAfter(const std::string& out, const std::string& prefix) {
    std::vector<json> found;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) found.push_back(json::parse(line.substr(prefix.size())));
    return found;
}

TEST(CpuPolicy, TheGameSaysOnStdoutAtEveryGameOfASetThatThePolicyTookItsSeat) {
    const std::string policy = std::string(TOVEK_TEST_DATA) + "/policies/run_right.json";
    const fs::path data = fs::temp_directory_path() / ("tovek_seat_" + std::to_string(::getpid()));
    // The run ends with the set; the 600 seconds are only an upper limit.
    const std::string base =
        "--scene CpuVsCpu --seconds 600 --end-after-set --no-analytics --data-dir " + data.string();
    const std::string out = RunStdout(base + " --cpu-policy " + policy);
    const std::vector<json> seats = LinesAfter(out, "cpu policy: ");
    const std::vector<json> sets = LinesAfter(out, "set result: ");
    ASSERT_EQ(sets.size(), 1u) << out;
    // The games won by both sides add up to the games played: a set won 2 to 1 needs 3 seat lines.
    const int games = sets[0]["gamesWon"][0].get<int>() + sets[0]["gamesWon"][1].get<int>();
    // With a single game, one line per game could not be told from one line per run.
    EXPECT_GE(games, 2);
    ASSERT_EQ(static_cast<int>(seats.size()), games) << out;
    for (const json& seat : seats) EXPECT_EQ(seat, (json{{"policy", policy}, {"port", 1}, {"scene", "CpuVsCpu"}}));
    // A policy the game cannot play takes no seat, and the game says nothing of one.
    std::ifstream in(policy);
    json oneHead = json::parse(in);
    // Removes the second entry of the array, leaving a file that is still valid JSON but lacks a
    // head.
    oneHead["heads"].erase(1);
    const fs::path bad = data / "one_head.json";
    fs::create_directories(data);
    std::ofstream(bad) << oneHead.dump();
    EXPECT_TRUE(LinesAfter(RunStdout(base + " --seconds 2 --cpu-policy " + bad.string()), "cpu policy: ").empty());
    fs::remove_all(data);
}

}  // namespace
