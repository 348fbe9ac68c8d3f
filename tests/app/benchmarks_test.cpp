// The benchmarks run for real and print what they promise: every row, and a census that shows the
// play the figure is about (a CPU-against-CPU row with no CPU in it would measure the wrong thing).
// Only the tables' shape is checked here; their figures belong to the benchmarks themselves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// Runs `cmd` with stderr folded into the output; returns the exit status.
int RunCommand(const std::string& cmd, std::string& output) {
    output.clear();
    FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
    const int raw = pclose(pipe);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

/// The rows of a table by their first word.
std::map<std::string, std::vector<std::string>> Rows(const std::string& output) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        auto words = Words(line);
        if (!words.empty()) rows[words[0]] = words;
    }
    return rows;
}

TEST(StepsBenchmark, MeasuresEveryKindOfPlayWithWhatRanInIt) {
    std::string out;
    ASSERT_EQ(RunCommand("TOVEK_BENCH_STEPS=50 " TOVEK_BINARY " --bench steps", out), 0) << out;
    auto rows = Rows(out);
    // case scene steps cpu-seconds steps/s x-empty us/step wall-steps/s fighters cpu trees academies
    struct Expect {
        std::string label;
        int fighters, cpu;
    } cases[] = {{"empty", 0, 0},      {"Sandbox", 2, 0}, {"singles", 2, 1},  {"doubles", 4, 2},
                 {"cpu-vs-cpu", 4, 4}, {"arena", 4, 4},   {"arena-fs3", 4, 4}};
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.label);
        ASSERT_TRUE(rows.count(e.label)) << out;
        const auto& r = rows[e.label];
        ASSERT_GE(r.size(), 12u) << out;
        EXPECT_EQ(r[2], "50");
        EXPECT_GT(std::stod(r[4]), 0.0);
        EXPECT_GT(std::stod(r[7]), 0.0);
        EXPECT_EQ(std::stoi(r[8]), e.fighters);
        EXPECT_EQ(std::stoi(r[9]), e.cpu);
    }
    EXPECT_EQ(rows["empty"][5], "1.0");
    EXPECT_GT(std::stod(rows["cpu-vs-cpu"][5]), 1.0) << "a scene with fighters costs more than the empty loop";
}

TEST(StepsBenchmark, RefusesABadStepCount) {
    std::string out;
    EXPECT_EQ(RunCommand("TOVEK_BENCH_STEPS=many " TOVEK_BINARY " --bench steps", out), 2);
    EXPECT_NE(out.find("TOVEK_BENCH_STEPS must be a whole number"), std::string::npos) << out;
}

TEST(StartUpBenchmark, TimesEachSceneToItsFirstStep) {
    std::string out;
    ASSERT_EQ(RunCommand(TOVEK_BINARY " --bench startup", out), 0) << out;
    auto rows = Rows(out);
    for (const std::string scene : {"Sandbox", "BranchlyPersonVSAI", "Launcher"}) {
        SCOPED_TRACE(scene);
        // The first row of a scene is "NAME (first) ...", so Rows keeps the later "NAME (median)".
        ASSERT_TRUE(rows.count(scene)) << out;
        const auto& r = rows[scene];
        ASSERT_EQ(r.size(), 6u) << out;
        EXPECT_EQ(r[1], "(median)");
        EXPECT_GT(std::stod(r[5]), 0.0);
    }
}

class ScalingScript : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tovek_bench_scaling_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Script(const std::string& args) const {
        return "/usr/bin/python3 " TOVEK_SOURCE_ROOT "/tools/bench_scaling.py --game " TOVEK_BINARY " --data-dir " +
               dir.string() + " " + args;
    }
    fs::path dir;
};

TEST_F(ScalingScript, PrintsTheScalingTableBesideThePingPongAndTheStartUp) {
    std::string out;
    ASSERT_EQ(
        RunCommand(Script("--processes 1,2 --decisions 30 --repeat 1 --startup-runs 1 --startup-scenes Sandbox"), out),
        0)
        << out;
    auto rows = Rows(out);
    // procs decisions/s x-one min max steps/s overlap ping-pong/s x-one overlap load...
    for (const std::string n : {"1", "2"}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(rows.count(n)) << out;
        const auto& r = rows[n];
        ASSERT_GE(r.size(), 10u) << out;
        EXPECT_GT(std::stod(r[1]), 0.0);
        EXPECT_GT(std::stod(r[7]), 0.0);
    }
    EXPECT_EQ(rows["1"][2], "1.00");
    ASSERT_TRUE(rows.count("Sandbox")) << out;
    EXPECT_GT(std::stod(rows["Sandbox"][2]), 0.0);
}

TEST_F(ScalingScript, RefusesBadCountsAndAMissingGame) {
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--processes 1,x", "--processes: expected whole numbers"},
        {"--processes 0", "must be positive"},
        {"--decisions 1", "must be positive"},
        {"--repeat 0", "must be positive"},
        {"--game /nonexistent/tovek", "is not an executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        // A later --game wins over the fixture's.
        EXPECT_EQ(RunCommand(Script(c.args), out), 2);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

}  // namespace
