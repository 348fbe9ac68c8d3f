// The standard-library trainer stand-in (tests/data/trainer_stand_in.py) as a child process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace tovek::app {

/// The stand-in as a child process: its first line is the port, its last the report.
class StandIn {
  public:
    explicit StandIn(const std::string& args) {
        const std::string cmd =
            "/usr/bin/python3 " + std::string(TOVEK_TEST_DATA) + "/trainer_stand_in.py --timeout 10 " + args;
        pipe_ = popen(cmd.c_str(), "r");
        char line[64] = {};
        if (pipe_ && fgets(line, sizeof line, pipe_)) port = std::atoi(line);
    }
    ~StandIn() {
        if (pipe_) pclose(pipe_);
    }
    /// Waits for the stand-in to end and returns its report (null when it printed none).
    nlohmann::json Report() {
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe_)) > 0) out.append(buf, n);
        pclose(pipe_);
        pipe_ = nullptr;
        if (out.empty()) return nlohmann::json();
        return nlohmann::json::parse(out);
    }
    int port = 0;

  private:
    FILE* pipe_ = nullptr;
};

}  // namespace tovek::app
