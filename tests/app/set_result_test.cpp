// --end-after-set: a headless match run ends once its best-of-three set is decided and prints what it
// came to per port; a set between two CPU sides is scored by port and unlocks no level.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace {

using nlohmann::json;

std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return out;
}

json SetResult(const std::string& args, const tovek::testing::TempDir& dir, bool trace = false) {
    std::string cmd = std::string(TOVEK_BINARY) + " --headless --fps 50 --no-analytics --log-level error --data-dir " +
                      (dir.path() / "data").string() + " --end-after-set " + args;
    if (trace) cmd += " --trace " + (dir.path() / "trace.jsonl").string();
    const std::string out = Output(cmd);
    const auto at = out.find("set result: ");
    if (at == std::string::npos) {
        ADD_FAILURE() << cmd << " printed no set result: " << out;
        return json::object();
    }
    return json::parse(out.substr(at + 12, out.find('\n', at) - at - 12));
}

int TraceSteps(const tovek::testing::TempDir& dir) {
    int n = 0;
    FILE* f = std::fopen((dir.path() / "trace.jsonl").c_str(), "r");
    if (!f) return -1;
    for (int c; (c = std::fgetc(f)) != EOF;) n += c == '\n';
    std::fclose(f);
    return n;
}

TEST(SetResult, ACpuAgainstCpuSetEndsWhenOneSideHasWonTwoGamesEitherPortCanWin) {
    tovek::testing::TempDir dir("set-result");
    int wins[2] = {0, 0};
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const json r = SetResult("--scene CpuVsCpu --cpu-level 1 --seconds 900 --seed " + std::to_string(seed), dir);
        ASSERT_TRUE(r.value("decided", false)) << r.dump();
        const int w = r["winnerPort"];
        ASSERT_TRUE(w == 0 || w == 1);
        ++wins[w];
        EXPECT_EQ(r["gamesWon"][w], 2);
        EXPECT_LE(r["gamesWon"][1 - w].get<int>(), 1);
        // Each game lost is a side's three characters knocked out.
        for (int p = 0; p < 2; ++p) EXPECT_GE(r["knockedOut"][p].get<int>(), 3 * r["gamesWon"][1 - p].get<int>());
        EXPECT_GT(r["damageTaken"][1 - w].get<double>(), 0.0);
    }
    EXPECT_GT(wins[0], 0);
    EXPECT_GT(wins[1], 0);
    // Nobody played: the person's unlocked levels are as they were.
    EXPECT_EQ(json::parse(Output(std::string(TOVEK_BINARY) + " progress --data-dir " + dir.path().string())),
              json::parse(R"({"singles": 1, "doubles": 1})"));
}

TEST(SetResult, APersonWhoStandsStillLosesTheSetToTheCpuAndACutShortSetIsUndecided) {
    tovek::testing::TempDir dir("set-result-person");
    const json lost =
        SetResult("--scene BranchlyPersonVSAI --mode doubles --human-port 0 --cpu-level 1 --seconds 900", dir, true);
    // The run stopped at the decision, long before the 45000 steps of --seconds.
    EXPECT_LT(TraceSteps(dir), 40000);
    EXPECT_TRUE(lost["decided"].get<bool>()) << lost.dump();
    EXPECT_EQ(lost["winnerPort"], 1);
    EXPECT_EQ(lost["gamesWon"], json::array({0, 2}));
    EXPECT_EQ(lost["knockedOut"], json::array({6, 0}));
    EXPECT_EQ(lost["damageTaken"][1], 0.0);
    const json cut = SetResult("--scene CpuVsCpu --cpu-level 1 --seconds 5", dir, true);
    EXPECT_FALSE(cut["decided"].get<bool>());
    EXPECT_EQ(cut["winnerPort"], -1);
    EXPECT_EQ(cut["gamesWon"], json::array({0, 0}));
    EXPECT_EQ(TraceSteps(dir), 250);
}

}  // namespace
