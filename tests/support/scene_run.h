// Runs a scene headless with a touch script and returns its trace: the app tests' common driver.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/game_tools.h"
#include "engine/core/log.h"

namespace tovek::app {

inline std::vector<nlohmann::json> ReadLines(const std::string& path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
    return out;
}

/// Runs a scene headless with a touch script from tests/data and returns the trace's lines.
inline std::vector<nlohmann::json> RunScene(const char* scene, const char* script, int fps, int64_t frames,
                                            int humanPort = -1, bool* failed = nullptr) {
    // One file per script and process: ctest runs tests side by side, other checkouts too.
    const std::string trace = (std::filesystem::temp_directory_path() /
                               (std::string("tovek_trace_") + std::to_string(::getpid()) + "_" + script))
                                  .string();
    Options o;
    o.headless = true;
    o.scene = scene;
    o.fps = fps;
    o.humanPort = humanPort;
    o.frames = frames;
    o.touchScript = std::string(TOVEK_TEST_DATA) + "/" + script;
    o.trace = trace;
    LogCapture logs;
    Application app(o);
    GameTools tools;
    std::string error;
    EXPECT_TRUE(tools.Install(app, error)) << error;
    EXPECT_EQ(app.Run(), 0);
    if (failed) *failed = tools.Failed();
    auto lines = ReadLines(trace);
    std::remove(trace.c_str());
    return lines;
}
}  // namespace tovek::app
