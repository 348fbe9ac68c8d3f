// Two game processes sharing a data directory win a singles and a doubles set at about the same
// moment from (1, 1): both unlocks are stored, and neither game says its unlock was lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Finish(FILE* p, int* status = nullptr) {
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int s = ::pclose(p);
    if (status) *status = s;
    return out;
}

std::string Output(const std::string& cmd) {
    return Finish(::popen(cmd.c_str(), "r"));
}

TEST(UnlockRace, TwoGamesWinningAtOnceBothKeepTheirUnlock) {
    tovek::testing::TempDir dir("unlock-race");
    const std::string bin = TOVEK_BINARY, data = std::string(TOVEK_TEST_DATA), d = dir.path().string();
    const std::string common = bin +
                               " --headless --cpu-level 1 --score 1-0 --human-port 0 --end-after-set --no-analytics"
                               " --log-level warning --data-dir " +
                               d;
    // The singles script wins against CPU characters that stand still with this seed's draws; in
    // the doubles run the CPU's own script walks each of its characters off the stage.
    const std::string singles = common +
                                " --scene BranchlyPersonVSAI --mode singles --seed 81 --cpu-tree trees/dummy.json"
                                " --frames 3200 --touch-script " +
                                data + "/match_singles_won.jsonl 2>&1";
    const std::string doubles = common +
                                " --fps 50 --mode doubles --cpu-tree 1:trees/dummy.json --seconds 80"
                                " --cpu-script " +
                                data + "/match_doubles_won_cpu.jsonl 2>&1";
    const std::string reset = bin + " progress --reset --data-dir " + d + " >/dev/null";
    const std::string both = "{\"singles\": 2, \"doubles\": 2}\n";

    // Alone, each wins its set; how long each takes tells how far apart to start them.
    double took[2];
    const std::string* runs[2] = {&singles, &doubles};
    ASSERT_EQ(std::system(reset.c_str()), 0);
    for (int i = 0; i < 2; ++i) {
        const auto t0 = Clock::now();
        const std::string out = Output(*runs[i]);
        took[i] = std::chrono::duration<double>(Clock::now() - t0).count();
        ASSERT_NE(out.find("\"winnerPort\": 0"), std::string::npos) << out;
    }
    ASSERT_EQ(Output(bin + " progress --data-dir " + d), both);

    int trials = 20;
    if (const char* n = std::getenv("TOVEK_UNLOCK_RACE_TRIALS")) trials = std::atoi(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.003, 0.003);
    int lost = 0, warned = 0;
    for (int t = 0; t < trials; ++t) {
        ASSERT_EQ(std::system(reset.c_str()), 0);
        // Positive: the doubles run starts that many seconds after the singles one.
        const double delay = took[0] - took[1] + jitter(rng);
        const std::string& first = delay >= 0 ? singles : doubles;
        const std::string& second = delay >= 0 ? doubles : singles;
        FILE* a = ::popen(first.c_str(), "r");
        std::this_thread::sleep_for(std::chrono::duration<double>(std::abs(delay)));
        FILE* b = ::popen(second.c_str(), "r");
        ASSERT_TRUE(a && b);
        int sa = 0, sb = 0;
        const std::string outA = Finish(a, &sa), outB = Finish(b, &sb);
        EXPECT_EQ(sa, 0) << outA;
        EXPECT_EQ(sb, 0) << outB;
        warned += (outA.find("for this run only") != std::string::npos) +
                  (outB.find("for this run only") != std::string::npos);
        lost += Output(bin + " progress --data-dir " + d) != both;
    }
    EXPECT_EQ(lost, 0) << "of " << trials << " trials";
    EXPECT_EQ(warned, 0) << "of " << trials << " trials";
}

}  // namespace
