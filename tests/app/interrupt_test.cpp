// SIGINT and SIGTERM end a headless run after its step: the trace ends on a whole line, the closing
// lines are printed, and the status says which signal it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

std::string Field(const std::string& out, const std::string& name) {
    const auto at = out.find(name);
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

TEST(Interrupt, ASignalEndsARunAfterItsStepWithTheTraceWholeAndTheClosingLines) {
    struct Case {
        const char* signal;
        int status;
        std::string args;
        const char* closing;  ///< a closing line the run prints besides the hash
    } cases[] = {
        {"INT", 130, "--headless --scene Sandbox --endless", nullptr},
        {"TERM", 143, "--headless --scene CpuVsCpu --end-after-set", "set result: {\"decided\": false"},
        // A window (the tests' video driver draws into memory) ends the same way.
        {"TERM", 143, "--scene CpuVsCpu --end-after-set", "set result: {\"decided\": false"},
    };
    for (const Case& c : cases) {
        tovek::testing::TempDir dir("interrupt");
        const auto trace = dir.path() / "trace.jsonl", out = dir.path() / "out.txt";
        const std::string run = std::string(TOVEK_BINARY) + " --fps 50 --hash --no-analytics --data-dir " +
                                (dir.path() / "data").string() + " " + c.args;
        // The trace goes through a pipe, so the game cannot run far ahead of what has been read: it is
        // signalled after 30 steps, long before its set could end, and the rest is read to the end. A
        // game that ignored the signal (or never opened the pipe) is killed after 60 s and the pipe
        // opened for it, so the test fails instead of waiting.
        const std::string cmd =
            "cd " + dir.path().string() + " && mkfifo trace.fifo && (" + run + " --trace trace.fifo >" + out.string() +
            " 2>&1 & pid=$!; ( sleep 60; kill -KILL $pid; exec 4>trace.fifo ) >/dev/null 2>&1 & w=$!; exec "
            "3<trace.fifo; "
            "{ for i in $(seq 30); do IFS= read -r line <&3 && printf '%s\\n' \"$line\"; done; kill -" +
            c.signal + " $pid; cat <&3; } >" + trace.string() + "; wait $pid; echo $? >rc.txt; kill $w)";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::string output = ReadFile(out);
        EXPECT_EQ(std::stoi(ReadFile(dir.path() / "rc.txt")), c.status) << c.args << "\n" << output;
        const std::string text = ReadFile(trace);
        ASSERT_FALSE(text.empty()) << c.args;
        EXPECT_EQ(text.back(), '\n') << c.args << ": the trace ends inside a line";
        const auto lines = Lines(text);
        for (const std::string& line : lines)
            EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded())
                << c.args << ": " << line.substr(0, 80);
        if (c.closing) {
            EXPECT_NE(output.find(c.closing), std::string::npos) << c.args << "\n" << output;
        }
        // The run stopped where a run of that many steps stops: the same state hash. (A window's frames
        // follow the wall clock, so only a headless run repeats.)
        const std::string hash = Field(output, "state hash: ");
        ASSERT_FALSE(hash.empty()) << c.args << "\n" << output;
        if (c.args.find("--headless") == std::string::npos) continue;
        std::string again = run + " --frames " + std::to_string(lines.size()) + " 2>&1";
        if (const auto at = again.find(" --endless"); at != std::string::npos) again.erase(at, 10);
        FILE* p = ::popen(again.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string cut;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) cut += buf;
        EXPECT_EQ(::pclose(p), 0) << again;
        EXPECT_EQ(Field(cut, "state hash: "), hash) << c.args << " stopped after " << lines.size() << " steps";
    }
}

}  // namespace
