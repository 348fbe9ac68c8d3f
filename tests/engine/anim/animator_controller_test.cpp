// Controller assets: what a correct file builds, what every kind of mistake reports, blend weights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/anim_test_types.h"
#include "engine/anim/animator_controller.h"
#include "engine/io/assets.h"

namespace tovek::testing {
namespace {

// Failures are recorded with EXPECT_TRUE and ADD_FAILURE because the ASSERT macros of gtest need a
// function that returns void. The controller is therefore returned even after a failed parse, and
// a caller has to check sizes before it indexes into it.
AnimatorController ParseOk(const char* text) {
    AnimatorController c;
    std::vector<std::string> errors;
    EXPECT_TRUE(AnimatorController::Parse(nlohmann::json::parse(text), "animators/jony.json", c, errors));
    for (const auto& e : errors) ADD_FAILURE() << e;
    return c;
}

TEST(AnimatorControllerParse, BuildsFullPathsAndResolvesMachineNames) {
    // States are numbered depth first and only the leaves count: Idle is 0, Load 1, Draw 2 and
    // Release 3. The machines loadDrawShoot and shot get no index of their own, which is why four
    // states are expected below and not six.
    AnimatorController c = ParseOk(R"({
      "parameters": [{"name": "load", "type": "bool"}, {"name": "shoot", "type": "int", "default": 3}],
      "layers": [{"name": "Base Layer", "states": [
          {"name": "Idle"},
          {"name": "loadDrawShoot", "default": "Draw", "states": [
              {"name": "Load"}, {"name": "Draw", "tag": "draw"},
              {"name": "shot", "states": [{"name": "Release"}]}]}],
        "transitions": [
          {"from": "Idle", "to": "loadDrawShoot", "conditions": [{"param": "load", "op": "true"}]},
          {"from": "Idle", "to": "Release", "conditions": [{"param": "shoot", "op": "greater", "value": 1}]},
          {"from": "loadDrawShoot.shot", "to": "Base Layer.Idle", "exitTime": 1}]}]})");
    // An ASSERT, since the next line takes a reference to layers[0] and would read past the end of
    // an empty vector.
    ASSERT_EQ(c.layers.size(), 1u);
    const AnimLayer& l = c.layers[0];
    ASSERT_EQ(l.states.size(), 4u);
    EXPECT_EQ(l.defaultState, 0);  // the first entry when "default" is absent
    EXPECT_EQ(l.states[2].fullPath, "Base Layer.loadDrawShoot.Draw");
    EXPECT_EQ(l.states[2].tagHash, NameHash("draw"));
    EXPECT_EQ(l.states[3].fullPath, "Base Layer.loadDrawShoot.shot.Release");
    ASSERT_EQ(l.states[0].transitions.size(), 2u);
    EXPECT_EQ(l.states[0].transitions[0].to, 2);  // a machine means its default state
    EXPECT_EQ(l.states[0].transitions[1].to, 3);  // a short name unique in the layer
    // The transition was written as leaving the machine loadDrawShoot.shot. It ends up in the list
    // of Release, the one state inside that machine.
    EXPECT_EQ(l.states[3].transitions.size(), 1u);
    EXPECT_EQ(c.params[1].defaultInt, 3);
    // The layer name at the front of a path is optional, so this lookup and the next give the same
    // index. A bare short name is accepted as the target of a transition in the JSON but not here,
    // where -1 means not found.
    EXPECT_EQ(c.FindState(0, "loadDrawShoot.Load"), 1);
    EXPECT_EQ(c.FindState(0, "Base Layer.loadDrawShoot.Load"), 1);
    EXPECT_EQ(c.FindState(0, "Load"), -1);  // lookups by path only
}

// The struct owns none of its text. Most json pointers come from c_str() of strings local to the
// test, so those strings must stay alive and unchanged until the loop over the cases is done.
struct ErrorCase {
    const char* what;
    const char* json;
    const char* expected;  ///< the whole message, or a part of it when `exact` is false
    bool exact;
};

// A small valid controller around the piece each case gets wrong.
std::string Controller(const std::string& clips, const std::string& states, const std::string& transitions) {
    // The fragments are pasted in as raw text. Idle and Jab take indexes 0 and 1, so the first
    // state a case adds is states[2] in its message, and the states fragment has to begin with a
    // comma. Clips and transitions are pasted into empty containers and must not begin with one.
    return R"({"parameters": [{"name": "weak_attack", "type": "bool"}, {"name": "speed", "type": "float"}],
              "clips": {)" +
           clips + R"(},
              "layers": [{"name": "Base Layer", "states": [{"name": "Idle"}, {"name": "Jab"})" +
           states + R"(], "transitions": [)" + transitions + "]}]}";
}

TEST(AnimatorControllerParse, ErrorsNameTheFileAndThePlace) {
    // A correct clip for the cases whose mistake lies elsewhere. It lets a reference to "jab"
    // resolve, so that the clip itself adds no error.
    const std::string clip =
        R"("jab": {"length": 0.3, "curves": [{"component": "AnimProbe", "channel": "pose", "keys": [[0, 1]]}]})";
    const std::string badParam =
        Controller("", "", R"({"from": "Idle", "to": "Jab", "conditions": [{"param": "weak_atack", "op": "true"}]})");
    const std::string badState =
        Controller("", "", R"({"from": "Idle", "to": "Jabb", "conditions": [{"param": "weak_attack", "op": "true"}]})");
    const std::string badClip = Controller(clip, R"(, {"name": "Air", "motion": "jabb"})", "");
    const std::string badOp = Controller(
        "", "", R"({"from": "Idle", "to": "Jab", "conditions": [{"param": "speed", "op": "equals", "value": 1}]})");
    const std::string noCondition = Controller("", "", R"({"from": "Jab", "to": "Idle"})");
    // The misspelt key leaves this transition without conditions and without a recognised exit
    // time, so a second message can come with the expected one. The loop below searches all
    // messages for that reason.
    const std::string typo = Controller("", "", R"({"from": "Jab", "to": "Idle", "exittime": 1})");
    const std::string duplicate = Controller("", R"(, {"name": "Jab"})", "");
    // Both A and B hold a state called Load. Their full paths differ, so the states are not
    // duplicates; only the short name used by the transition is ambiguous. The exit time keeps the
    // transition valid otherwise.
    const std::string ambiguous =
        Controller("", R"(, {"name": "A", "states": [{"name": "Load"}]}, {"name": "B", "states": [{"name": "Load"}]})",
                   R"({"from": "Idle", "to": "Load", "exitTime": 1})");
    const std::string badHook = Controller("", R"(, {"name": "Air", "hooks": [{"type": "NoSuchHook"}]})", "");
    const std::string badSetting =
        Controller("", R"(, {"name": "Air", "hooks": [{"type": "RecordingHook", "lable": "x"}]})", "");
    const std::string badComponent = Controller(
        R"("jab": {"length": 0.3, "curves": [{"component": "Nobody", "channel": "pose", "keys": [[0, 1]]}]})", "", "");
    const std::string badChannel = Controller(
        R"("jab": {"length": 0.3, "curves": [{"component": "AnimProbe", "channel": "posture", "keys": [[0, 1]]}]})", "",
        "");
    // The second key lies at 0.1 after one at 0.2, and the message points at the later of the two,
    // keys[1]. Equal times are not an error: the curve test below uses two keys at 0.3 to make a
    // jump.
    const std::string badKeys = Controller(
        R"("jab": {"length": 0.3, "curves": [{"component": "AnimProbe", "channel": "pose", "keys": [[0.2, 1], [0.1, 2]]}]})",
        "", "");
    // Only the first axis is wrong, as weak_attack is a bool while speed is a float. The expected
    // place is therefore blend2d[0].
    const std::string badBlend = Controller(
        clip,
        R"(, {"name": "Aim", "motion": {"blend2d": ["weak_attack", "speed"], "children": [{"clip": "jab", "position": [0, 0]}]}})",
        "");
    const std::string badLength = Controller(R"("jab": {"length": 0})", "", "");

    // Cases with exact set fix the complete message with the file name in front. The others leave
    // the file name out and compare only the place and the reason.
    const ErrorCase cases[] = {
        {"unknown parameter", badParam.c_str(),
         "animators/jony.json: layers[0].transitions[0].conditions[0]: unknown parameter \"weak_atack\"", true},
        {"unknown state", badState.c_str(), "animators/jony.json: layers[0].transitions[0].to: unknown state \"Jabb\"",
         true},
        {"unknown clip", badClip.c_str(), "animators/jony.json: layers[0].states[2].motion: unknown clip \"jabb\"",
         true},
        {"operator of another type", badOp.c_str(),
         "layers[0].transitions[0].conditions[0].op: float parameter \"speed\" takes \"greater\" or \"less\"", false},
        {"transition that would always fire", noCondition.c_str(),
         "animators/jony.json: layers[0].transitions[0]: a transition needs \"conditions\" or an \"exitTime\"", true},
        {"misspelt key", typo.c_str(), "animators/jony.json: layers[0].transitions[0]: unknown key \"exittime\"", true},
        {"duplicate state", duplicate.c_str(), "layers[0].states[2].name: duplicate state \"Jab\"", false},
        {"ambiguous short name", ambiguous.c_str(), "layers[0].transitions[0].to: ambiguous state \"Load\"", false},
        {"unknown hook", badHook.c_str(), "layers[0].states[2].hooks[0].type: unknown hook type \"NoSuchHook\"", false},
        {"unknown hook setting", badSetting.c_str(),
         "layers[0].states[2].hooks[0].lable: unknown setting of RecordingHook", false},
        {"unknown component", badComponent.c_str(), "clips.jab.curves[0].component: unknown component type \"Nobody\"",
         false},
        {"unknown channel", badChannel.c_str(),
         "clips.jab.curves[0].channel: AnimProbe has no animated channel \"posture\"", false},
        {"keys out of order", badKeys.c_str(), "clips.jab.curves[0].keys[1]: key times must not decrease", false},
        {"blend over a bool", badBlend.c_str(),
         "layers[0].states[2].motion.blend2d[0]: parameter \"weak_attack\" must be a float", false},
        {"clip without length", badLength.c_str(), "clips.jab.length: a clip needs a length in seconds above 0", false},
        {"no layers", R"({"parameters": []})", "animators/jony.json: layers: expected a non-empty array of layers",
         true},
    };
    // The output and the error list are made anew for each case, so a message from one case cannot
    // satisfy the next.
    for (const ErrorCase& c : cases) {
        AnimatorController out;
        std::vector<std::string> errors;
        EXPECT_FALSE(AnimatorController::Parse(nlohmann::json::parse(c.json), "animators/jony.json", out, errors))
            << c.what;
        // This must stop the test when the list is empty, because the failure text further down
        // reads errors[0].
        ASSERT_FALSE(errors.empty()) << c.what;
        bool found = false;
        for (const std::string& e : errors)
            found = found || (c.exact ? e == c.expected : e.find(c.expected) != std::string::npos);
        EXPECT_TRUE(found) << c.what << ": got \"" << errors[0] << "\"";
    }
}

TEST(AnimatorControllerLoad, BadJsonAndMissingFilesNameTheFile) {
    // Starts with an empty cache, so the result does not depend on which controllers earlier tests
    // have loaded.
    AnimatorController::ClearCache();
    std::vector<std::string> errors;
    EXPECT_EQ(AnimatorController::Load("animators/test_bad_json.json", errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    // Calling rfind with position 0 can only match at the start of the string, so this checks a
    // prefix. The rest of the message is left open.
    EXPECT_EQ(errors[0].rfind("animators/test_bad_json.json:3:1: parse error", 0), 0u) << errors[0];
    errors.clear();
    EXPECT_EQ(AnimatorController::Load("animators/test_missing.json", errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("test_missing.json: cannot open file"), std::string::npos) << errors[0];
    errors.clear();
    // The path climbs out of the assets folder with "..", and the refusal has its own message
    // instead of the one for a file that cannot be opened.
    EXPECT_EQ(AnimatorController::Load("../outside.json", errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("must not leave the assets folder"), std::string::npos);
}

TEST(AssetsParse, ANumberTooLargeForADoubleIsABadValueWithItsPlace) {
    // The value 7 is a marker. If the parser wrote to its target before it failed, the last check
    // would see something else.
    nlohmann::json out = 7;
    std::string error;
    // The largest double is about 1.8e308, so 1e400 is valid JSON text without a finite value. In
    // the second line the number fills columns 12 to 16, and the reported column is that of its
    // last character.
    EXPECT_FALSE(Assets::ParseText("{\n  \"speed\": 1e400\n}", "x.json", out, error));
    EXPECT_EQ(error, "x.json:2:16: number overflow parsing '1e400' (field \"speed\")");
    EXPECT_EQ(out, 7) << "a failed parse leaves the target alone";
}

TEST(AnimatorControllerLoad, ParsesEachFileOnce) {
    std::vector<std::string> errors;
    auto a = AnimatorController::Load("animators/test_fighter.json", errors);
    auto b = AnimatorController::Load("animators/test_fighter.json", errors);
    // Without this check two failed loads would pass as well, since two null results also compare
    // equal.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(errors.empty());
}

TEST(AnimCurve, StepHoldsAndLinearInterpolatesAndBothClampAtTheEnds) {
    AnimCurve c;
    // Two keys share the time 0.3, which makes the curve jump from 3 to 10. Linear sampling at 0.2
    // lies half way from 1 to 3 and gives 2; at 0.4 it lies half way from 10 to 0 and gives 5.
    c.keys = {{0.1f, 1.f}, {0.3f, 3.f}, {0.3f, 10.f}, {0.5f, 0.f}};
    struct Case {
        AnimInterp interp;
        float t, v;
    };
    // At exactly 0.3 the step curve already gives 10, so the later of two keys at one time wins.
    // It holds that value at 0.49 and changes only when the key at 0.5 is reached.
    const Case cases[] = {{AnimInterp::Linear, 0.f, 1.f},  {AnimInterp::Linear, 0.2f, 2.f},
                          {AnimInterp::Linear, 0.4f, 5.f}, {AnimInterp::Linear, 0.9f, 0.f},
                          {AnimInterp::Step, 0.2f, 1.f},   {AnimInterp::Step, 0.3f, 10.f},
                          {AnimInterp::Step, 0.49f, 10.f}, {AnimInterp::Step, 0.5f, 0.f}};
    for (const Case& k : cases) {
        c.interp = k.interp;
        EXPECT_NEAR(c.Sample(k.t), k.v, 1e-5f) << "t=" << k.t;
    }
}

// The aiming fan of the archer: clips on rays from the origin.
const Vec2 kFan[] = {{0.1f, 0},      {0.2f, 0},      {0.5f, 0},       {1, 0},          {0.08f, 0.08f},
                     {0.14f, 0.14f}, {0.35f, 0.35f}, {0.7f, 0.7f},    {0, 0.11f},      {0, 0.2f},
                     {0, 0.5f},      {0, 1},         {0.08f, -0.08f}, {0.14f, -0.14f}, {0.35f, -0.35f},
                     {0.7f, -0.7f},  {0, -0.11f},    {0, -0.2f},      {0, -0.5f},      {0, -1}};

TEST(BlendWeights2D, EachChildWeighsOneAtItsPositionAndWeightsSumToOne) {
    std::vector<AnimBlendChild> children;
    for (Vec2 p : kFan) children.push_back({0, p, 0.f});
    // The blend functions write one weight per child into a buffer of the caller, so it must have
    // room for as many floats as there are children.
    std::vector<float> w(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        BlendWeights2D(children, children[i].position, w.data());
        // Children on the same ray are the hard part. At (0.2, 0) the neighbours at 0.1 and 0.5
        // have the same direction and must still get weight 0.
        for (size_t j = 0; j < children.size(); ++j) EXPECT_NEAR(w[j], i == j ? 1.f : 0.f, 1e-5f) << i << "," << j;
    }
    // These points lie between rays, on the side where the fan has no clips, inside the innermost
    // clip and beyond the outermost. No exact weights are fixed for them, only that none is
    // negative and that they add up to one.
    const Vec2 probes[] = {{0.3f, 0.1f}, {-1, 0}, {0.05f, 0}, {2, 2}, {0.6f, -0.2f}};
    for (Vec2 p : probes) {
        BlendWeights2D(children, p, w.data());
        float sum = 0.f;
        for (float x : w) {
            EXPECT_GE(x, 0.f);
            sum += x;
        }
        EXPECT_NEAR(sum, 1.f, 1e-5f);
    }
}

TEST(BlendWeights1D, InterpolatesBetweenNeighboursAndClamps) {
    // The children sit at 0, 1 and 3. The value 2 is half way from 1 to 3, so the last two share
    // the weight equally and the first gets nothing.
    std::vector<AnimBlendChild> children = {{0, {}, 0.f}, {1, {}, 1.f}, {2, {}, 3.f}};
    float w[3];
    BlendWeights1D(children, 2.f, w);
    EXPECT_FLOAT_EQ(w[0], 0.f);
    EXPECT_FLOAT_EQ(w[1], 0.5f);
    EXPECT_FLOAT_EQ(w[2], 0.5f);
    BlendWeights1D(children, -4.f, w);
    EXPECT_FLOAT_EQ(w[0], 1.f);
    BlendWeights1D(children, 9.f, w);
    EXPECT_FLOAT_EQ(w[2], 1.f);
}

}  // namespace
}  // namespace tovek::testing
