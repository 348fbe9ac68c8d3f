// The executable's tools end to end: a touch script drives the Sandbox and the trace shows the hit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/game_tools.h"
#include "engine/core/log.h"
#include "support/scene_run.h"

namespace tovek::app {
namespace {

// Puts the script first and lets the scene default, then passes both to RunScene, which takes them
// the other way round. The result holds one JSON object per physics step, not per frame.
std::vector<nlohmann::json> RunSandbox(const char* script, int fps, int64_t frames, const char* scene = "Sandbox") {
    return RunScene(scene, script, fps, frames);
}

TEST(Trace, ATouchScriptedSmashShowsInTheTraceStepByStep) {
    auto lines = RunSandbox("sandbox_smash.jsonl", 60, 260);
    // At 60 fps, 260 frames are about 4.33 s, or some 216 steps of 0.02 s.
    ASSERT_GT(lines.size(), 200u);
    int64_t lastStep = 0;
    bool sawSmash = false, sawFreeze = false;
    float cpuDamage = 0.f, cpuX0 = 0.f, cpuX = 0.f;
    for (const auto& l : lines) {
        // Steps count from 1 without a gap or a repeat, even though at 60 fps some frames contain
        // no step.
        EXPECT_EQ(l["step"].get<int64_t>(), lastStep + 1);
        lastStep = l["step"];
        ASSERT_EQ(l["fighters"].size(), 2u);
        const auto& human = l["fighters"][0];
        const auto& cpu = l["fighters"][1];
        EXPECT_EQ(human["character"], "Jony");
        EXPECT_TRUE(human["human"].get<bool>());
        EXPECT_FALSE(cpu["human"].get<bool>());
        for (const char* key : {"name",      "port",        "active",  "x",       "y",         "vx",        "vy",
                                "grounded",  "facingRight", "canMove", "hitLag",  "attackLag", "attacking", "damage",
                                "jumpsLeft", "fastFall",    "impactX", "impactY", "state",     "finished"})
            ASSERT_TRUE(cpu.contains(key)) << key;
        // The starting place is taken from the first step, so the knockback can be measured as a
        // distance at the end.
        if (l["step"] == 1) cpuX0 = cpu["x"];
        sawSmash |= human["state"] == "Base Layer.Smash";
        // Attacker and victim must be frozen in the same step; two freezes at different times
        // would not count.
        sawFreeze |= human["attackLag"].get<bool>() && cpu["hitLag"].get<bool>();
        // Overwritten at each step, so after the loop these hold the values of the last line.
        cpuDamage = cpu["damage"];
        cpuX = cpu["x"];
    }
    EXPECT_TRUE(sawSmash);
    EXPECT_TRUE(sawFreeze);
    EXPECT_GT(cpuDamage, 10.f);
    EXPECT_GT(cpuX, cpuX0 + 0.5f);
    // Floats are written so that the 32-bit value reads back exactly.
    const float x = lines.back()["fighters"][1]["x"].get<float>();
    // Nine significant digits are enough to bring any 32-bit float back unchanged from text.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(x));
    EXPECT_EQ(std::stof(buf), x);
}

TEST(Trace, AScriptedRunJumpDoubleJumpAndFastFallShowStepByStep) {
    auto lines = RunSandbox("sandbox_moves.jsonl", 50, 200);  // one physics step per frame
    ASSERT_EQ(lines.size(), 200u);
    float maxVx = 0.f, maxY = 0.f;
    // Starts at 2 and can only fall, so a final 1 means that one jump was spent and the count
    // never reached 0.
    int minJumps = 2;
    bool squat = false, fastFall = false, landed = false;
    std::vector<float> runOut;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& f = lines[i]["fighters"][0];
        maxVx = std::max(maxVx, f["vx"].get<float>());
        maxY = std::max(maxY, f["y"].get<float>());
        minJumps = std::min(minJumps, f["jumpsLeft"].get<int>());
        squat |= f["state"] == "Base Layer.JumpSquat";
        fastFall |= f["fastFall"].get<bool>();
        // Collects the ground speed of steps 22 to 40 (index 21 to 39), the stretch in which the
        // run is expected to fade out. Airborne steps are left out.
        if (i > 20 && i < 40 && f["grounded"].get<bool>()) runOut.push_back(f["vx"]);
        // Standing idle counts only late in the run, so that an idle step from before the jumps
        // cannot pass for the landing.
        if (i > 100) landed |= f["grounded"].get<bool>() && f["state"] == "Base Layer.Idle";
    }
    EXPECT_FLOAT_EQ(maxVx, 7.f);
    EXPECT_TRUE(squat);
    EXPECT_GT(maxY, 3.f);
    EXPECT_EQ(minJumps, 1) << "one air jump used";
    EXPECT_TRUE(fastFall);
    EXPECT_TRUE(landed);
    // When the finger stops moving sideways the run fades 7 -> 6.3 -> 4.2 -> 0.
    auto at = std::find_if(runOut.begin(), runOut.end(), [](float v) { return std::fabs(v - 6.3f) < 1e-5f; });
    // These two checks must come before the reads below, which look one and two entries past the
    // 6.3 that was found.
    ASSERT_NE(at, runOut.end());
    ASSERT_LT(at + 2, runOut.end());
    EXPECT_NEAR(*(at + 1), 4.2f, 1e-5f);
    EXPECT_NEAR(*(at + 2), 0.f, 1e-5f);
}

TEST(Trace, SandboxTeamsShowsBadgesHoldersAndTheFingersBindingWithTheHumanForcedOntoPortOne) {
    // The last argument forces the human onto port 1, which fixes the names and the order of the
    // fighters that are expected below.
    auto lines = RunScene("SandboxTeams", "teams_hold.jsonl", 50, 40, 1);
    ASSERT_EQ(lines.size(), 40u);
    // Index 20 is step 21 at one step per frame, a moment when the finger is still down. The last
    // line, after the finger has lifted, is used for the opposite check.
    const auto& l = lines[20];
    ASSERT_GE(l["fighters"].size(), 2u);
    // The human's port is spawned first, whichever it is.
    const auto& human = l["fighters"][0];
    const auto& cpu = l["fighters"][1];
    EXPECT_EQ(human["name"], "P1 Jony");
    EXPECT_TRUE(human["human"].get<bool>());
    // The holder's port is not the fighter's own: a fighter named for port 1 sits in holder 0, and
    // the CPU is the one with the executer.
    EXPECT_EQ(human["holderPort"], 0) << "the human's fighters join the holder without an agent";
    EXPECT_EQ(human["badge"], "P1 Jony Badge");
    EXPECT_FALSE(human["executer"].get<bool>());
    EXPECT_EQ(cpu["name"], "P0 Jony");
    EXPECT_TRUE(cpu["executer"].get<bool>());
    EXPECT_TRUE(cpu["cpuAction"].is_null()) << "nothing sets the CPU an action yet";
    EXPECT_EQ(cpu["iCharacter"], 0);
    ASSERT_GE(l["badges"].size(), 2u);
    for (const auto& b : l["badges"])
        for (const char* key : {"name", "port", "iCharacter", "fighter", "x", "y", "damageText", "countdownShown",
                                "countdownText", "slider", "touchable", "iconColor", "textColor"})
            ASSERT_TRUE(b.contains(key)) << key;
    EXPECT_EQ(l["badges"][0]["fighter"], "P1 Jony");
    EXPECT_EQ(l["badges"][0]["damageText"], "0");
    EXPECT_FALSE(l["badges"][0]["touchable"].get<bool>()) << "its character is on the stage";
    EXPECT_EQ(l["badges"][0]["iconColor"].size(), 4u);
    // Comparing whole arrays also rules out an extra holder, and on the next line an extra finger
    // binding.
    EXPECT_EQ(l["holders"], nlohmann::json::parse(R"([{"port": 0, "numActive": 1}, {"port": 1, "numActive": 1}])"));
    EXPECT_EQ(l["bindings"], nlohmann::json::parse(R"([{"finger": 0, "target": "P1 Jony"}])"));
    EXPECT_TRUE(lines.back()["bindings"].empty()) << "lifted";
}

TEST(Trace, AScriptThatTouchesAMissingObjectStopsTheRunNamingTheLine) {
    bool failed = false;
    // RunScene reports the failed run through the flag, and the lines traced up to that point are
    // still returned.
    auto lines = RunScene("SandboxTeams", "teams_missing_object.jsonl", 50, 40, -1, &failed);
    EXPECT_TRUE(failed);
    // A full run would give 40 lines, as in the test above with the same frame rate and frame
    // count.
    EXPECT_LT(lines.size(), 10u) << "the run stops at the bad sample";
}

TEST(Trace, KenTakesAPostureThrustsIntoTheJonyAndGlides) {
    auto lines = RunSandbox("sandbox_ken_specials.jsonl", 50, 330, "SandboxKen");
    ASSERT_EQ(lines.size(), 330u);
    bool started = false, sawForward = false, sawThrustHit = false;
    float maxOpenOffset = 0.f, maxGlideY = 0.f, prevKenX = 0.f, glideDecay = 0.f;
    std::string prevState;
    for (const auto& l : lines) {
        ASSERT_TRUE(l.contains("gameStarted"));
        // At this point started still holds the previous line's value, so the check fails only on
        // a change from true to false. Updating it first would make the check pass every time.
        EXPECT_TRUE(l["gameStarted"].get<bool>() || !started) << "the game does not stop again";
        started = l["gameStarted"];
        const auto& ken = l["fighters"][0];
        const auto& jony = l["fighters"][1];
        ASSERT_EQ(ken["character"], "Ken");
        for (const char* key : {"tag", "params", "animMoveX", "animMoveY", "colliderOffsetX", "dolphinDecay"})
            ASSERT_TRUE(ken.contains(key)) << key;
        for (const char* p : {"weak_attack", "forward", "up", "back", "down", "hitstun", "grounded"})
            ASSERT_TRUE(ken["params"].contains(p)) << p;
        // Some fields depend on the character: the decay is written for Ken but not for Jony, and
        // the animator parameters differ too.
        EXPECT_FALSE(jony.contains("dolphinDecay"));
        EXPECT_TRUE(jony["params"].contains("hard_attack"));

        const std::string state = ken["state"];
        // Only steps tagged "open" count, so an offset from another move cannot raise the maximum.
        if (ken["tag"] == "open") maxOpenOffset = std::max(maxOpenOffset, ken["colliderOffsetX"].get<float>());
        sawForward |= ken["params"]["forward"].get<bool>();
        // Looks for the one step in which the state changes from Open to Thrust and compares x
        // with the step before it. The shift of 0.2 must happen within that single step.
        if (prevState == "Base Layer.Open" && state == "Base Layer.Thrust") {
            EXPECT_NEAR(ken["x"].get<float>() - prevKenX, 0.2f, 1e-4f) << "the posture's end shift";
        }
        // The flag limits this to the first step that shows damage during the thrust, so the exact
        // 7 is compared before later hits could add to it.
        if (state == "Base Layer.Thrust" && jony["damage"].get<float>() > 0.f && !sawThrustHit) {
            sawThrustHit = true;
            EXPECT_TRUE(started);
            EXPECT_EQ(jony["damage"].get<float>(), 7.f);
        }
        if (ken["tag"] == "dolphin") {
            maxGlideY = std::max(maxGlideY, ken["y"].get<float>());
            // Keeps the value of the latest gliding step, which is the one compared with 0.5 after
            // the loop.
            glideDecay = ken["dolphinDecay"];
        }
        // Stored at the end of the pass, so that the comparison above sees the previous step and
        // not the current one.
        prevState = state;
        prevKenX = ken["x"];
    }
    EXPECT_TRUE(started);
    // The collider offset must have been seen to move, but never beyond 0.3.
    EXPECT_GT(maxOpenOffset, 0.1f);
    EXPECT_LE(maxOpenOffset, 0.3f);
    EXPECT_TRUE(sawForward);
    EXPECT_TRUE(sawThrustHit);
    EXPECT_GT(maxGlideY, 1.f) << "the upward special glides up";
    EXPECT_EQ(glideDecay, 0.5f);
    const auto& last = lines.back()["fighters"][0];
    // The run has to last until Ken is back on the ground, or the restored decay of 1 below could
    // not be seen.
    EXPECT_TRUE(last["grounded"].get<bool>());
    EXPECT_EQ(last["dolphinDecay"].get<float>(), 1.f) << "landing restores the glide";
}

}  // namespace
}  // namespace tovek::app
