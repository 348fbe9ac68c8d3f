// SandboxKross end to end: a touch script loads, aims and shoots twice, and the trace shows the
// arrows' flights, the hit on Jony and the second arrow leaving through the top of the blast zone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/game_tools.h"
#include "engine/core/log.h"

#include "support/scene_run.h"

namespace tovek::app {
namespace {

using nlohmann::json;

// Runs the scene for 420 frames at 50 a second and rebuilds from the trace what each arrow did.
// The loop finds both fighters in each line, notes the states of the draw and the first step at
// which Jony's damage reads 6, and folds each arrow entry into a Flight kept under the arrow's
// name. The checks after the loop judge those totals.
std::vector<json> RunSandboxKross(const char* script, int64_t frames) {
    return RunScene("SandboxKross", script, 50, frames);
}

// Finds a fighter by character, whatever its place in the list. The result points into the line,
// so the line must outlive it. With no match it records a failure and returns the line itself,
// which is not a fighter.
const json& Fighter(const json& line, const char* character) {
    for (const auto& f : line["fighters"])
        if (f["character"] == character) return f;
    ADD_FAILURE() << "no " << character << " at step " << line["step"];
    return line;
}

TEST(KrossTrace, AShotHitsJonyAndASteepOneLeavesThroughTheTop) {
    const auto lines = RunSandboxKross("sandbox_kross_shots.jsonl", 420);
    ASSERT_EQ(lines.size(), 420u);
    bool sawInit = false, sawFirstFrame = false;
    float fullDraw = 0.f;
    struct Flight {
        // A first of -1 marks a flight that has just been made by the map lookup and still needs
        // its starting values.
        int64_t first = -1, last = -1;
        float firstX = 0.f, firstVx = 0.f, maxY = -1e9f;
        bool stuck = false;
    };
    std::map<std::string, Flight> flights;
    int64_t hitStep = -1;
    for (const auto& l : lines) {
        const json& k = Fighter(l, "Kross");
        const json& jony = Fighter(l, "Jony");
        sawInit |= k["state"] == "Base Layer.loadDrawShoot.arrowManInit";
        if (k["state"] == "Base Layer.loadDrawShoot.Draw") {
            sawFirstFrame |= k["firstFrameDrawing"].get<bool>();
            fullDraw = std::max(fullDraw, k["lastDrawX"].get<float>());
        } else {
            EXPECT_EQ(k["lastDrawX"], 0.f) << "the aim clears when the draw ends, step " << l["step"];
        }
        if (hitStep < 0 && jony["damage"] == 6.f) hitStep = l["step"];
        for (const auto& a : l["arrows"]) {
            Flight& f = flights[a["name"]];
            if (f.first < 0) {
                f.first = l["step"];
                f.firstX = a["x"];
                f.firstVx = a["vx"];
                EXPECT_EQ(a["shooter"], "Kross");
                EXPECT_EQ(k["arrow"], a["name"]);
            }
            f.last = l["step"];
            f.maxY = std::max(f.maxY, a["y"].get<float>());
            f.stuck |= a["onSurface"].get<bool>();
            EXPECT_TRUE(a["active"].get<bool>());
        }
        if (l["arrows"].empty()) {
            EXPECT_TRUE(k["arrow"].is_null()) << "step " << l["step"];
        }
    }
    EXPECT_TRUE(sawInit);
    EXPECT_TRUE(sawFirstFrame);
    EXPECT_NEAR(fullDraw, 1.125f, 1e-5f);
    ASSERT_EQ(flights.size(), 2u);
    const Flight& flat = flights["Kross Arrow 1"];
    EXPECT_NEAR(flat.firstX, -1.f, 1e-5f);
    EXPECT_NEAR(flat.firstVx, 20.f, 1e-4f);
    // At 50 steps a second 0.125 s is 6.25 steps, so the bound of 10 leaves a few to spare.
    EXPECT_GT(hitStep, flat.first);
    EXPECT_LT(hitStep, flat.first + 10) << "Jony stands 2.5 units ahead: 0.125 s at 20 units/s";
    EXPECT_TRUE(flat.stuck) << "the flat shot falls into the stage beyond Jony";
    const Flight& steep = flights["Kross Arrow 2"];
    EXPECT_FALSE(steep.stuck);
    // Heights are sampled once a step, and 20 units/s is 0.4 units a step, so the last height seen
    // can fall short of 14.
    EXPECT_GT(steep.maxY, 13.5f);
    // The trace runs on to 420 lines, so an end before step 400 means the arrow left, not that the
    // run stopped.
    EXPECT_LT(steep.last, 400) << "gone at the blast zone's top (y 14)";
    EXPECT_EQ(Fighter(lines.back(), "Jony")["damage"], 6.f) << "only the first shot hit";
}

}  // namespace
}  // namespace tovek::app
